// File-name mapping into the game folder and the save area, and the
// whole-file operations built on it. A name is made absolute by its text
// alone ('.' and '..' resolved, '\' read as '/'), so the mapped path never
// holds a '..' and cannot step out of the root it was placed in; and a path
// in the save area is opened from the area's root without following any
// link, so no link planted there leads out of it either.
#include "base/LoadSave.h"

#include "base/Base_State.h"
#include "base/Console.h"
#include "base/File.h"
#include "base/MemoryManager.h"
#include "base/Paths.h"
#include "host/os/HostOs.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

// The largest file loaded whole: its block (one byte more) must stay a valid
// tracked allocation.
constexpr uint64_t kMaxWholeFile = LoadSave_kMaxWholeFile;
// From this size on a file is read into large pages without clearing first.
constexpr size_t kLargeFile = size_t{4} << 20;

LoadSaveState& State() { return Base_State.loadSave; }

// The working directory set by the game, null while none.
const char* WorkingDirectory() {
    const std::string& dir = State().workingDirectory;
    return dir.empty() ? nullptr : dir.c_str();
}

bool CopyFits(char* dest, size_t capacity, const char* text) {
    size_t n = strlen(text);
    if (n + 1 > capacity) return false;
    memcpy(dest, text, n + 1);
    return true;
}

// Absolute '/'-separated form of a game's name, taken from the current
// directory (also returned, for the prefix tests).
bool FullPathOf(const char* name, char* full, char* cwd) {
    char host[kHostOsPathMax];
    // A drive has no meaning here: "C:\x" is the absolute "\x" (inside no
    // root unless it names one), "C:x" the relative "x".
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') name += 2;
    if (!CopyFits(host, sizeof host, name)) return false;
    for (char* p = host; *p; ++p)
        if (*p == '\\') *p = '/';
    if (!HostOs_GetCurrentDirectory(cwd, kHostOsPathMax)) return false;
    return HostOs_NormalisePath(host, cwd, full, kHostOsPathMax);
}

// The part of full below root (without its leading '/'), or null when full
// is not root itself or inside it. Whole components only: "/a/bc" is not
// inside "/a/b".
const char* RestInside(const char* full, const char* root) {
    if (!root || root[0] != '/') return nullptr;
    size_t n = strlen(root);
    while (n > 1 && root[n - 1] == '/') --n;
    if (n == 1) return full + 1;
    if (strncmp(full, root, n) != 0) return nullptr;
    if (full[n] == 0) return full + n;
    return full[n] == '/' ? full + n + 1 : nullptr;
}

bool Join(const char* root, const char* rest, char* out, size_t capacity) {
    size_t a = strlen(root);
    size_t b = strlen(rest);
    bool slash = a > 0 && root[a - 1] != '/' && b > 0;
    if (a + slash + b + 1 > capacity) return false;
    memcpy(out, root, a);
    if (slash) out[a++] = '/';
    memcpy(out + a, rest, b + 1);
    return true;
}

// Games were made on a system that ignores letter case: a component missing
// under its exact name is looked for ignoring case. Leaves out unchanged when
// some component has no match.
void ResolveCase(const char* root, const char* rest, char* out, size_t capacity) {
    if (!*rest || HostOs_Exists(out)) return;
    char cur[kHostOsPathMax];
    char comp[kHostOsPathMax];
    char found[kHostOsPathMax];
    if (!CopyFits(cur, sizeof cur, root)) return;
    const char* p = rest;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        memcpy(comp, p, n);
        comp[n] = 0;
        char next[kHostOsPathMax];
        if (!Join(cur, comp, next, sizeof next)) return;
        if (!HostOs_Exists(next)) {
            if (!HostOs_FindNameIgnoringCase(cur, comp, found, sizeof found)) return;
            if (!Join(cur, found, next, sizeof next)) return;
        }
        memcpy(cur, next, strlen(next) + 1);
        p += n;
        if (*p == '/') ++p;
    }
    if (strlen(cur) + 1 <= capacity) memcpy(out, cur, strlen(cur) + 1);
}

bool InDialogList(const std::vector<std::string>& list, const char* full) {
    for (const std::string& name : list)
        if (name == full) return true;
    return false;
}

