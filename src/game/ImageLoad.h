// What adding sprites and backgrounds from image files share: telling web
// addresses from file names, finding and reading a file (save area first,
// then the game folder), decoding PNG, JPEG and GIF bytes, and a download
// from its request to its delivery as Image Loaded (event 60).
#pragma once

#include <cstddef>
#include <cstdint>

struct HTTP_REQ_CONTEXT;

constexpr size_t kImageLoadPathCapacity = 1024;

// "http://" or "https://", case-sensitive: anything else is a file name.
bool ImageLoad_IsWebAddress(const char* name);
// The mapped path of a name that exists in the save area or the game folder;
// false (path empty) when it is in neither or its mapping is refused.
bool ImageLoad_MapExisting(const char* name, char* path);
// A file that gave no image says so on standard error (as failures do):
// "cannot WHAT from NAME: " and whether the file was not found or held no
// image that could be read.
void ImageLoad_SayNotLoaded(const char* what, const char* name, bool found);
// ASCII letters compared ignoring case.
bool ImageLoad_EqualNoCase(const char* a, const char* b);
// Cleanup callback of an image request: frees the request record.
void ImageLoad_FreeRequest(HTTP_REQ_CONTEXT* request);

enum class ImageKind { Png, Jpeg, Gif };

// Pixels as the kind's decoder hands them out (null when the bytes hold no
// image); ImageLoad_Release gives them back.
struct ImageLoadPixels {
    ImageKind kind;
    const uint32_t* pixels;
    int32_t width;
    int32_t height;
};
ImageLoadPixels ImageLoad_Decode(ImageKind kind, const uint8_t* data, size_t size);
void ImageLoad_Release(const ImageLoadPixels& image);

// The whole file at a mapped path (a tracked block), null when unreadable.
void* ImageLoad_ReadFile(const char* path, uint32_t* sizeOut);

// Starts a download whose delivery goes to onLoaded with record (a tracked
// block) as its user object; the request owns the record from then on, and
// when no request could be made the record is freed here.
void ImageLoad_Request(const char* url, void* record, int32_t (*onLoaded)(HTTP_REQ_CONTEXT*, void*, int32_t*));

// How a resource table takes a downloaded image (the event's map comes from
// the game's hooks).
struct ImageLoadTarget {
    // The resource at index, null when there is none.
    void* (*get)(int32_t index);
    // Decodes data of the given kind into the resource as the request record
    // says; false when it does not load.
    bool (*load)(void* resource, const void* record, ImageKind kind, const uint8_t* data, size_t size);
    // A JPEG or GIF that does not load is tried once more as PNG.
    bool fallBackToPng;
};
// The delivery of a download for the resource at index: the event's map is
// made whatever came, then a complete answer (status 200, some bytes) is
// decoded by the address's extension (.jpg/.jpeg, .gif, anything else PNG).
// Answers the event number, 60.
int32_t ImageLoad_Deliver(HTTP_REQ_CONTEXT* request, int32_t index, const void* record, const ImageLoadTarget& target,
                          int32_t* asyncMap);
