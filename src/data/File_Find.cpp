// File search and attributes. In the save area a search lists a folder
// reached without following links, and a link's attributes are none.
#include "data/File_Find.h"

#include "base/LoadSave.h"
#include "data/Data_State.h"
#include "host/os/HostOs.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Gathers a search's whole result at its start, then hands it out name by name. File_FindFirst
// maps the mask into the save area and then the game folder; Search lists each folder, and Visit
// appends the passing names to Data_State.find. File_FindNext only moves an index over that list,
// so a returned pointer lasts until the next File_FindFirst or File_FindClose clears it.
DataFindState& State() { return Data_State.find; }

struct Listing {
    const char* folder;
    const char* pattern;
    int32_t attributes;
};

// A folder passes only when 16 is asked for. Asking for 0 or exactly 16 lets every other entry
// through; otherwise one bit must be shared: with 1, a read-only file (33) passes and a plain one
// (32) does not.
bool Passes(int32_t bits, int32_t a) {
    if (bits & 16) return (a & 16) != 0;
    return a == 0 || a == 16 || (bits & a & kFileAttributeMask) != 0;
}

void Visit(const char* name, void* context) {
    auto* l = static_cast<Listing*>(context);
    if (!File_MatchWildcard(l->pattern, name)) return;
    // The save area is listed first, so its entry hides a game folder entry of the same name,
    // unless the attributes filtered it out.
    for (const std::string& seen : State().found)
        if (seen == name) return;
    std::string path = std::string(l->folder) + "/" + name;
    if (!Passes(File_AttributesOf(path.c_str()), l->attributes)) return;
    State().found.emplace_back(name);
}

// Lists the folder of a mapped mask.
void Search(const char* mapped, int32_t attributes) {
    if (!mapped[0]) return;
    std::string folder(mapped);
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return;
    const std::string pattern = folder.substr(slash + 1);
    folder.resize(slash == 0 ? 1 : slash);
    Listing l{folder.c_str(), pattern.c_str(), attributes};
    LoadSave_ListFolder(folder.c_str(), Visit, &l);
}

}  // namespace

bool File_MatchWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    if (strcmp(pattern, "*.*") == 0) return true;
    // Backtracking on the last '*' only: linear in practice, never exponential.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && tolower(static_cast<unsigned char>(*pattern)) ==
                                    tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            // The last star takes one more character and matching restarts after it: "*ab" on
            // "aab" fails at the second 'a', then matches from there.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

int32_t File_AttributesOf(const char* path) {
    if (!path || !*path) return 0;
    int32_t bits = 0;
    bool writable = false;
    const HostOsFileKind kind = LoadSave_FileKind(path, nullptr, &writable);
    if (kind == HostOsFileKind::Directory) bits = 16;
    else if (kind == HostOsFileKind::Regular) bits = 32;
    else return 0;
    if (!writable) bits |= 1;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (name[0] == '.') bits |= 2;
    return bits;
}

const char* File_FindFirst(const char* mask, int32_t attributes) {
    File_FindClose();
    if (!mask || !*mask) return nullptr;
    char mapped[kHostOsPathMax];
    LoadSave_SaveAreaPath(mapped, sizeof mapped, mask);
    Search(mapped, attributes);
    LoadSave_GameFolderPath(mapped, sizeof mapped, mask);
    Search(mapped, attributes);
    if (State().found.empty()) return nullptr;
    State().active = true;
    State().position = 0;
    return State().found[0].c_str();
}

const char* File_FindNext() {
    if (!State().active) return nullptr;
    // The index stops at the list's size, so further calls keep returning null.
    if (State().position < State().found.size()) ++State().position;
    return State().position < State().found.size() ? State().found[State().position].c_str() : nullptr;
}

void File_FindClose() {
    State().found.clear();
    State().position = 0;
    State().active = false;
}
