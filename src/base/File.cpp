// Path helpers behind the filename_ and directory_ built-ins, folder creation
// and deletion, and the per-run temporary folder. The text helpers keep the
// rules games were written against ('\' before '/'); calls that reach the disk
// take either separator.
#include "base/File.h"

#include "base/Base_State.h"
#include "base/MemoryManager.h"
#include "host/os/HostOs.h"

#include <cstring>

namespace {

char* NewText(const char* text, size_t length) {
    auto* out = static_cast<char*>(MEM_ALLOC(length + 1, false));
    if (length) memcpy(out, text, length);
    out[length] = 0;
    return out;
}

char* NewText(const char* text) { return NewText(text, text ? strlen(text) : 0); }

// The last '\', or the last '/' when there is no '\'.
const char* LastSeparator(const char* path) {
    const char* sep = strrchr(path, '\\');
    return sep ? sep : strrchr(path, '/');
}

// A copy of a game's path with '/' as its only separator; false when it does
// not fit.
bool ToHostPath(const char* path, char* out, size_t capacity) {
    size_t n = strlen(path);
    if (n + 1 > capacity) return false;
    for (size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return true;
}

bool IsDrive(const char* text, size_t length) { return length == 2 && text[1] == ':'; }

}  // namespace

char* File_GetCurrentDirectory() {
    char cwd[kHostOsPathMax];
    return NewText(HostOs_GetCurrentDirectory(cwd, sizeof cwd) ? cwd : "");
}

bool File_Exists(const char* path) {
    char host[kHostOsPathMax];
    return path && ToHostPath(path, host, sizeof host) && HostOs_IsRegularFile(host);
}

char* File_GetPath(const char* path) {
    if (!path) return NewText("");
    const char* sep = LastSeparator(path);
    if (!sep || sep == path) return NewText("");
    return NewText(path, static_cast<size_t>(sep - path));
}

char* File_GetDrive(const char* path) {
    if (!path || !path[0] || path[1] != ':') return NewText("");
    return NewText(path, 2);
}

char* File_GetName(const char* path) {
    if (!path) return NewText("");
    const char* sep = LastSeparator(path);
    return NewText(sep ? sep + 1 : path);
}

char* File_GetExt(const char* path) {
    if (!path) return NewText("");
    // The extension belongs to the last component, whichever separator ends
    // the folder part.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const char* dot = strrchr(name, '.');
    return NewText(dot ? dot : "");
}

char* File_StripSlash(char* path) {
    if (!path) return path;
    size_t n = strlen(path);
    if (n >= 2 && (path[n - 1] == '\\' || path[n - 1] == '/')) path[n - 1] = 0;
    return path;
}

bool File_CreateDirectory(char* path) {
    if (!path || !*path) return false;
    File_StripSlash(path);
    char host[kHostOsPathMax];
    if (!ToHostPath(path, host, sizeof host)) return false;
    size_t n = strlen(host);
    // Only a drive or the root counts as existing unseen; a short relative
    // name is a folder like any other.
    if (IsDrive(host, n) || strcmp(host, "/") == 0 || HostOs_IsDirectory(host)) return true;
    // Parents first, from the outermost.
    for (size_t i = 1; i < n; ++i) {
        if (host[i] != '/' || host[i - 1] == '/') continue;
        host[i] = 0;
        bool ok = IsDrive(host, i) || HostOs_IsDirectory(host) || HostOs_MakeDirectory(host);
        host[i] = '/';
        if (!ok) return false;
    }
    return HostOs_MakeDirectory(host);
}

bool File_CreatePath(const char* filePath) {
    char host[kHostOsPathMax];
    if (!filePath || !ToHostPath(filePath, host, sizeof host)) return false;
    char* sep = strrchr(host, '/');
    if (!sep || sep == host) return true;  // no folder, or the root
    *sep = 0;
    return File_CreateDirectory(host);
}

char* File_GetTempDirectory() {
    const std::string& path = Base_State.file.tempPath;
    return path.empty() ? nullptr : NewText(path.c_str());
}

void File_InitTemp() {
    FileState& file = Base_State.file;
    if (!file.tempPath.empty()) return;
    char cwd[kHostOsPathMax];
    if (!HostOs_GetCurrentDirectory(cwd, sizeof cwd)) cwd[0] = 0;
    const char* candidates[] = {HostOs_GetEnv("TMPDIR"), HostOs_GetEnv("temp"), HostOs_GetEnv("tmp"), "/tmp"};
    char base[kHostOsPathMax];
    char made[kHostOsPathMax];
    for (const char* candidate : candidates) {
        if (!candidate || !*candidate) continue;
        // The folder must still be found after the current directory moves.
        if (!HostOs_NormalisePath(candidate, cwd, base, sizeof base)) continue;
        if (!HostOs_MakeTempDirectory(base, "qm_ttt_", made, sizeof made)) continue;
        if (!HostOs_GetDirId(made, &file.tempId)) continue;
        file.tempPath = made;
        return;
    }
}

void File_DeleteTemp() {
    FileState& file = Base_State.file;
    if (file.tempPath.empty()) return;
    // Only the very folder made at start-up is deleted, never what may have
    // been put under its name since.
    HostOs_RemoveTree(file.tempPath.c_str(), &file.tempId);
    file = FileState{};
}
