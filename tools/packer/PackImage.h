// PNG reading and writing through libpng, and the packing of images onto
// texture pages.
#pragma once

#include "PackDesc.h"

#include <string>
#include <vector>

// Reads the PNG a description names as RGBA: path, where it was looked for;
// where, the description's file and line; named, the name as written there.
// Throws PackError naming the line and the image, and saying what the file
// is when it is no PNG.
PackImage Pack_ReadPng(const std::string& path, const std::string& where, const std::string& named);
// Encodes RGBA pixels as PNG; throws PackError on failure.
std::vector<uint8_t> Pack_EncodePng(const PackImage& image);

// Where one image landed.
struct PackPlacement {
    int32_t page = 0, x = 0, y = 0;
};

// Shelf packing: images in the given order, each on the first page with
// room, a one-pixel gap between neighbours. An image larger than a page gets
// a page of its own.
class PackAtlas {
public:
    explicit PackAtlas(int32_t pageSize = 2048) : m_pageSize(pageSize) {}
    // Returns the image's number; the image must outlive Build.
    int32_t Add(const PackImage* image);
    void Build();
    const PackPlacement& Placement(int32_t image) const { return m_placements.at(size_t(image)); }
    const PackImage* Image(int32_t image) const { return m_images.at(size_t(image)); }
    const std::vector<PackImage>& Pages() const { return m_pages; }
    int32_t Count() const { return int32_t(m_images.size()); }

private:
    int32_t m_pageSize;
    std::vector<const PackImage*> m_images;
    std::vector<PackPlacement> m_placements;
    std::vector<PackImage> m_pages;
};
