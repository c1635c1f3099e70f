// File-name mapping and whole-file access. No script file access reaches the
// disk by the script's name: every name is mapped either into the game folder
// (reading game-supplied files) or into the save area (everything written).
#pragma once

#include "host/os/HostOs.h"

#include <cstddef>
#include <cstdint>

// Fill dest (capacity bytes) with the mapped full path, or "" when the name
// is refused (escapes the roots and was not chosen in a file dialog, or the
// result does not fit: paths are never cut).
void LoadSave_GameFolderPath(char* dest, size_t capacity, const char* name);
void LoadSave_SaveAreaPath(char* dest, size_t capacity, const char* name);

// Whole file as a new tracked block (at least 1 byte, zero after the data);
// null when the path is not a readable regular file.
void* LoadSave_ReadFile(const char* path, uint32_t* sizeOut);
void* LoadSave_ReadFromGameFolder(const char* name, uint32_t* sizeOut);
// Looks at a file of the game folder before it is read whole: its kind, its
// size (at most LoadSave_kMaxWholeFile) and its first headBytes bytes (fewer
// when the file is shorter; the rest of head is zeroed). Null when it may be
// read, else the reason ("is a folder", ...).
constexpr uint64_t LoadSave_kMaxWholeFile = 0x7FFFFFFEu;
const char* LoadSave_PeekGameFolderFile(const char* name, void* head, size_t headBytes, uint64_t* sizeOut);
void* LoadSave_ReadFromSaveArea(const char* name, uint32_t* sizeOut);
// For native libraries and programs: the real path (every link resolved) of
// the game-folder file a name maps to, when it lies in the game folder and
// nothing the game can write leads to it: not in the save area (wherever
// that lies), the temporary folder or a file chosen in a save dialog. ""
// otherwise. Loading the real path loads what was checked.
void LoadSave_TrustedGameFile(const char* name, char* out, size_t capacity);
// Writes into the save area (LoadSave_WriteFileRaw of the mapped path).
bool LoadSave_WriteToSaveArea(const char* name, const void* data, uint32_t length);
bool LoadSave_ExistsInGameFolder(const char* name);
bool LoadSave_ExistsInSaveArea(const char* name);
void LoadSave_ReadOptions();

// Operations on a full path that a mapping gave. A path inside the save
// area is opened from the area's root without following any link (a link
// planted there, at the file or at a folder on the way, makes the operation
// fail), and the writers create the folders on the way, the area's root
// included; any other path (the game folder, a file chosen in a dialog) is
// used as it is, its folders created the same way by the writers.
//
// `_WriteFile`: the whole file replaced (see HostOs_ReplaceFile); a failure
// is reported on the debug console with the path and the system's reason.
bool LoadSave_WriteFileRaw(const char* path, const void* data, uint32_t length);
// The debug console's line for a write that failed (the reason from errno).
void LoadSave_ReportWriteFailure(const char* path);
enum class LoadSaveOpen {
    Read,       // a regular file, for reading
    Write,      // made or emptied, for writing
    Append,     // made when missing, writes at the end
    ReadWrite,  // made when missing
    Rewrite,    // read and write, emptied first
};
// A descriptor of the host layer, -1 on failure.
int LoadSave_OpenFile(const char* path, LoadSaveOpen how);
bool LoadSave_BeginReplace(const char* path, HostOsReplacement* out);
bool LoadSave_DeleteFile(const char* path);
// Both paths in the save area or both outside it.
bool LoadSave_RenameFile(const char* from, const char* to);
// The folder with its missing parents; true when it exists afterwards.
bool LoadSave_CreateFolder(const char* path);
// What the path names (a link in the save area: Other), its size for a
// regular file, and whether it may be written.
HostOsFileKind LoadSave_FileKind(const char* path, uint64_t* sizeOut, bool* writable);
// Calls visit with the name of every entry of the folder.
bool LoadSave_ListFolder(const char* path, void (*visit)(const char* name, void* context), void* context);
// Start-up: the temporary files that writes of runs no longer running left
// in the save area are removed.
void LoadSave_RemoveStaleFiles();

// Files the user chose in an open / save dialog: those exact paths map even
// outside the roots (reading for open, writing for save), until the base
// stops.
void LoadSave_AddOpenDialogFile(const char* path);
void LoadSave_AddSaveDialogFile(const char* path);

// The working directory shown to scripts (the game file's folder without a
// trailing separator); null while unknown.
void LoadSave_SetWorkingDirectory(const char* path);
const char* LoadSave_GetWorkingDirectory();

// MEM_FILE: a read-only file held whole in memory.
struct MEM_FILE {
    uint8_t* data;
    int32_t length;
    int32_t position;
};

// Game folder first, then save area; a mode containing 't' skips a UTF-8 BOM.
MEM_FILE* MemFile_Open(const char* name, const char* mode);
void MemFile_Close(MEM_FILE* file);
int32_t MemFile_Tell(const MEM_FILE* file);
int32_t MemFile_Seek(MEM_FILE* file, int32_t offset, int origin);
bool MemFile_Eof(const MEM_FILE* file);
bool MemFile_Eoln(const MEM_FILE* file);
// The byte (0..255) at the position, or -1 at or past the end; advances in
// both cases.
int MemFile_GetChar(MEM_FILE* file);
// Skips white space and reads a decimal real; returns the bytes consumed
// (white space included), 0 and nothing moved when no number follows.
int MemFile_ReadReal(MEM_FILE* file, double* out);
size_t MemFile_Read(void* dest, size_t size, size_t count, MEM_FILE* file);
