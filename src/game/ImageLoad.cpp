#include "game/ImageLoad.h"

#include "base/Http.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"

#include <cstring>

bool ImageLoad_IsWebAddress(const char* name) {
    return strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0;
}

bool ImageLoad_MapExisting(const char* name, char* path) {
    path[0] = 0;
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(path, kImageLoadPathCapacity, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(path, kImageLoadPathCapacity, name);
    return path[0] != 0;
}

bool ImageLoad_EqualNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char ca = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a;
        const char cb = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (ca != cb) return false;
    }
    return *a == *b;
}

void ImageLoad_FreeRequest(HTTP_REQ_CONTEXT* request) {
    MEM_FREE(request->user);
    request->user = nullptr;
}