void AddDialogFile(std::vector<std::string>* list, const char* path) {
    char cwd[kHostOsPathMax];
    char full[kHostOsPathMax];
    if (!path || !FullPathOf(path, full, cwd)) return;
    list->emplace_back(full);
}

// Maps full into root under the first of the prefixes it lies in; the result
// must fit whole.
bool MapUnder(const char* full, const char* root, const char* const* prefixes, int count, char* dest,
              size_t capacity, bool foldCase) {
    for (int i = 0; i < count; ++i) {
        const char* rest = RestInside(full, prefixes[i]);
        if (!rest) continue;
        char mapped[kHostOsPathMax];
        if (!Join(root, rest, mapped, sizeof mapped)) return false;
        if (foldCase) ResolveCase(root, rest, mapped, sizeof mapped);
        return CopyFits(dest, capacity, mapped);
    }
    return false;
}

// A path with '/' as its only separator, in a buffer of kHostOsPathMax.
bool HostPathOf(const char* path, char* host) {
    if (!path || !*path || !CopyFits(host, kHostOsPathMax, path)) return false;
    for (char* p = host; *p; ++p)
        if (*p == '\\') *p = '/';
    return true;
}

// A full path made ready for the host: inside the save area, the folder that
// holds it opened beneath the area's root (made first for a writer) and its
// last name; anywhere else (the game folder, a file chosen in a dialog) the
// path itself, whose folders a writer creates as they are.
class Place {
public:
    Place(const char* path, bool make) {
        if (!HostPathOf(path, m_host)) return;
        const char* save = Quillmere_GetSaveDirectory();
        const char* rest = save ? RestInside(m_host, save) : nullptr;
        if (!rest) {
            if (make) File_CreatePath(m_host);
            m_ok = true;
            return;
        }
        m_beneath = true;
        char folder[kHostOsPathMax];
        const char* slash = strrchr(rest, '/');
        const size_t folderLength = slash ? static_cast<size_t>(slash - rest) : 0;
        memcpy(folder, rest, folderLength);
        folder[folderLength] = 0;
        m_name = slash ? slash + 1 : rest;
        m_folder = HostOs_OpenFolderBeneath(save, folder, make);
        m_ok = m_folder >= 0;
    }
    ~Place() {
        if (m_folder >= 0) HostOs_Close(m_folder);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool Ok() const { return m_ok; }
    bool Beneath() const { return m_beneath; }
    const char* Host() const { return m_host; }
    HostOsAt At() const { return {m_folder, m_name}; }

private:
    char m_host[kHostOsPathMax] = {};
    bool m_ok = false;
    bool m_beneath = false;
    int m_folder = -1;
    const char* m_name = "";
};

// One operation on a path: its beneath form in the save area, its path form
// elsewhere; failed when the place cannot be reached.
template <typename AtCall, typename PathCall, typename Result>
Result OnPlace(const char* path, bool make, AtCall atCall, PathCall pathCall, Result failed) {
    Place place(path, make);
    if (!place.Ok()) return failed;
    return place.Beneath() ? atCall(place.At()) : pathCall(place.Host());
}

int OpenForRead(const char* path, uint64_t* sizeOut) {
    return OnPlace(
        path, false, [&](HostOsAt at) { return HostOs_OpenRegularFileForReadAt(at, sizeOut); },
        [&](const char* host) { return HostOs_OpenRegularFileForRead(host, sizeOut); }, -1);
}

char* MapName(const char* name, bool forWriting, char* buffer, size_t capacity) {
    if (forWriting)
        LoadSave_SaveAreaPath(buffer, capacity, name);
    else
        LoadSave_GameFolderPath(buffer, capacity, name);
    return buffer;
}

void* ReadMapped(const char* name, bool saveArea, uint32_t* sizeOut) {
    char path[2048];
    if (sizeOut) *sizeOut = 0;
    MapName(name, saveArea, path, sizeof path);
    return path[0] ? LoadSave_ReadFile(path, sizeOut) : nullptr;
}

int32_t SizeOfMapped(const char* name, bool saveArea) {
    char path[2048];
    MapName(name, saveArea, path, sizeof path);
    uint64_t size = 0;
    int fd = path[0] ? OpenForRead(path, &size) : -1;
    if (fd < 0) return -1;
    HostOs_Close(fd);
    // A size that 32 bits cannot hold is no size the game can use.
    return size > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(size);
}

// The real form of a folder that may not exist yet: its deepest existing
// folder resolved, the rest appended as it is.
bool RealFolder(const char* folder, char* out) {
    char cwd[kHostOsPathMax];
    char path[kHostOsPathMax];
    if (!HostOs_GetCurrentDirectory(cwd, sizeof cwd) || !HostOs_NormalisePath(folder, cwd, path, sizeof path))
        return false;
    for (size_t cut = strlen(path);;) {
        char head[kHostOsPathMax];
        char resolved[kHostOsPathMax];
        memcpy(head, path, cut);
        head[cut] = 0;
        if (HostOs_RealPath(cut ? head : "/", resolved, sizeof resolved)) {
            const char* rest = path + cut + (path[cut] == '/');
            return Join(resolved, rest, out, kHostOsPathMax);
        }
        if (cut == 0) return false;
        while (cut > 0 && path[cut - 1] != '/') --cut;
        if (cut > 0) --cut;
    }
}

// Inside the folder as named or as it really is.
bool InsideFolder(const char* real, const char* folder) {
    char resolved[kHostOsPathMax];
    return RestInside(real, folder) || (RealFolder(folder, resolved) && RestInside(real, resolved));
}

bool WritableByGame(const char* real) {
    if (const char* save = Quillmere_GetSaveDirectory(); save && InsideFolder(real, save)) return true;
    char* temp = File_GetTempDirectory();
    const bool inTemp = temp && InsideFolder(real, temp);
    MEM_FREE(temp);
    if (inTemp) return true;
    for (const std::string& chosen : State().saveDialogFiles)
        if (HostOs_SameFile(chosen.c_str(), real)) return true;
    return false;
}

}  // namespace

