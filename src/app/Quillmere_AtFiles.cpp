// At-sign unpacking: installers that could only ship a flat folder name
// files "gfx@ui@button.png"; once the game file is found, each such file
// beside it becomes gfx/ui/button.png in the game's folder. Names come from
// whoever could write into that folder, so every component is checked and
// nothing is ever moved outside it.
#include "app/Quillmere.h"

#include "host/os/HostOs.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kNameMax = 4096;

bool SafeComponent(const char* begin, const char* end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n == 0) return false;
    if (n == 1 && begin[0] == '.') return false;
    if (n == 2 && begin[0] == '.' && begin[1] == '.') return false;
    return true;
}

// An existing folder on the way must be a real folder, never a link that
// would lead the file elsewhere; an existing file is never replaced.
bool PlainFile(const std::string& path, const char* name) {
    return name[0] != '.' && HostOs_IsWritableRegularFile(path.c_str());  // hidden and read-only files stay
}

// "folder/" (nothing for the current folder).
std::string Prefix(const char* folder) {
    if (folder == nullptr || folder[0] == 0) return {};
    std::string prefix = folder;
    if (prefix.back() != '/') prefix += '/';
    return prefix;
}

}  // namespace

bool Quillmere_MoveAtFile(const char* name, const char* folder) {
    if (name == nullptr || strchr(name, '@') == nullptr) return false;
    const size_t length = strlen(name);
    if (length >= kNameMax) return false;
    // The name is one entry of the folder; separators of either kind would
    // let it name something else.
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) return false;
    for (const char* begin = name;;) {
        const char* end = strchr(begin, '@');
        if (end == nullptr) end = name + length;
        if (!SafeComponent(begin, end)) return false;
        if (*end == 0) break;
        begin = end + 1;
    }
    const std::string prefix = Prefix(folder);
    std::string target = prefix;
    for (size_t i = 0; i < length; ++i) {
        if (name[i] == '@') {
            if (!HostOs_MakeDirectoryNoLink(target.c_str())) return false;
            target += '/';
        } else {
            target += name[i];
        }
    }
    return HostOs_MoveNoReplace((prefix + name).c_str(), target.c_str());
}

void Quillmere_UnpackAtFiles(const char* gameFile) {
    if (gameFile == nullptr || !HostOs_IsRegularFile(gameFile)) return;
    const char* slash = strrchr(gameFile, '/');
    const std::string folder = slash ? std::string(gameFile, static_cast<size_t>(slash - gameFile) + 1) : "./";
    const char* gameName = slash ? slash + 1 : gameFile;
    struct Listing {
        std::string folder;
        const char* gameName;
        std::vector<std::string> names;
    } listing{folder, gameName, {}};
    // Names first: moving while reading the folder could show an entry twice.
    // The game file itself stays where it was found, whatever its name.
    auto collect = [](const char* name, void* context) {
        auto* l = static_cast<Listing*>(context);
        if (strchr(name, '@') != nullptr && strcmp(name, l->gameName) != 0 && PlainFile(l->folder + name, name))
            l->names.emplace_back(name);
    };
    if (!HostOs_ListFolder(folder.c_str(), collect, &listing)) return;
    for (const std::string& name : listing.names) Quillmere_MoveAtFile(name.c_str(), folder.c_str());
}
