// File-system, file name, parameter and execution built-ins. Every file they
// write, move, create or delete lies in the save area; names are looked up
// in the save area first, then in the game folder.
#include "bindings/data/Function_File.h"

#include "base/CommandArgs.h"
#include "base/Console.h"
#include "base/File.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "data/File_Find.h"
#include "data/File_Slots.h"
#include "extensions/DLL.h"
#include "host/os/HostOs.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"

#include <cstring>

namespace {

// Answers script calls that find, test, copy and delete files, cut up file names and start
// programs, and adds its handlers to the built-in list in table order. Text turns an argument into
// a C string: null for a value that is not a string, "" for a string without text, so the null
// tests in the handlers are their type checks. SavePath and ExistingPath then build the full path
// in a local buffer, where an empty first byte means there is no path. Text results leave through
// GiveText, which hands over an owned block, or GiveCopy, which duplicates first.
const char* Text(const CValue& v) { return v.Kind() == VALUE_STRING ? (v.text ? v.text : "") : nullptr; }

// A null block becomes a fresh "", so the script gets a string with text in either case. The
// result takes the block over; the caller must not free it.
void GiveText(CValue* result, char* owned) { CValue::TakeText(result, owned ? owned : String_Duplicate("")); }
// For borrowed text, such as a search result or a command-line argument, which the result must not
// own.
void GiveCopy(CValue* result, const char* text) { CValue::TakeText(result, String_Duplicate(text ? text : "")); }

void SavePath(const char* name, char* out, size_t capacity) {
    // Emptied first, so a null name still leaves a readable "" for the caller to test.
    out[0] = 0;
    if (name) LoadSave_SaveAreaPath(out, capacity, name);
}

// The save-area path when the name is there, else the game-folder path when
// it is there; "" otherwise.
void ExistingPath(const char* name, char* out, size_t capacity) {
    out[0] = 0;
    if (!name) return;
    if (LoadSave_ExistsInSaveArea(name)) LoadSave_SaveAreaPath(out, capacity, name);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(out, capacity, name);
}

QM_BUILTIN(F_FileFindFirst) {
    const char* mask = Text(args[0]);
    // A mask that is not a string starts no search and gives "".
    GiveCopy(result, mask ? File_FindFirst(mask, BuiltinArgs::Trunc(args, 1)) : nullptr);
}
// Takes no handle: the search begun by file_find_first is kept behind the File_Find functions,
// which is also why registration closes it first.
QM_BUILTIN(F_FileFindNext) { GiveCopy(result, File_FindNext()); }
QM_BUILTIN(F_FileFindClose) { File_FindClose(); }

QM_BUILTIN(F_FileExists) {
    const char* name = Text(args[0]);
    // The third test lets a name count as existing when neither folder has it but
    // File_BeingWritten reports it.
    CValue::SetReal(result, name && (LoadSave_ExistsInSaveArea(name) || LoadSave_ExistsInGameFolder(name) ||
                                     File_BeingWritten(name))
                                ? 1
                                : 0);
}

QM_BUILTIN(F_FileDelete) {
    const char* name = Text(args[0]);
    // Only the save area is asked, so a name found just in the game folder is left alone.
    if (!name || !LoadSave_ExistsInSaveArea(name)) return;
    char path[kHostOsPathMax];
    SavePath(name, path, sizeof path);
    LoadSave_DeleteFile(path);
}

QM_BUILTIN(F_FileRename) {
    const char* from = Text(args[0]);
    const char* to = Text(args[1]);
    // The source must be in the save area; a game-folder file cannot be renamed, and the call then
    // ends quietly.
    if (!from || !to || !LoadSave_ExistsInSaveArea(from)) return;
    char a[kHostOsPathMax];
    char b[kHostOsPathMax];
    SavePath(from, a, sizeof a);
    SavePath(to, b, sizeof b);
    // Either path can come back empty, and then nothing is renamed.
    if (a[0] && b[0]) LoadSave_RenameFile(a, b);
}

QM_BUILTIN(F_FileCopy) {
    // Failure is stored first, so an early return leaves -1; only a finished write changes it to
    // 0.
    CValue::SetReal(result, -1);
    const char* from = Text(args[0]);
    const char* to = Text(args[1]);
    if (!from || !to) return;
    char source[kHostOsPathMax];
    char dest[kHostOsPathMax];
    ExistingPath(from, source, sizeof source);
    SavePath(to, dest, sizeof dest);
    uint32_t length = 0;
    // The whole file is read into one block that this handler owns. An empty source path skips the
    // read and ends in the same failure message.
    void* bytes = source[0] ? LoadSave_ReadFile(source, &length) : nullptr;
    if (!bytes) {
        OutputConsole->Failure("Unable to open source file %s\n", from);
        return;
    }
    // The copy replaces the destination whole or not at all.
    if (dest[0] && LoadSave_WriteFileRaw(dest, bytes, length)) CValue::SetReal(result, 0);
    // Runs whether or not the write worked; the failed read has already returned with nothing to
    // free.
    MEM_FREE(bytes);
}

QM_BUILTIN(F_DirectoryExists) {
    const char* name = Text(args[0]);
    if (!name) return;
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    // A plain file of that name in the save area does not count, and the search goes on to the
    // game folder.
    bool found = path[0] && LoadSave_FileKind(path, nullptr, nullptr) == HostOsFileKind::Directory;
    if (!found) {
        LoadSave_GameFolderPath(path, sizeof path, name);
        found = path[0] && LoadSave_FileKind(path, nullptr, nullptr) == HostOsFileKind::Directory;
    }
    CValue::SetReal(result, found ? 1 : 0);
}

QM_BUILTIN(F_DirectoryCreate) {
    char path[kHostOsPathMax];
    // An argument that is not a string reaches SavePath as null and comes back as "", so no folder
    // is made.
    SavePath(Text(args[0]), path, sizeof path);
    if (path[0]) LoadSave_CreateFolder(path);
}

// Folders have attributes too: the save area's entry of either kind first.
QM_BUILTIN(F_FileAttributes) {
    const char* name = Text(args[0]);
    if (!name) return;
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    int32_t bits = File_AttributesOf(path);
    // Zero bits are taken as no entry here, which sends the lookup on to the game folder.
    if (bits == 0) {
        LoadSave_GameFolderPath(path, sizeof path, name);
        bits = File_AttributesOf(path);
    }
    CValue::SetReal(result, bits & kFileAttributeMask);
}

QM_BUILTIN(F_FilenameName) { GiveText(result, File_GetName(Text(args[0]))); }
QM_BUILTIN(F_FilenamePath) { GiveText(result, File_GetPath(Text(args[0]))); }
QM_BUILTIN(F_FilenameDir) { GiveText(result, File_StripSlash(File_GetPath(Text(args[0])))); }
QM_BUILTIN(F_FilenameDrive) { GiveText(result, File_GetDrive(Text(args[0]))); }
QM_BUILTIN(F_FilenameExt) { GiveText(result, File_GetExt(Text(args[0]))); }

QM_BUILTIN(F_FilenameChangeExt) {
    const char* name = Text(args[0]);
    const char* ext = Text(args[1]);
    if (!name || !ext) {
        GiveCopy(result, "");
        return;
    }
    // The last dot marks the old extension. It is dropped along with what follows, so "save.dat"
    // with ".txt" keeps 4 bytes and gives "save.txt".
    const char* dot = strrchr(name, '.');
    const size_t keep = dot ? static_cast<size_t>(dot - name) : strlen(name);
    const size_t extLength = strlen(ext);
    const size_t total = keep + (dot ? 0 : 1) + extLength;
    char* out = static_cast<char*>(MEM_ALLOC(total + 1, false));
    memcpy(out, name, keep);
    size_t at = keep;
    // A name without a dot gets one: "save" with "txt" needs 4 + 1 + 3 = 8 bytes and gives
    // "save.txt".
    if (!dot) out[at++] = '.';
    // The extra byte copied is the terminator of ext, which closes the new string.
    memcpy(out + at, ext, extLength + 1);
    CValue::TakeText(result, out);
}

// The working folder a started program gets: ours.
bool Execute(const char* program, const char* arguments, bool shell, bool wait) {
    char* folder = File_GetCurrentDirectory();
    // Only the program branch passes wait on; a shell start has no such choice.
    const bool ok = shell ? DLL_ExecuteShell(program, arguments, folder)
                          : DLL_ExecuteProgram(program, arguments, folder, wait);
    MEM_FREE(folder);
    if (!ok) OutputConsole->Failure("Cannot execute %s\n", program ? program : "");
    return ok;
}

QM_BUILTIN(F_ExecuteProgram) {
    // The script's wait flag is true from 0.5 up. The table row carries BUILTIN_WAITS for this
    // handler.
    const bool ok = Execute(Text(args[0]), Text(args[1]), false, args[2].real >= 0.5);
    CValue::SetReal(result, ok ? 0 : -1);
}

QM_BUILTIN(F_ExecuteShell) { CValue::SetReal(result, Execute(Text(args[0]), Text(args[1]), true, false) ? 0 : -1); }

QM_BUILTIN(F_ParameterCount) { CValue::SetReal(result, CommandArgs_ProgramCount()); }
QM_BUILTIN(F_ParameterString) { GiveCopy(result, CommandArgs_Program(BuiltinArgs::Round(args, 0))); }

QM_BUILTIN(F_EnvironmentGetVariable) {
    const char* name = Text(args[0]);
    // A null from the lookup becomes "", so a script cannot tell it from a variable that is set
    // but empty.
    GiveCopy(result, name ? HostOs_GetEnv(name) : nullptr);
}

// Ids follow this order; compiled games name built-ins by id.
const BuiltinEntry kBuiltins[] = {
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"execute_program", F_ExecuteProgram, 3, BUILTIN_WAITS},
    {"execute_shell", F_ExecuteShell, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

}  // namespace

void Function_FileSystem_Init() {
    File_FindClose();
    // Whole entries are passed, so a row's flags reach the registry along with its name, handler
    // and count.
    for (const BuiltinEntry& b : kBuiltins) Code_Function_Add(b);
}