void LoadSave_GameFolderPath(char* dest, size_t capacity, const char* name) {
    if (!dest || capacity == 0) return;
    dest[0] = 0;
    char full[kHostOsPathMax];
    char cwd[kHostOsPathMax];
    if (!name || !FullPathOf(name, full, cwd)) return;
    const char* game = Quillmere_GetGameDirectory();
    // The game folder itself comes first so that a mapped path maps to itself.
    const char* working = WorkingDirectory();
    const char* prefixes[] = {game, cwd, working};
    if (MapUnder(full, game, prefixes, working ? 3 : 2, dest, capacity, true)) return;
    dest[0] = 0;
    if (InDialogList(State().openDialogFiles, full) && !CopyFits(dest, capacity, full)) dest[0] = 0;
}

void LoadSave_SaveAreaPath(char* dest, size_t capacity, const char* name) {
    if (!dest || capacity == 0) return;
    dest[0] = 0;
    char full[kHostOsPathMax];
    char cwd[kHostOsPathMax];
    if (!name || !FullPathOf(name, full, cwd)) return;
    const char* save = Quillmere_GetSaveDirectory();
    if (save) {
        const char* working = WorkingDirectory();
        const char* prefixes[] = {save, cwd, working ? working : Quillmere_GetGameDirectory()};
        if (MapUnder(full, save, prefixes, 3, dest, capacity, false)) return;
        dest[0] = 0;
    }
    if (InDialogList(State().saveDialogFiles, full) && !CopyFits(dest, capacity, full)) dest[0] = 0;
}

void* LoadSave_ReadFile(const char* path, uint32_t* sizeOut) {
    if (sizeOut) *sizeOut = 0;
    uint64_t size = 0;
    int fd = OpenForRead(path, &size);
    if (fd < 0) return nullptr;
    if (size > kMaxWholeFile) {
        HostOs_Close(fd);
        return nullptr;
    }
    // One byte more than the data, zero: text readers may treat it as a string.
    // Large files (game files) are not cleared first: the read fills them, and
    // large pages make both the read and the loader's walks over them cheaper.
    const size_t length = static_cast<size_t>(size);
    const bool large = length >= kLargeFile;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(length + 1, !large));
    if (large) HostOs_AdviseLargePages(block, length + 1);
    const size_t got = HostOs_ReadAll(fd, block, length);
    HostOs_Close(fd);
    // A file that shrank while being read leaves zeros, as a cleared block would.
    if (large) memset(block + std::min(got, length), 0, length + 1 - std::min(got, length));
    if (sizeOut) *sizeOut = static_cast<uint32_t>(size);
    return block;
}

