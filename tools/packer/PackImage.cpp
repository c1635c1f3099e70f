// PNG input and output (libpng's simplified interface) and texture pages.
#include "PackImage.h"

#include "PackFileKind.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <png.h>

// Decodes PNG files into tightly packed 8-bit RGBA, encodes such pixels back, and lays images out
// on texture pages. Failures on the PNG side leave as PackError. For pages, images are added as
// borrowed pointers; Build then places them tallest first on shelves, trims the pages to what they
// use and copies the pixels in. Placements and pages are empty until Build has run, and an image
// added later has no placement until Build runs again.
PackImage Pack_ReadPng(const std::string& path, const std::string& where, const std::string& named) {
    const std::string image = where + ": \"" + named + "\"";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw PackError(where + ": there is no image \"" + named + "\" (looked for " + path + ")");
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An existing file that cannot be opened would otherwise go on as zero bytes and be described
    // by the wrong reason below.
    if (!in.good() && !in.eof()) throw PackError(image + " cannot be read (" + path + ")");
    const PackFileKind kind = Pack_FileKind(bytes);
    if (kind != PackFileKind::Png)
        throw PackError(image + " is not a PNG image: it is " + Pack_FileKindName(kind) + " (" + path + ")");
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        throw PackError(image + ": cannot read PNG: " + img.message);
    // Set after the header is read, because that step fills in the file's own format; this asks
    // libpng to convert whatever it found to RGBA.
    img.format = PNG_FORMAT_RGBA;
    if (img.width == 0 || img.height == 0 || img.width > 16384 || img.height > 16384) {
        // Only a finished or failed read releases libpng's state, so leaving between the two steps
        // has to free it here.
        png_image_free(&img);
        throw PackError(image + ": PNG size out of range (1 to 16384 pixels a side)");
    }
    PackImage out;
    out.width = int32_t(img.width);
    out.height = int32_t(img.height);
    // At the largest size this is 16384 * 16384 * 4 bytes, 1 GiB. The row stride of 0 below means
    // rows follow each other without padding.
    out.rgba.resize(size_t(img.width) * img.height * 4);
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr))
        throw PackError(image + ": cannot decode PNG: " + img.message);
    return out;
}

std::vector<uint8_t> Pack_EncodePng(const PackImage& image) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(image.width);
    img.height = png_uint_32(image.height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // First pass: nothing is written, only the size is computed. This is a macro that takes the
    // addresses of img and size itself. The pixels must hold width * height * 4 bytes, as libpng
    // is not told their length.
    if (!png_image_write_get_memory_size(img, size, 0, image.rgba.data(), 0, nullptr))
        throw PackError(std::string("cannot encode PNG: ") + img.message);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr))
        throw PackError(std::string("cannot encode PNG: ") + img.message);
    out.resize(size);
    return out;
}

int32_t PackAtlas::Add(const PackImage* image) {
    m_images.push_back(image);
    return int32_t(m_images.size() - 1);
}

namespace {

struct Shelf {
    int32_t y, height, x;
};

struct PageLayout {
    std::vector<Shelf> shelves;
    int32_t usedW = 0, usedH = 0;
    bool full = false;
};

// Writes the position only when it returns true, so a caller can try page after page with the same
// placement. With limit 2048, a 100x50 image opens a shelf at 0,0; a 60x40 one then lands at
// 101,0, and the next shelf would start at y 51.
bool PlaceOnPage(PageLayout& page, int32_t limit, int32_t w, int32_t h, PackPlacement& at) {
    if (page.full) return false;
    if (w > limit || h > limit) {
        // Too large for any page: alone on a fresh one.
        if (!page.shelves.empty()) return false;
        page.full = true;
        page.usedW = w;
        page.usedH = h;
        at.x = at.y = 0;
        return true;
    }
    for (Shelf& s : page.shelves) {
        if (h <= s.height && s.x + w <= limit) {
            at.x = s.x;
            at.y = s.y;
            // The extra pixel is the gap to the next neighbour; the last image on a shelf may
            // still touch the page's edge.
            s.x += w + 1;
            page.usedW = std::max(page.usedW, at.x + w);
            return true;
        }
    }
    int32_t top = page.shelves.empty() ? 0 : page.usedH + 1;
    if (top + h > limit) return false;
    page.shelves.push_back({top, h, w + 1});
    at.x = 0;
    at.y = top;
    page.usedW = std::max(page.usedW, w);
    page.usedH = top + h;
    return true;
}

}  // namespace

void PackAtlas::Build() {
    // Tallest first keeps the shelves tight; placements keep the add order.
    std::vector<int32_t> order(m_images.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
    // Stable, so images of equal height keep their add order and the same input gives the same
    // pages.
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return m_images[size_t(a)]->height > m_images[size_t(b)]->height; });
    std::vector<PageLayout> layouts;
    m_placements.assign(m_images.size(), {});
    for (int32_t i : order) {
        const PackImage* img = m_images[size_t(i)];
        PackPlacement& at = m_placements[size_t(i)];
        size_t p = 0;
        for (; p < layouts.size(); ++p)
            if (PlaceOnPage(layouts[p], m_pageSize, img->width, img->height, at)) break;
        if (p == layouts.size()) {
            layouts.emplace_back();
            // A fresh page takes any image, alone if it is oversized, so the result needs no
            // check.
            PlaceOnPage(layouts.back(), m_pageSize, img->width, img->height, at);
        }
        at.page = int32_t(p);
    }
    m_pages.assign(layouts.size(), {});
    for (size_t p = 0; p < layouts.size(); ++p) {
        m_pages[p].width = std::max(1, layouts[p].usedW);
        m_pages[p].height = std::max(1, layouts[p].usedH);
        // Zero bytes make the gaps and unused corners fully transparent.
        m_pages[p].rgba.assign(size_t(m_pages[p].width) * size_t(m_pages[p].height) * 4, 0);
    }
    for (size_t i = 0; i < m_images.size(); ++i) {
        const PackImage* img = m_images[i];
        const PackPlacement& at = m_placements[i];
        PackImage& page = m_pages[size_t(at.page)];
        // Copied row by row because the page's rows are usually longer than the image's.
        for (int32_t row = 0; row < img->height; ++row)
            std::memcpy(&page.rgba[(size_t(at.y + row) * size_t(page.width) + size_t(at.x)) * 4],
                        &img->rgba[size_t(row) * size_t(img->width) * 4], size_t(img->width) * 4);
    }
}
