// At-sign unpacking: installers that could only ship a flat folder name
// files "gfx@ui@button.png"; at start-up each becomes gfx/ui/button.png in the
// working folder. Names come from whoever could write into that folder, so
// every component is checked and nothing is ever moved outside it.
#include "app/Quillmere.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// would lead the file elsewhere.
bool EnsureFolder(const char* path) {
    if (mkdir(path, 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Moves without replacing an existing file, as the original move did.
bool MoveNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat st;
    if (lstat(to, &st) == 0) return false;
    return rename(from, to) == 0;
}

bool PlainFile(const char* name) {
    if (name[0] == '.') return false;  // hidden
    struct stat st;
    if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & S_IWUSR) != 0;  // read-only files stay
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
            if (!EnsureFolder(target)) return false;
            target[i] = '/';
        } else {
            target[i] = name[i];
        }
    }
    return MoveNoReplace(name, target);
}

void Quillmere_UnpackAtFiles() {
    DIR* dir = opendir(".");
    if (dir == nullptr) return;
    // Names first: moving while reading the folder could show an entry twice.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (strchr(entry->d_name, '@') != nullptr && PlainFile(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) Quillmere_MoveAtFile(name.c_str());
}
