// Game folder, save area and program path. The roots
// are absolute so that the file mapping can compare them with full paths
// whatever the current directory is.
#include "base/Paths.h"

#include "base/Base_State.h"
#include "host/os/HostOs.h"

#include <cstring>

namespace {

PathsState& State() { return Base_State.paths; }

// A kept text as the callers see it: null while unset.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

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
    const std::string& file = State().gameFile;
    if (file.size() + 1 > sizeof path) return false;
    memcpy(path, file.c_str(), file.size() + 1);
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
    PathsState& s = State();
    if (!s.gameDir.empty()) return s.gameDir.c_str();
    char dir[kHostOsPathMax];
    if (!s.gameFile.empty() && ComputeGameDirFromFile(dir, sizeof dir)) {
        s.gameDir = dir;
        return s.gameDir.c_str();
    }
    if (!MakeFolderText(".", dir, sizeof dir)) strcpy(dir, "/");
    s.cwdFallback = dir;
    return s.cwdFallback.c_str();
}

void Quillmere_SetGameFile(const char* path) {
    PathsState& s = State();
    // The text may be the one kept here already.
    if (path != nullptr && path == s.gameFile.c_str()) return;
    s.gameFile = path != nullptr ? path : "";
    if (!s.gameDirSet) s.gameDir.clear();
}

const char* Quillmere_GetGameFile() { return OrNull(State().gameFile); }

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
    PathsState& s = State();
    char safe[256];
    s.gameName = Quillmere_SanitiseGameName(name, safe, sizeof safe) ? safe : "";
    s.saveDir.clear();
}

void Quillmere_SetRoamingSaveArea(bool roaming) {
    PathsState& s = State();
    if (s.roaming != roaming) s.saveDir.clear();
    s.roaming = roaming;
}

void Paths_Start(const char* gameDirectory, const char* saveDirectory) {
    PathsState& s = State();
    char dir[kHostOsPathMax];
    if (gameDirectory && *gameDirectory && FolderFromSetting(gameDirectory, dir, sizeof dir)) {
        s.gameDir = dir;
        s.gameDirSet = true;
    }
    if (saveDirectory && *saveDirectory && FolderFromSetting(saveDirectory, dir, sizeof dir)) s.saveOverride = dir;
}

namespace {

// The folder the XDG rule puts save areas in ($XDG_DATA_HOME, or with the
// roaming kind $XDG_CONFIG_HOME), joined with more; false while the game name
// or the user's home is unknown, or the save area was set outright. With
// resolve, an existing folder is taken by its real path.
bool SaveBaseJoined(const std::string& more, bool resolve, char* out, size_t capacity) {
    PathsState& s = State();
    if (!s.saveOverride.empty() || s.gameName.empty()) return false;
    char base[kHostOsPathMax];
    const char* root = s.roaming ? XdgBase("XDG_CONFIG_HOME", ".config", base, sizeof base)
                                 : XdgBase("XDG_DATA_HOME", ".local/share", base, sizeof base);
    if (!root) return false;
    const std::string joined = std::string(root) + "/" + more + s.gameName;
    if (joined.size() + 1 > sizeof base) return false;
    if (resolve) return MakeFolderText(joined.c_str(), out, capacity);
    if (capacity < 2 || !HostOs_NormalisePath(joined.c_str(), "/", out, capacity - 1)) return false;
    strcat(out, "/");
    return true;
}

}  // namespace

const char* Quillmere_GetSaveDirectory() {
    PathsState& s = State();
    if (!s.saveOverride.empty()) return s.saveOverride.c_str();
    if (!s.saveDir.empty()) return s.saveDir.c_str();
    char dir[kHostOsPathMax];
    // Every game's area lies in a folder of the engine's own, so that no game
    // name can pick a folder the desktop or the shell reads.
    if (!SaveBaseJoined(std::string(kQuillmereSaveFolder) + "/", true, dir, sizeof dir)) return nullptr;  // tried again
    s.saveDir = dir;
    return s.saveDir.c_str();
}

// Named, not resolved: a link standing there is looked at as a link.
bool Quillmere_GetOldSaveDirectory(char* out, size_t capacity) { return SaveBaseJoined("", false, out, capacity); }

const char* Quillmere_GetProgramPath() {
    PathsState& s = State();
    if (!s.programPathKnown) {
        char path[kHostOsPathMax];
        s.programPath = HostOs_GetProgramPath(path, sizeof path) ? path : "";
        s.programPathKnown = true;
    }
    return s.programPath.c_str();
}
