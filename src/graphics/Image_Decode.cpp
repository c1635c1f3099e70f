// Image decoders over memory blocks: libjpeg, giflib and libpng, each behind a
// reader that stops at the end of the block. libjpeg and libpng report errors
// by longjmp, so the functions that set the jump point hold no C++ objects
// with destructors, and what they allocate is held in volatile locals.
#include "graphics/Image_Decode.h"
#include "graphics/Graphics_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "graphics/Bitmap32.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace {

// Either pointer may be null when the caller does not want that dimension.
void SetSize(int32_t* width, int32_t* height, int32_t w, int32_t h) {
    if (width) *width = w;
    if (height) *height = h;
}

// The block is asked for zeroed, so pixels a decoder never writes stay transparent black; the GIF
// path relies on this for the screen area its image does not cover.
uint32_t* NewPixels(int64_t w, int64_t h) {
    return static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(w * h * 4), true));
}

}  // namespace

// The product is taken only once both sides are known to be positive and within the side limit.
// Callers check this before allocating, so the size given to NewPixels is bounded.
bool Image_SizeAllowed(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kBitmap32MaxSide && h <= kBitmap32MaxSide && w * h <= kImageDecodeMaxPixels;
}

namespace {

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg hands back a pointer to mgr, and Jpeg_ErrorExit casts it
    // to the whole JpegError to reach the jump buffer.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

struct JpegSource {
    // First for the same reason as in JpegError: the source callbacks cast cinfo->src back to
    // JpegSource.
    jpeg_source_mgr mgr;
    const uint8_t* data;
    size_t size;
    bool exhausted;  // the data ran out and an end marker was made up
};

// Far beyond any real progressive file; bounds the work a crafted one can ask.
constexpr int kJpegMaxScans = 1000;

const JOCTET kJpegEnd[2] = {0xFF, JPEG_EOI};

// libjpeg requires that this handler never returns. JPEG_Decode also calls it for its own checks,
// so every failure after the setjmp goes through one cleanup path.
[[noreturn]] void Jpeg_ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

void Jpeg_Quiet(j_common_ptr) {}

// libjpeg calls this repeatedly while it works. Scan 1000 is still accepted; reaching scan 1001
// abandons the image.
void Jpeg_Progress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > kJpegMaxScans) Jpeg_ErrorExit(cinfo);
}

void Jpeg_Nothing(j_decompress_ptr) {}

// At the end of the data the decoder gets an end-of-image marker, as often as
// it asks, so a truncated stream finishes instead of waiting for more.
boolean Jpeg_Fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // The made-up marker lets libjpeg run to its end, but JPEG_Decode checks this flag after the
    // header and after the last row and then rejects the image.
    src->exhausted = true;
    src->mgr.next_input_byte = kJpegEnd;
    src->mgr.bytes_in_buffer = sizeof kJpegEnd;
    // TRUE says that bytes are available; FALSE would suspend the decoder.
    return TRUE;
}

// A skip past the end drops the rest of the count and leaves the made-up end marker as the input:
// with 10 bytes left, skipping 16 goes to Jpeg_Fill, while skipping exactly 10 empties the buffer
// and the next read calls Jpeg_Fill.
void Jpeg_Skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (static_cast<size_t>(count) > src->mgr.bytes_in_buffer) {
        Jpeg_Fill(cinfo);
        return;
    }
    src->mgr.next_input_byte += count;
    src->mgr.bytes_in_buffer -= static_cast<size_t>(count);
}

// Packs each pixel as a 0xAARRGGBB word: the bytes 10 20 30 (hex) become 0xFF102030. With four
// components the fourth byte is stored as the alpha.
void Jpeg_StoreRow(const uint8_t* row, int components, uint32_t* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, row += components) {
        const uint32_t alpha = components == 4 ? row[3] : 0xFF;
        out[x] = (alpha << 24) | (uint32_t{row[0]} << 16) | (uint32_t{row[1]} << 8) | row[2];
    }
}

// ---- GIF ----

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Returns fewer bytes than asked at the end of the block, which giflib treats as a read error.
// position never passes size, so the subtraction cannot wrap.
int Gif_Read(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    if (length <= 0) return 0;
    size_t n = src->size - src->position;
    if (n > static_cast<size_t>(length)) n = static_cast<size_t>(length);
    memcpy(out, src->data + src->position, n);
    src->position += n;
    return static_cast<int>(n);
}

// Reads records up to the first image descriptor; the transparent index is
// the one of the graphic control extension that comes before it (-1: none).
bool Gif_FindFirstImage(GifFileType* gif, int* transparent) {
    *transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE) return false;  // the file ends without an image
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return false;
        // ext[0] is the length of the sub-block, and bit 0 of ext[1] says whether the index in
        // ext[4] is in use. The bytes 04 01 0A 00 05 give transparent index 5; with 00 as the
        // second byte the result is -1. A later control extension replaces an earlier one.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) *transparent = (ext[1] & 1) ? ext[4] : -1;
        // The remaining sub-blocks have to be read through to the terminator, where ext becomes
        // null, before the next record type can be read.
        while (ext)
            if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return false;
    }
}

