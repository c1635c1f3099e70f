// Game folder, save area and program path. The roots
// are absolute so that the file mapping can compare them with full paths
// whatever the current directory is.
#include "base/Paths.h"

#include "base/MemoryManager.h"
#include "host/os/HostOs.h"

#include <cstring>

namespace {

char* g_gameFile;
char* g_gameDir;        // kept once computed or set
bool g_gameDirSet;      // set outright: the game file no longer decides
char g_cwdFallback[kHostOsPathMax + 1];
char* g_gameName;       // already sanitised
bool g_roaming;
char* g_saveDir;        // kept once computed
char* g_saveOverride;
char g_programPath[kHostOsPathMax];
bool g_programPathKnown;

void Replace(char** slot, const char* text) {
    MEM_FREE(*slot);
    *slot = nullptr;
    if (!text) return;
    size_t n = strlen(text) + 1;
    *slot = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(*slot, text, n);
}

// Absolute folder text with one trailing '/'; a folder that exists is taken
// by its real path, matching what the current directory reports.
bool MakeFolderText(const char* folder, char* out, size_t capacity) {
    char cwd[kHostOsPathMax];
    char resolved[kHostOsPathMax];
    if (!HostOs_GetCurrentDirectory(cwd, sizeof cwd)) cwd[0] = 0;
    const char* source = folder;
    if (HostOs_IsDirectory(folder) && HostOs_RealPath(folder, resolved, sizeof resolved)) source = resolved;
    if (!HostOs_NormalisePath(source, cwd, out, capacity - 1)) return false;
    size_t n = strlen(out);
    if (out[n - 1] != '/') {
        out[n] = '/';
        out[n + 1] = 0;
    }
    return true;
}

void ToSlashes(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\\') *p = '/';
}

bool ComputeGameDirFromFile(char* out, size_t capacity) {
    char path[kHostOsPathMax];
    size_t n = strlen(g_gameFile);
    if (n + 1 > sizeof path) return false;
    memcpy(path, g_gameFile, n + 1);
    ToSlashes(path);
    char* sep = strrchr(path, '/');
    // A bare file name lies in the current directory, not at the root.
    const char* folder = ".";
    if (sep == path) {
        folder = "/";
    } else if (sep) {
        *sep = 0;
        folder = path;
    }
    return MakeFolderText(folder, out, capacity);
}

const char* XdgBase(const char* variable, const char* homeRelative, char* out, size_t capacity) {
    const char* value = HostOs_GetEnv(variable);
    // Relative values are invalid by the XDG rules and are ignored.
    if (value && value[0] == '/') {
        if (strlen(value) + 1 > capacity) return nullptr;
        strcpy(out, value);
        return out;
    }
    const char* home = HostOs_GetHomeDirectory();
    if (!home) return nullptr;
    size_t need = strlen(home) + 1 + strlen(homeRelative) + 1;
    if (need > capacity) return nullptr;
    strcpy(out, home);
    strcat(out, "/");
    strcat(out, homeRelative);
    return out;
}

}  // namespace

const char* Quillmere_GetGameDirectory() {
    if (g_gameDir) return g_gameDir;
    char dir[kHostOsPathMax];
    if (g_gameFile && ComputeGameDirFromFile(dir, sizeof dir)) {
        Replace(&g_gameDir, dir);
        return g_gameDir;
    }
    if (!MakeFolderText(".", g_cwdFallback, sizeof g_cwdFallback)) strcpy(g_cwdFallback, "/");
    return g_cwdFallback;
}

void Quillmere_SetGameFile(const char* path) {
    // The text may be the one kept here already.
    if (path == g_gameFile) return;
    Replace(&g_gameFile, path);
    if (!g_gameDirSet) Replace(&g_gameDir, nullptr);
}

const char* Quillmere_GetGameFile() { return g_gameFile; }

// A folder given by a caller, with '/' separators and a trailing one.
static bool FolderFromSetting(const char* path, char* dir, size_t capacity) {
    if (!path) return false;
    char folder[kHostOsPathMax];
    size_t n = strlen(path);
    if (n + 1 > sizeof folder) return false;
    memcpy(folder, path, n + 1);
    ToSlashes(folder);
    return MakeFolderText(folder, dir, capacity);
}

void Quillmere_SetGameDirectory(const char* path) {
    Replace(&g_gameDir, nullptr);
    g_gameDirSet = false;
    char dir[kHostOsPathMax];
    if (!FolderFromSetting(path, dir, sizeof dir)) return;
    Replace(&g_gameDir, dir);
    g_gameDirSet = true;
}

bool Quillmere_SanitiseGameName(const char* name, char* out, unsigned capacity) {
    if (!name || !out || capacity < 256) return false;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p && n < 255; ++p) {
        unsigned char c = *p;
        out[n++] = (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
    }
    // A cut must not split a UTF-8 character.
    if (n == 255)
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    out[n] = 0;
    if (n == 0 || strcmp(out, ".") == 0) {
        strcpy(out, "_");
    } else if (strcmp(out, "..") == 0) {
        strcpy(out, "__");
    }
    return true;
}

void Quillmere_SetGameName(const char* name) {
    char safe[256];
    Replace(&g_gameName, Quillmere_SanitiseGameName(name, safe, sizeof safe) ? safe : nullptr);
    Replace(&g_saveDir, nullptr);
}

void Quillmere_SetRoamingSaveArea(bool roaming) {
    if (g_roaming != roaming) Replace(&g_saveDir, nullptr);
    g_roaming = roaming;
}

void Quillmere_SetSaveDirectory(const char* path) {
    Replace(&g_saveOverride, nullptr);
    char dir[kHostOsPathMax];
    if (FolderFromSetting(path, dir, sizeof dir)) Replace(&g_saveOverride, dir);
}

const char* Quillmere_GetSaveDirectory() {
    if (g_saveOverride) return g_saveOverride;
    if (g_saveDir) return g_saveDir;
    if (!g_gameName) return nullptr;
    char base[kHostOsPathMax];
    const char* root = g_roaming ? XdgBase("XDG_CONFIG_HOME", ".config", base, sizeof base)
                                 : XdgBase("XDG_DATA_HOME", ".local/share", base, sizeof base);
    if (!root) return nullptr;  // nothing kept: the next call tries again
    char joined[kHostOsPathMax];
    char dir[kHostOsPathMax];
    if (strlen(root) + 1 + strlen(g_gameName) + 1 > sizeof joined) return nullptr;
    strcpy(joined, root);
    strcat(joined, "/");
    strcat(joined, g_gameName);
    if (!MakeFolderText(joined, dir, sizeof dir)) return nullptr;
    Replace(&g_saveDir, dir);
    return g_saveDir;
}

const char* Quillmere_GetProgramPath() {
    if (!g_programPathKnown) {
        if (!HostOs_GetProgramPath(g_programPath, sizeof g_programPath)) g_programPath[0] = 0;
        g_programPathKnown = true;
    }
    return g_programPath;
}