void* LoadSave_ReadFromGameFolder(const char* name, uint32_t* sizeOut) { return ReadMapped(name, false, sizeOut); }

const char* LoadSave_PeekGameFolderFile(const char* name, void* head, size_t headBytes, uint64_t* sizeOut) {
    if (sizeOut) *sizeOut = 0;
    if (head && headBytes) memset(head, 0, headBytes);
    char path[2048];
    MapName(name, false, path, sizeof path);
    uint64_t size = 0;
    switch (path[0] ? HostOs_GetFileKind(path, &size) : HostOsFileKind::Missing) {
        case HostOsFileKind::Missing: return "cannot be found";
        case HostOsFileKind::Directory: return "is a folder";
        case HostOsFileKind::Fifo: return "is a FIFO";
        case HostOsFileKind::Device: return "is a device";
        case HostOsFileKind::Other: return "is not a regular file";
        case HostOsFileKind::Regular: break;
    }
    if (sizeOut) *sizeOut = size;
    if (size > kMaxWholeFile) return "is larger than 2 GiB";
    const int fd = HostOs_OpenRegularFileForRead(path, &size);
    if (fd < 0) return "cannot be opened";
    if (head && headBytes) HostOs_ReadAll(fd, head, headBytes);
    HostOs_Close(fd);
    return nullptr;
}

void* LoadSave_ReadFromSaveArea(const char* name, uint32_t* sizeOut) { return ReadMapped(name, true, sizeOut); }

void LoadSave_TrustedGameFile(const char* name, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    char mapped[kHostOsPathMax];
    char real[kHostOsPathMax];
    char game[kHostOsPathMax];
    LoadSave_GameFolderPath(mapped, sizeof mapped, name);
    if (!mapped[0] || !HostOs_RealPath(mapped, real, sizeof real) || !HostOs_IsRegularFile(real)) return;
    // A link counts where it finally leads: into the game folder only.
    if (!RealFolder(Quillmere_GetGameDirectory(), game) || !RestInside(real, game)) return;
    if (WritableByGame(real)) return;
    if (!CopyFits(out, capacity, real)) out[0] = 0;
}

bool LoadSave_WriteToSaveArea(const char* name, const void* data, uint32_t length) {
    if (!data && length) return false;
    char path[2048];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    if (!path[0]) return false;
    return LoadSave_WriteFileRaw(path, data, length);
}

bool LoadSave_ExistsInGameFolder(const char* name) { return SizeOfMapped(name, false) >= 0; }

bool LoadSave_ExistsInSaveArea(const char* name) { return SizeOfMapped(name, true) >= 0; }

bool LoadSave_WriteFileRaw(const char* path, const void* data, uint32_t length) {
    if (!data && length) return false;
    // Never written over in place: the new bytes replace the old file only
    // once all of them are on disk, so a failure part way keeps the old one.
    const bool written = OnPlace(
        path, true, [&](HostOsAt at) { return HostOs_ReplaceFileAt(at, data, length); },
        [&](const char* host) { return HostOs_ReplaceFile(host, data, length); }, false);
    if (!written) LoadSave_ReportWriteFailure(path);
    return written;
}

void LoadSave_ReportWriteFailure(const char* path) {
    char reason[256];
    HostOs_LastErrorText(reason, sizeof reason);
    DebugConsole->Failure("_WriteFile: cannot write %s: %s\n", path ? path : "", reason);
}

int LoadSave_OpenFile(const char* path, LoadSaveOpen how) {
    switch (how) {
        case LoadSaveOpen::Read: return OpenForRead(path, nullptr);
        case LoadSaveOpen::Write: return OnPlace(path, true, HostOs_CreateFileForWriteAt, HostOs_CreateFileForWrite, -1);
        case LoadSaveOpen::Append: return OnPlace(path, true, HostOs_OpenForAppendAt, HostOs_OpenForAppend, -1);
        case LoadSaveOpen::ReadWrite:
        case LoadSaveOpen::Rewrite: {
            const bool truncate = how == LoadSaveOpen::Rewrite;
            return OnPlace(
                path, true, [&](HostOsAt at) { return HostOs_OpenReadWriteAt(at, truncate); },
                [&](const char* host) { return HostOs_OpenReadWrite(host, truncate); }, -1);
        }
    }
    return -1;
}