// An index beyond the colour map gives black. The transparent index keeps its colour and only gets
// alpha 0.
uint32_t Gif_Colour(const ColorMapObject* map, int index, int transparent) {
    uint32_t rgb = 0;
    if (index < map->ColorCount) {
        const GifColorType& c = map->Colors[index];
        rgb = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    }
    return index == transparent ? rgb : (0xFF000000u | rgb);
}

// Decodes the first image's rows (in interlaced order when it is interlaced)
// and places them on the screen at the image's offset, clipped to the screen.
bool Gif_DecodeRaster(GifFileType* gif, uint32_t* screen, int transparent) {
    const GifImageDesc& d = gif->Image;
    // The image's own colour map takes precedence over the one shared by the whole file.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || d.Width < 0 || d.Height < 0 || d.Width > kBitmap32MaxSide || d.Height > kBitmap32MaxSide) return false;
    // An empty image counts as success and leaves the screen blank.
    if (d.Width == 0 || d.Height == 0) return true;
    auto* line = static_cast<GifPixelType*>(MEM_ALLOC(static_cast<size_t>(d.Width), true));
    // First row and row distance of the four interlace passes. For 10 rows the file holds 0, 8,
    // then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    bool ok = true;
    for (int pass = 0; ok && pass < passes; ++pass) {
        const int step = d.Interlace ? kStep[pass] : 1;
        for (int row = d.Interlace ? kStart[pass] : 0; row < d.Height; row += step) {
            // One unreadable line fails the whole picture; GIF_Decode then frees the pixels.
            if (DGifGetLine(gif, line, d.Width) != GIF_OK) {
                ok = false;
                break;
            }
            const int64_t y = int64_t{d.Top} + row;
            // The line is skipped only after it was decoded, because the compressed data is
            // sequential and later interlace passes may still hold visible rows.
            if (y >= gif->SHeight) continue;
            uint32_t* out = screen + y * gif->SWidth;
            for (int x = 0; x < d.Width; ++x) {
                const int64_t sx = int64_t{d.Left} + x;
                if (sx < gif->SWidth) out[sx] = Gif_Colour(map, line[x], transparent);
            }
        }
    }
    MEM_FREE(line);
    return ok;
}

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

void Png_Read(png_structp png, png_bytep out, size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when the whole length is available.
    if (length > src->size - src->position) png_error(png, "read past the end of the data");
    memcpy(out, src->data + src->position, length);
    src->position += length;
}

[[noreturn]] void Png_Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void Png_Warning(png_structp, png_const_charp) {}

// Every kind of image becomes 8-bit B, G, R, A. The transparency chunk of a
// palette image gives each entry its alpha, that of a grey image the one
// key grey that is transparent (compared at the image's own depth); an RGB
// image's key colour is left opaque.
void Png_SetTransforms(png_structp png, png_infop info) {
    // The colour type is read before any transform is requested, so the choices below depend on
    // the file's own format.
    const int type = png_get_color_type(png, info);
    const bool keyed = (type == PNG_COLOR_TYPE_PALETTE || type == PNG_COLOR_TYPE_GRAY) &&
                       png_get_valid(png, info, PNG_INFO_tRNS);
    if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (keyed) png_set_tRNS_to_alpha(png);
    // Images with neither an alpha channel nor a usable transparency chunk get an opaque fourth
    // byte, so each format ends up with four bytes per pixel.
    if (!(type & PNG_COLOR_MASK_ALPHA) && !keyed) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    // Makes libpng recompute the row size with the transforms applied; ReadPNG checks that value
    // before it allocates.
    png_read_update_info(png, info);
}

// Returns a reference so that PNG_Decode and PNG_FreeDecoder can both test and replace the shared
// pointer.
PNGDecoder*& Decoder() { return Graphics_State.pngDecoder; }

}  // namespace

