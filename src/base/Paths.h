// The roots the file mapping works from (the game folder and the per-user save
// area) and the program's own path. Every folder text ends in '/'. The texts
// are kept by this module until they are set again.
#pragma once

#include <cstddef>

// The folder of the game file, made absolute; computed on first use from the
// game file (or set outright). Before either is known: the current directory.
const char* Quillmere_GetGameDirectory();
// The game file in use: this module owns its one path (the loader sets it,
// absolute once mapped). The game folder is taken from it on the next
// request. null until set.
void Quillmere_SetGameFile(const char* path);
const char* Quillmere_GetGameFile();

// The engine's own folder of save areas, inside the XDG base folder.
constexpr const char kQuillmereSaveFolder[] = "quillmere";
// $XDG_DATA_HOME/quillmere/<game name>/ (default
// ~/.local/share/quillmere/<game name>/); with the roaming kind
// $XDG_CONFIG_HOME/quillmere/ (default ~/.config/quillmere/). The folder is
// not made here. null while the game name or the user's home is unknown.
const char* Quillmere_GetSaveDirectory();
// The save area of earlier versions, straight in the XDG base folder
// ($XDG_DATA_HOME/<game name>/), whether or not it exists; false when the
// save area was set outright or is unknown.
bool Quillmere_GetOldSaveDirectory(char* out, size_t capacity);
// The game name from the game header; made into one safe path component.
void Quillmere_SetGameName(const char* name);
void Quillmere_SetRoamingSaveArea(bool roaming);
// The game name as one path component: separators and control bytes become
// '_', "." and ".." are replaced, at most 255 bytes (whole UTF-8 characters).
// Writes into out (capacity at least 256); false for a null name.
bool Quillmere_SanitiseGameName(const char* name, char* out, unsigned capacity);

// The base's start: the game folder and the save area given outright (a '/'
// is appended when missing) or, when empty, found as above: from the game
// file and by the XDG rule, as the program has them.
void Paths_Start(const char* gameDirectory, const char* saveDirectory);

// The full path of the running program; empty when it cannot be found.
const char* Quillmere_GetProgramPath();