bool LoadSave_BeginReplace(const char* path, HostOsReplacement* out) {
    return OnPlace(
        path, true, [&](HostOsAt at) { return HostOs_BeginReplaceAt(at, out); },
        [&](const char* host) { return HostOs_BeginReplace(host, out); }, false);
}

bool LoadSave_DeleteFile(const char* path) { return OnPlace(path, false, HostOs_DeleteFileAt, HostOs_DeleteFile, false); }

bool LoadSave_RenameFile(const char* from, const char* to) {
    Place a(from, false);
    Place b(to, false);
    if (!a.Ok() || !b.Ok()) return false;
    // Both in the save area, or both elsewhere: a move never crosses out of it.
    if (a.Beneath() != b.Beneath()) return false;
    return a.Beneath() ? HostOs_RenameFileAt(a.At(), b.At()) : HostOs_RenameFile(a.Host(), b.Host());
}

bool LoadSave_CreateFolder(const char* path) {
    char host[kHostOsPathMax];
    if (!HostPathOf(path, host)) return false;
    const char* save = Quillmere_GetSaveDirectory();
    const char* rest = save ? RestInside(host, save) : nullptr;
    if (!rest) return File_CreateDirectory(host);
    const int folder = HostOs_OpenFolderBeneath(save, rest, true);
    if (folder < 0) return false;
    HostOs_Close(folder);
    return true;
}

HostOsFileKind LoadSave_FileKind(const char* path, uint64_t* sizeOut, bool* writable) {
    if (sizeOut) *sizeOut = 0;
    if (writable) *writable = false;
    Place place(path, false);
    if (!place.Ok()) return HostOsFileKind::Missing;
    if (!place.Beneath()) {
        const HostOsFileKind kind = HostOs_GetFileKind(place.Host(), sizeOut);
        if (writable && kind != HostOsFileKind::Missing) *writable = HostOs_IsWritable(place.Host());
        return kind;
    }
    // The root itself has no last name: it is the folder held open.
    const HostOsAt at = place.At();
    const HostOsFileKind kind = *at.name ? HostOs_GetFileKindAt(at, sizeOut) : HostOsFileKind::Directory;
    if (writable && kind != HostOsFileKind::Missing) *writable = *at.name ? HostOs_IsWritableAt(at) : true;
    return kind;
}

bool LoadSave_ListFolder(const char* path, void (*visit)(const char* name, void* context), void* context) {
    char host[kHostOsPathMax];
    if (!HostPathOf(path, host)) return false;
    const char* save = Quillmere_GetSaveDirectory();
    const char* rest = save ? RestInside(host, save) : nullptr;
    if (!rest) return HostOs_ListFolder(host, visit, context);
    const int folder = HostOs_OpenFolderBeneath(save, rest, false);
    const bool listed = folder >= 0 && HostOs_ListFolderAt(folder, visit, context);
    if (folder >= 0) HostOs_Close(folder);
    return listed;
}

void LoadSave_RemoveStaleFiles() {
    if (const char* save = Quillmere_GetSaveDirectory()) HostOs_RemoveStaleReplacements(save);
}

void LoadSave_ReadOptions() {}

void LoadSave_AddOpenDialogFile(const char* path) { AddDialogFile(&State().openDialogFiles, path); }

void LoadSave_AddSaveDialogFile(const char* path) { AddDialogFile(&State().saveDialogFiles, path); }

void LoadSave_SetWorkingDirectory(const char* path) {
    State().workingDirectory.clear();
    char full[kHostOsPathMax];
    char cwd[kHostOsPathMax];
    if (!path || !FullPathOf(path, full, cwd)) return;
    State().workingDirectory = full;
}

const char* LoadSave_GetWorkingDirectory() { return WorkingDirectory(); }