uint32_t* JPEG_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    SetSize(width, height, 0, 0);
    if (!data || !size) return nullptr;
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    // Volatile because both are assigned after setjmp; otherwise their values would be
    // indeterminate after a longjmp and the cleanup could not free them.
    uint32_t* volatile pixels = nullptr;
    uint8_t* volatile row = nullptr;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // errors.
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = Jpeg_ErrorExit;
    error.mgr.output_message = Jpeg_Quiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        MEM_FREE(row);
        MEM_FREE(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    // Set after jpeg_create_decompress, which clears the other fields of cinfo.
    progress.progress_monitor = Jpeg_Progress;
    cinfo.progress = &progress;
    source.mgr.next_input_byte = data;
    source.mgr.bytes_in_buffer = size;
    source.mgr.init_source = Jpeg_Nothing;
    source.mgr.fill_input_buffer = Jpeg_Fill;
    source.mgr.skip_input_data = Jpeg_Skip;
    source.mgr.resync_to_restart = jpeg_resync_to_restart;
    source.mgr.term_source = Jpeg_Nothing;
    source.data = data;
    source.size = size;
    source.exhausted = false;
    cinfo.src = &source.mgr;
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || source.exhausted ||
        !Image_SizeAllowed(cinfo.image_width, cinfo.image_height))
        Jpeg_ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    jpeg_start_decompress(&cinfo);
    const JDIMENSION w = cinfo.output_width, h = cinfo.output_height;
    const int components = cinfo.output_components;
    pixels = NewPixels(w, h);
    if (components == 3 || components == 4) {
        row = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(w) * components, false));
        JSAMPROW rows[1] = {row};
        while (cinfo.output_scanline < h) {
            // Taken before the read, since jpeg_read_scanlines advances output_scanline.
            const JDIMENSION y = cinfo.output_scanline;
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
            Jpeg_StoreRow(row, components, pixels + static_cast<size_t>(y) * w, w);
        }
    }
    // Other component counts leave transparent black pixels.
    if (source.exhausted || (row && cinfo.output_scanline < h)) Jpeg_ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    // Aborting does not require that all rows were read, whereas jpeg_finish_decompress would
    // raise an error for the component counts whose rows are skipped above.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    MEM_FREE(row);
    SetSize(width, height, static_cast<int32_t>(w), static_cast<int32_t>(h));
    return pixels;
}

// The result has the size of the GIF's logical screen, with only the first image drawn on it. On
// failure the size stays 0 x 0.
uint32_t* GIF_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    SetSize(width, height, 0, 0);
    if (!data || !size) return nullptr;
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, Gif_Read, &error);
    if (!gif) return nullptr;
    // Copied because gif is released before the size is reported.
    const int32_t w = gif->SWidth, h = gif->SHeight;
    uint32_t* pixels = nullptr;
    int transparent = -1;
    if (Image_SizeAllowed(w, h) && Gif_FindFirstImage(gif, &transparent)) {
        pixels = NewPixels(w, h);
        if (!Gif_DecodeRaster(gif, pixels, transparent)) {
            MEM_FREE(pixels);
            pixels = nullptr;
        }
    }
    DGifCloseFile(gif, &error);
    if (pixels) SetSize(width, height, w, h);
    return pixels;
}

bool ReadPNG(const uint8_t* data, size_t size, PNGDecoder* out) {
    out->pixels = nullptr;
    out->width = out->height = -1;
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        DebugConsole->Failure("Not a PNG");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Error, Png_Warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    uint32_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    PngSource source{data, size, 0};
    if (!png || !info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        DebugConsole->Failure("ReadPNG :: a PNG error occured");
        return false;
    }
    // From here on any libpng error lands in this branch, which releases whatever has been
    // allocated so far.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MEM_FREE(rows);
        MEM_FREE(pixels);
        DebugConsole->Failure("ReadPNG :: a PNG error occured");
        return false;
    }
    png_set_read_fn(png, &source, Png_Read);
    png_set_user_limits(png, kBitmap32MaxSide, kBitmap32MaxSide);
    png_read_info(png, info);
    Png_SetTransforms(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The row size check guarantees that libpng writes exactly one row of 32-bit pixels per row
    // pointer: 400 bytes for a width of 100.
    if (!Image_SizeAllowed(w, h) || png_get_rowbytes(png, info) != w * 4)
        png_error(png, "unexpected image layout");
    pixels = NewPixels(w, h);
    rows = static_cast<png_bytep*>(MEM_ALLOC(sizeof(png_bytep) * h, false));
    // The row pointers lead into the one pixel block, so png_read_image fills it in place,
    // including over several interlace passes.
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + static_cast<size_t>(y) * w);
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    MEM_FREE(rows);
    out->pixels = pixels;
    out->width = static_cast<int32_t>(w);
    out->height = static_cast<int32_t>(h);
    return true;
}

// Decodes only when no decoder is held; until PNG_FreeDecoder is called, further calls return the
// held image whatever data they pass. The pixels belong to the decoder, so the caller must not
// free them. A failure stores nothing, reports -1 x -1 and lets the next call try again.
uint32_t* PNG_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool) {
    if (!Decoder()) {
        auto* decoder = static_cast<PNGDecoder*>(MEM_ALLOC(sizeof(PNGDecoder), true));
        if (!ReadPNG(data, size, decoder)) {
            MEM_FREE(decoder);
            SetSize(width, height, -1, -1);
            return nullptr;
        }
        Decoder() = decoder;
    }
    SetSize(width, height, Decoder()->width, Decoder()->height);
    return Decoder()->pixels;
}

// Invalidates the pixels PNG_Decode returned. Clearing the pointer makes the next PNG_Decode read
// its data and a second call here do nothing.
void PNG_FreeDecoder() {
    if (!Decoder()) return;
    MEM_FREE(Decoder()->pixels);
    MEM_FREE(Decoder());
    Decoder() = nullptr;
}
