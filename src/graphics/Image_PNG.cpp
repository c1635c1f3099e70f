// The PNG writer over libpng. libpng reports failures by longjmp; the stage
// reached picks the message, as each stage of the write has its own.
#include "graphics/Image_PNG.h"

#include "base/Console.h"
#include "base/LoadSave.h"
#include "graphics/Bitmap32.h"
#include "host/os/HostOs.h"

#include <csetjmp>

#include <png.h>

namespace {

constexpr size_t kPathSize = 2048;

// libpng requires that an error handler never returns, so this jumps back to the setjmp in
// Png_WriteAll, which then sees the value 1.
[[noreturn]] void Png_Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Warnings are dropped and the write carries on; only errors end it.
void Png_Warning(png_structp, png_const_charp) {}

// libpng's output: every byte to the descriptor, or the stage fails.
void Png_Write(png_structp png, png_bytep data, size_t length) {
    const int fd = *static_cast<const int*>(png_get_io_ptr(png));
    if (!HostOs_WriteAll(fd, data, length)) png_error(png, "Write Error");
}

// Empty because Png_Write hands bytes straight to the descriptor. It still has to be passed: given
// a null flush, libpng falls back to its own, which treats the io pointer as a FILE*, while here
// it points to an int.
void Png_Flush(png_structp) {}

// Indexed by Stage, so the order must match that enum.
const char* const kStageMessages[] = {
    "[write_png_file] Error during init_io\n",
    "[write_png_file] Error during writing header\n",
    "[write_png_file] Error during writing bytes",
    "[write_png_file] Error during end of write",
};

enum Stage { kInitIo, kHeader, kBytes, kEnd };

// The libpng part of the write; false after logging its stage's message.
bool Png_WriteAll(int* fd, const uint8_t* pixels, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Png_Error, Png_Warning);
    if (!png) {
        DebugConsole->Failure("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        DebugConsole->Failure("[write_png_file] png_create_info_struct failed\n");
        return false;
    }
    // Changed between setjmp and a possible longjmp; without volatile its value after the jump
    // would be indeterminate and could pick the wrong message.
    volatile int stage = kInitIo;
    // Every libpng error below lands here. png and info are not reassigned after this point, so
    // both are still valid to destroy.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        DebugConsole->Failure("%s", kStageMessages[stage]);
        return false;
    }
    png_set_write_fn(png, fd, Png_Write, Png_Flush);
    stage = kHeader;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    stage = kBytes;
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) png_write_row(png, pixels + stride * static_cast<size_t>(y));
    stage = kEnd;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
    if (!name || !pixels || width < 1 || height < 1 || width > kBitmap32MaxSide || height > kBitmap32MaxSide)
        return false;
    char path[kPathSize];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    if (!path[0]) return false;
    HostOsReplacement file;
    // A failed begin, write or commit ends at the single report below, while the early returns
    // above report nothing. Only a failed write has to abandon the replacement itself.
    bool written = LoadSave_BeginReplace(path, &file);
    if (written && !Png_WriteAll(&file.fd, pixels, width, height)) {
        HostOs_AbandonReplace(&file);
        written = false;
    }
    if (written) written = HostOs_CommitReplace(&file);
    if (!written) LoadSave_ReportWriteFailure(path);
    return written;
}

void Image_SwapRedBlue(uint8_t* pixels, int32_t width, int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Counted in 64 bits: 50000 x 50000 is 2.5 billion pixels, past the range of int32_t.
    const int64_t count = int64_t{width} * height;
    for (int64_t i = 0; i < count; ++i) {
        // Green and alpha stay put: the word 0x11223344 is stored as 44 33 22 11 and becomes 22 33
        // 44 11. A second call restores it.
        uint8_t* p = pixels + i * 4;
        const uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
}
