// Reads a PNG file back into ARGB words for tests that check written images.
#pragma once

#include "base/MemoryManager.h"
#include "graphics/Image_PNG.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The file's pixels, top row first; empty (sizes untouched) when it cannot be
// read or decoded.
inline std::vector<uint32_t> ReadPngFile(const std::string& path, int32_t* width, int32_t* height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    PNGDecoder d{};
    if (bytes.empty() || !ReadPNG(bytes.data(), bytes.size(), &d)) return {};
    std::vector<uint32_t> pixels(d.pixels, d.pixels + size_t(d.width) * size_t(d.height));
    MEM_FREE(d.pixels);
    *width = d.width;
    *height = d.height;
    return pixels;
}
