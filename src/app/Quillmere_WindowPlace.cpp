// "-windowplace FILE": the window's place kept in a file from one run to the
// next, so that a game started again and again (scripts/run --watch) opens
// where its window was left.
#include "app/Quillmere.h"

#include "host/os/HostOs.h"
#include "host/window/HostWindow.h"
#include "shell/Graphics_Window.h"

#include <cstdio>

namespace {

const char* PlaceFile() {
    const char* path = Quillmere_Settings.windowPlaceFileName;
    return path != nullptr && *path != 0 ? path : nullptr;
}

}  // namespace

void Quillmere_ReadWindowPlace(GRWindowStart* start) {
    const char* path = PlaceFile();
    if (path == nullptr) return;
    uint64_t size = 0;
    const int fd = HostOs_OpenRegularFileForRead(path, &size);
    // The first run has no file yet: the window starts centred.
    if (fd < 0) return;
    char text[64] = {};
    HostOs_ReadAll(fd, text, sizeof text - 1);
    HostOs_Close(fd);
    int x = 0, y = 0;
    char rest = 0;
    if (std::sscanf(text, "%d %d %c", &x, &y, &rest) != 2) {
        std::fprintf(stderr, "quillmere: the -windowplace file %s holds no place (\"X Y\"); the window starts centred\n",
                     path);
        return;
    }
    start->placed = true;
    start->x = x;
    start->y = y;
}

void Quillmere_SaveWindowPlace() {
    const char* path = PlaceFile();
    if (path == nullptr || !HostWindow_Exists()) return;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%d %d\n", GR_Window_GetX(), GR_Window_GetY());
    if (!HostOs_ReplaceFile(path, text, static_cast<size_t>(n)))
        std::fprintf(stderr, "quillmere: cannot write the -windowplace file %s\n", path);
}
