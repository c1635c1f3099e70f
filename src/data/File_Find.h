// File search over the save area and the game folder (one search at a time),
// wildcard matching, and the attribute bits games test: 1 read-only,
// 2 hidden, 4 system, 16 folder, 32 archive.
#pragma once

#include <cstdint>

constexpr int32_t kFileAttributeMask = 0x37;

// '*' any run of characters, '?' one; letters match either case. "*.*"
// matches every name, with or without a dot.
bool File_MatchWildcard(const char* pattern, const char* name);
// The attribute bits of an entry: a folder 16, a file 32 (archive), 1 when
// we may not write it, 2 when its name begins with '.'; 0 when missing.
int32_t File_AttributesOf(const char* path);

// Starts a search: the names (no folder) matching the mask's last component
// in the mask's folder of the save area, then of the game folder, each once,
// filtered by the attributes; the first, or null when none.
const char* File_FindFirst(const char* mask, int32_t attributes);
// The next name, or null past the last one or without a search.
const char* File_FindNext();
void File_FindClose();
