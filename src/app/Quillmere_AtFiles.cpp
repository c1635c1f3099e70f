// At-sign unpacking: installers that could only ship a flat folder name
// files "gfx@ui@button.png"; at start-up each becomes gfx/ui/button.png in the
// working folder. Names come from whoever could write into that folder, so
// every component is checked and nothing is ever moved outside it.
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
bool PlainFile(const char* name) {
    return name[0] != '.' && HostOs_IsWritableRegularFile(name);  // hidden and read-only files stay
}

}  // namespace

bool Quillmere_MoveAtFile(const char* name) {
    if (name == nullptr || strchr(name, '@') == nullptr) return false;
    const size_t length = strlen(name);
    if (length >= kNameMax) return false;
    // The name is one entry of the working folder; separators of either kind
    // would let it name something else.
    if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) return false;
    for (const char* begin = name;;) {
        const char* end = strchr(begin, '@');
        if (end == nullptr) end = name + length;
        if (!SafeComponent(begin, end)) return false;
        if (*end == 0) break;
        begin = end + 1;
    }
    char target[kNameMax];
    for (size_t i = 0; i <= length; ++i) {
        if (name[i] == '@') {
            target[i] = 0;
            if (!HostOs_MakeDirectoryNoLink(target)) return false;
            target[i] = '/';
        } else {
            target[i] = name[i];
        }
    }
    return HostOs_MoveNoReplace(name, target);
}

void Quillmere_UnpackAtFiles() {
    // Names first: moving while reading the folder could show an entry twice.
    std::vector<std::string> names;
    auto collect = [](const char* name, void* context) {
        if (strchr(name, '@') != nullptr && PlainFile(name))
            static_cast<std::vector<std::string>*>(context)->emplace_back(name);
    };
    if (!HostOs_ListFolder(".", collect, &names)) return;
    for (const std::string& name : names) Quillmere_MoveAtFile(name.c_str());
}
