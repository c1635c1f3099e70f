// What adding sprites and backgrounds from image files share: telling web
// addresses from file names, finding a file (save area first, then the game
// folder), extensions compared ignoring case, and the request records' release.
#pragma once

#include <cstddef>

struct HTTP_REQ_CONTEXT;

constexpr size_t kImageLoadPathCapacity = 1024;

// "http://" or "https://", case-sensitive: anything else is a file name.
bool ImageLoad_IsWebAddress(const char* name);
// The mapped path of a name that exists in the save area or the game folder;
// false (path empty) when it is in neither or its mapping is refused.
bool ImageLoad_MapExisting(const char* name, char* path);
// ASCII letters compared ignoring case.
bool ImageLoad_EqualNoCase(const char* a, const char* b);
// Cleanup callback of an image request: frees the request record.
void ImageLoad_FreeRequest(HTTP_REQ_CONTEXT* request);
