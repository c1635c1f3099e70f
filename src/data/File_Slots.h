// The numbered files of scripts: 31 text files (numbers 1 to 31), 31 binary
// files and the one legacy text file without a number. Files opened for
// reading are held whole in memory; files opened for writing are written
// to a new file beside their target that takes its place when they are
// closed (the engine's stop closes them all), so a write that fails leaves
// the old file. Names are mapped as every script name is: reads look in
// the save area first, then the game folder; writes go to the save area.
// Errors are reported here, as the built-ins report them.
#pragma once

#include <cstdint>

constexpr int32_t kFileSlotCount = 32;  // numbers 1 .. 31 are handed out

struct MEM_FILE;
struct FileWriting;  // a file being written: the new file beside its target

// A slot of the data layer's record (data/Data_State.h).
struct FileTextSlot {
    int32_t state = 0;  // free, open for reading or open for writing
    char* name = nullptr;
    MEM_FILE* memory = nullptr;
    FileWriting* out = nullptr;
    bool operator==(const FileTextSlot&) const = default;
};

struct FileBinSlot {
    bool inUse = false;
    char* path = nullptr;
    int32_t mode = 0;
    MEM_FILE* memory = nullptr;
    FileWriting* out = nullptr;
    bool operator==(const FileBinSlot&) const = default;
};

// Text files. Each open gives the file number, or -1.
int32_t FileText_OpenRead(const char* name);
int32_t FileText_OpenWrite(const char* name);
int32_t FileText_OpenAppend(const char* name);
int32_t FileText_OpenFromString(const char* text);
void FileText_Close(int32_t file);
// -1 after the report when the file is not open for reading.
int32_t FileText_Eof(int32_t file);
int32_t FileText_Eoln(int32_t file);
// New tracked texts (null after a report).
char* FileText_ReadString(int32_t file);
char* FileText_ReadLine(int32_t file);
double FileText_ReadReal(int32_t file);
void FileText_Write(int32_t file, const char* text);
void FileText_WriteReal(int32_t file, double value);

// Binary files: mode 0 read, 1 write, anything else read and write.
int32_t FileBin_Open(const char* name, int32_t mode);
void FileBin_Rewrite(int32_t file);
void FileBin_Close(int32_t file);
void FileBin_Seek(int32_t file, int32_t position);
int32_t FileBin_Size(int32_t file);
int32_t FileBin_Position(int32_t file);
int32_t FileBin_ReadByte(int32_t file);
void FileBin_WriteByte(int32_t file, int32_t value);

// The legacy file: every open closes the one open first.
void FileLegacy_OpenRead(const char* name);
void FileLegacy_OpenWrite(const char* name, bool append);
void FileLegacy_Close();
int32_t FileLegacy_Eof();
char* FileLegacy_ReadString();
char* FileLegacy_ReadLine();
double FileLegacy_ReadReal();
void FileLegacy_Write(const char* text);
void FileLegacy_WriteReal(double value);

// Program end (and the start of a run): every file closed, what was
// written put in place.
void File_CloseAll();
// The program is ended at once (a second request to end it): every file
// still open for writing is dropped when closed, its target keeping its old
// content, as after a failed write; the script never finished it.
void File_AbandonWriting();
// Whether a file of that name is open for writing (it exists for the game
// from its open on, though its target may not yet).
bool File_BeingWritten(const char* name);
