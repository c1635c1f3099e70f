// Moving the save area of earlier versions into the engine's own folder.
// An old area moves only when it is plainly the game's own: a real folder of
// this user, not named like a folder the desktop, the shell or a known
// program keeps there, holding only what the engine's writers make (real
// folders and regular files, none executable, no links). Anything else stays
// where it is, untouched. A move is one rename, done whole or not at all;
// only when both areas exist are entries moved one by one, so a stop half
// way leaves every file in one of the two places, and the next start goes
// on.
#include "base/SaveArea.h"

#include "base/Console.h"
#include "base/Paths.h"
#include "host/os/HostOs.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The most entries an old area may hold; a larger folder is no game's.
constexpr uint32_t kMaxEntries = 100000;

const char* const kReserved[] = {
    "applications", "autostart", "backgrounds", "bash-completion", "color-schemes", "containers", "dbus-1",
    "dconf", "desktop-directories", "environment.d", "fish", "flatpak", "fontconfig", "fonts", "git",
    "glib-2.0", "gnome-shell", "gnupg", "gtk-2.0", "gtk-3.0", "gtk-4.0", "ibus", "icons", "keyrings",
    "konsole", "kservices5", "kservices6", "kwin", "kxmlgui5", "man", "menus", "mime", "nautilus", "nvim",
    "pipewire", "plasma", "pulse", "snap", "sounds", "systemd", "themes", "trash", "vim", "wallpapers",
    "wireplumber", "xdg-desktop-portal", "zsh",
};

std::string WithoutSlash(const char* folder) {
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void AddName(const char* name, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(name); }

bool IsRealFolder(const std::string& path) {
    HostOsDirId id;
    return HostOs_GetDirId(path.c_str(), &id);
}

// Moves every entry of from that to lacks, folders present in both merged
// the same way; from goes when it ends empty. Answers how many stay.
int32_t Merge(const std::string& from, const std::string& to) {
    std::vector<std::string> names;
    if (!HostOs_ListFolder(from.c_str(), AddName, &names)) return 1;
    int32_t left = 0;
    for (const std::string& name : names) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        if (!HostOs_Exists(target.c_str())) {
            if (!HostOs_MoveNoReplace(source.c_str(), target.c_str())) ++left;
        } else if (IsRealFolder(source) && IsRealFolder(target)) {
            left += Merge(source, target);
        } else {
            ++left;
        }
    }
    if (left == 0 && !HostOs_RemoveEmptyFolder(from.c_str())) left = 1;
    return left;
}

}  // namespace

bool SaveArea_IsReservedName(const char* name) {
    if (!name || !*name || name[0] == '.') return true;
    if (strcasecmp(name, kQuillmereSaveFolder) == 0) return true;
    for (const char* reserved : kReserved)
        if (strcasecmp(name, reserved) == 0) return true;
    return false;
}

void SaveArea_MoveOld() {
    char oldArea[kHostOsPathMax];
    const char* save = Quillmere_GetSaveDirectory();
    if (!save || !Quillmere_GetOldSaveDirectory(oldArea, sizeof oldArea)) return;
    const std::string from = WithoutSlash(oldArea);
    const std::string to = WithoutSlash(save);
    if (!HostOs_Exists(from.c_str())) return;
    const char* why = nullptr;
    if (SaveArea_IsReservedName(strrchr(from.c_str(), '/') + 1))
        why = "a folder of that name belongs to the desktop, the shell or another program";
    else if (HostOs_IsPlainDataTree(from.c_str(), kMaxEntries, &why))
        why = nullptr;
    if (why) {
        DebugConsole->Output("%s is not taken as the game's earlier save area: %s\n", from.c_str(), why);
        return;
    }
    const std::string parent = to.substr(0, to.rfind('/'));
    char reason[256] = "";
    if (!HostOs_Exists(to.c_str())) {
        if (HostOs_MakeDirectory(parent.c_str()) && HostOs_MoveNoReplace(from.c_str(), to.c_str())) {
            DebugConsole->Output("The save area moved from %s to %s\n", from.c_str(), to.c_str());
            return;
        }
        HostOs_LastErrorText(reason, sizeof reason);
        if (!HostOs_Exists(to.c_str())) {
            DebugConsole->Failure("The saves in %s could not be moved to %s (%s); they stay where they are\n",
                                  from.c_str(), to.c_str(), reason);
            return;
        }
    }
    const int32_t left = Merge(from, to);
    if (left == 0)
        DebugConsole->Output("The saves in %s joined the save area %s\n", from.c_str(), to.c_str());
    else
        DebugConsole->Failure("%s keeps %d of its entries: the save area %s holds entries of the same names\n",
                              from.c_str(), static_cast<int>(left), to.c_str());
}
