/*
 * Brings image bytes from a mapped file or an HTTP answer to pixels or into a resource. For a
 * local file the path is mapped first, then the file is read and decoded, and the decoded result
 * goes back through the release call with its kind unchanged, since the kind decides how it is
 * freed. For a download, a heap record travels with the request as its user object, and the
 * delivery passes the received bytes to the target's own functions. Nothing is kept here between
 * calls.
 */
#include "game/ImageLoad.h"

#include "base/Console.h"
#include "base/File.h"
#include "base/Http.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "game/Game_State.h"
#include "graphics/Image_Decode.h"

#include <algorithm>
#include <cstring>

bool ImageLoad_IsWebAddress(const char* name) {
    return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0;
}

bool ImageLoad_MapExisting(const char* name, char* path) {
    path[0] = 0;
    // A name found in the save area does not fall through to the game folder, even when its
    // mapping leaves the path empty.
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, kImageLoadPathCapacity, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, kImageLoadPathCapacity, name);
    return path[0] != 0;
}

void ImageLoad_SayNotLoaded(const char* what, const char* name, bool found) {
    DebugConsole->Failure("cannot %s from %s: %s\n", what, name,
                          found ? "not an image that can be read" : "no such file in the save area or the game folder");
}

bool ImageLoad_EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (ca != cb) return false;
    }
    // The loop stops at the end of the shorter string, so this test tells a prefix from a match:
    // ".jp" against ".jpg" ends up comparing 0 with 'g' and fails.
    return *a == *b;
}

void ImageLoad_FreeRequest(HTTP_REQ_CONTEXT* request) {
    MEM_FREE(request->user);
    request->user = nullptr;
}

ImageLoadPixels ImageLoad_Decode(ImageKind kind, const uint8_t* data, size_t size) {
    ImageLoadPixels image{kind, nullptr, 0, 0};
    if (!data || size == 0) return image;
    switch (kind) {
    case ImageKind::Png: image.pixels = PNG_Decode(data, size, &image.width, &image.height, false); break;
    case ImageKind::Jpeg: image.pixels = JPEG_Decode(data, size, &image.width, &image.height); break;
    case ImageKind::Gif: image.pixels = GIF_Decode(data, size, &image.width, &image.height); break;
    }
    return image;
}

void ImageLoad_Release(const ImageLoadPixels& image) {
    // The PNG decoder keeps its image until told; the others give a block.
    if (image.kind == ImageKind::Png) PNG_FreeDecoder();
    else MEM_FREE(const_cast<uint32_t*>(image.pixels));
}

void* ImageLoad_ReadFile(const char* path, uint32_t* sizeOut) {
    return LoadSave_ExistsInSaveArea(path) ? LoadSave_ReadFromSaveArea(path, sizeOut)
                                           : LoadSave_ReadFromGameFolder(path, sizeOut);
}

void ImageLoad_Request(const char* url, void* record, int32_t (*onLoaded)(HTTP_REQ_CONTEXT*, void*, int32_t*)) {
    // A request that was made (running or waiting) takes an id.
    const int32_t before = Http_NextRequestId();
    Http_Get(url, 0, onLoaded, ImageLoad_FreeRequest, record);
    if (Http_NextRequestId() == before) MEM_FREE(record);
}

int32_t ImageLoad_Deliver(HTTP_REQ_CONTEXT* request, int32_t index, const void* record, const ImageLoadTarget& target,
                          int32_t* asyncMap) {
    // The buffer holds dataSize bytes; a length past it is never trusted.
    const int32_t length = request->data ? std::min(request->dataLength, request->dataSize) : 0;
    const bool arrived = length > 0;
    // Made before the early return below, so a failed download still gets its map. The last
    // argument depends on the bytes alone: a 404 page with a body passes 0, an empty 200 answer
    // passes -1.
    const int32_t map = Game_State.hooks.imageLoadedMap(request->url, index, request->httpStatus, arrived ? 0 : -1);
    if (asyncMap) *asyncMap = map;
    // Looked up on delivery, not when the request starts, because the resource may have gone while
    // the download ran.
    void* resource = target.get(index);
    if (request->httpStatus != 200 || !arrived || !resource) return 60;

    const auto* data = reinterpret_cast<const uint8_t*>(request->data);
    const size_t size = static_cast<size_t>(length);
    char* ext = File_GetExt(request->url);
    ImageKind kind = ImageKind::Png;
    if (ImageLoad_EqualNoCase(ext, ".jpg") || ImageLoad_EqualNoCase(ext, ".jpeg")) kind = ImageKind::Jpeg;
    else if (ImageLoad_EqualNoCase(ext, ".gif")) kind = ImageKind::Gif;
    MEM_FREE(ext);
    if (!target.load(resource, record, kind, data, size) && target.fallBackToPng && kind != ImageKind::Png)
        target.load(resource, record, ImageKind::Png, data, size);
    return 60;
}
