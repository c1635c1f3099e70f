// The file slots. A file open for reading is a MEM_FILE. A file open for
// writing is written to a new file beside it (a replacement of the host
// layer) that its close, or the engine's stop at the game's end and on
// every fatal path, puts in its place once every byte is on disk: a write
// that fails (a full disk) leaves the old file whole, and the close says so.
// What is kept of the old file (an append, a read-and-write binary file) is
// copied into the new one first. Reads of a file open for writing read
// what has been written so far, as they would of a file written in place.
#include "data/File_Slots.h"

#include "base/Console.h"
#include "base/File.h"
#include "base/LoadSave.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "data/Data_State.h"
#include "host/os/HostOs.h"
#include "script/Code_Error.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kLineMax = 32767;

enum TextState : int32_t { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

}  // namespace

// A file being written: the new file beside its target.
struct FileWriting {
    HostOsReplacement replacement;
    bool failed = false;  // reported once; the close then keeps the old file
};

namespace {

using Writing = FileWriting;

DataFileSlots& State() { return Data_State.files; }

int Fd(const Writing* w) { return w != nullptr ? w->replacement.fd : -1; }

// The writer whose target is path, if any.
const Writing* WriterOf(const char* path) {
    if (path == nullptr || path[0] == 0) return nullptr;
    for (const FileTextSlot& f : State().text)
        if (f.state == TEXT_WRITE && f.out != nullptr && f.name != nullptr && strcmp(f.name, path) == 0) return f.out;
    for (const FileBinSlot& f : State().bin)
        if (f.inUse && f.out != nullptr && f.path != nullptr && strcmp(f.path, path) == 0) return f.out;
    return nullptr;
}

// What a writer has written so far, as LoadSave_ReadFile gives a file: a
// new block with a zero after the data; null when it cannot be read.
uint8_t* ReadWritten(const Writing* w, uint32_t* length) {
    const int fd = Fd(w);
    const int64_t at = HostOs_Seek(fd, 0, 1);
    const int64_t end = HostOs_Seek(fd, 0, 2);
    uint8_t* data = nullptr;
    if (at >= 0 && end >= 0 && uint64_t(end) <= LoadSave_kMaxWholeFile && HostOs_Seek(fd, 0, 0) == 0) {
        data = static_cast<uint8_t*>(MEM_ALLOC(size_t(end) + 1, false));
        if (HostOs_ReadAll(fd, data, size_t(end)) == size_t(end)) {
            data[end] = 0;
            *length = uint32_t(end);
        } else {
            MEM_FREE(data);
            data = nullptr;
        }
    }
    HostOs_Seek(fd, at < 0 ? 0 : at, 0);
    return data;
}

// The whole content of path: what a writer of it has written, else the
// file. A missing file is empty; false when it is there and cannot be read.
bool ReadContent(const char* path, uint8_t** data, uint32_t* length) {
    *data = nullptr;
    *length = 0;
    if (const Writing* w = WriterOf(path)) return (*data = ReadWritten(w, length)) != nullptr;
    if (LoadSave_FileKind(path, nullptr, nullptr) == HostOsFileKind::Missing) return true;
    return (*data = static_cast<uint8_t*>(LoadSave_ReadFile(path, length))) != nullptr;
}

// A new file beside target, holding the content of keep first (the target
// itself for an append; null keeps nothing). Null when it cannot be made.
Writing* BeginWriting(const char* target, const char* keep) {
    uint8_t* old = nullptr;
    uint32_t length = 0;
    if (keep != nullptr && !ReadContent(keep, &old, &length)) return nullptr;
    auto* w = new Writing;
    bool ok = LoadSave_BeginReplace(target, &w->replacement);
    if (ok && length > 0 && !HostOs_WriteAll(w->replacement.fd, old, length)) {
        HostOs_AbandonReplace(&w->replacement);
        ok = false;
    }
    MEM_FREE(old);
    if (!ok) {
        LoadSave_ReportWriteFailure(target);
        delete w;
        return nullptr;
    }
    return w;
}

// Puts the written file in the target's place, or, when a write failed,
// drops it and leaves the target as it was; either way the writer goes.
void EndWriting(Writing* w, const char* target) {
    if (w == nullptr) return;
    if (w->failed) {
        HostOs_AbandonReplace(&w->replacement);
        DebugConsole->Failure("_WriteFile: %s was not written; it keeps its old content\n", target ? target : "");
    } else if (!HostOs_CommitReplace(&w->replacement)) {
        LoadSave_ReportWriteFailure(target);
    }
    delete w;
}

MEM_FILE* MemFileOver(uint8_t* data, uint32_t length, bool text) {
    auto* file = static_cast<MEM_FILE*>(MEM_ALLOC(sizeof(MEM_FILE), true));
    file->data = data;
    file->length = static_cast<int32_t>(length);
    file->position = 0;
    if (text && length >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) file->position = 3;
    return file;
}

MEM_FILE* LoadMemFile(const char* path, bool text) {
    uint32_t length = 0;
    uint8_t* data = nullptr;
    if (const Writing* w = WriterOf(path)) data = ReadWritten(w, &length);
    else data = static_cast<uint8_t*>(LoadSave_ReadFile(path, &length));
    return data ? MemFileOver(data, length, text) : nullptr;
}

// The path a name is read from: the save area when it is there (or is
// being written there), else the game folder; "" when neither has it.
void ReadPath(const char* name, char* out, size_t capacity) {
    out[0] = 0;
    char save[kHostOsPathMax];
    LoadSave_SaveAreaPath(save, sizeof save, name);
    if (WriterOf(save) != nullptr || LoadSave_ExistsInSaveArea(name)) snprintf(out, capacity, "%s", save);
    else if (LoadSave_ExistsInGameFolder(name)) LoadSave_GameFolderPath(out, capacity, name);
}

int32_t FreeText() {
    for (int32_t i = 1; i < kFileSlotCount; ++i)
        if (State().text[i].state == TEXT_FREE) return i;
    Code_Error_Report("Cannot open another file (maximum exceeded).", false);
    return -1;
}

int32_t FreeBin() {
    for (int32_t i = 1; i < kFileSlotCount; ++i)
        if (!State().bin[i].inUse) return i;
    Code_Error_Report("Cannot open another file (maximum exceeded).", false);
    return -1;
}

void CloseText(FileTextSlot* f) {
    MemFile_Close(f->memory);
    EndWriting(f->out, f->name);
    MEM_FREE(f->name);
    *f = {};
}

void CloseBin(FileBinSlot* f) {
    MemFile_Close(f->memory);
    EndWriting(f->out, f->path);
    MEM_FREE(f->path);
    *f = {};
}

FileTextSlot* Reading(int32_t file) {
    if (file >= 1 && file < kFileSlotCount && State().text[file].state == TEXT_READ) return &State().text[file];
    Code_Error_Report("File is not opened for reading.", false);
    return nullptr;
}

FileTextSlot* WritingSlot(int32_t file) {
    if (file >= 1 && file < kFileSlotCount && State().text[file].state == TEXT_WRITE) return &State().text[file];
    Code_Error_Report("File not opened for writing.", false);
    return nullptr;
}

FileBinSlot* OpenBin(int32_t file) {
    if (file >= 1 && file < kFileSlotCount && State().bin[file].inUse) return &State().bin[file];
    Code_Error_Report("File is not opened.", false);
    return nullptr;
}

// Bytes written at once; a write the system refuses or cuts short (a full
// disk) is reported on the console once, and the file is then not put in
// its target's place.
void WriteBytes(Writing* w, const char* path, const void* bytes, size_t length) {
    if (w == nullptr || w->failed || HostOs_WriteAll(Fd(w), bytes, length)) return;
    w->failed = true;
    LoadSave_ReportWriteFailure(path);
}

void WriteText(FileTextSlot* f, const char* text) {
    if (text) WriteBytes(f->out, f->name, text, strlen(text));
}

// Bytes from the position until stop says so; the stop byte is kept when
// keepStop, consumed when consumeStop. At most limit bytes.
char* Collect(MEM_FILE* m, bool (*stop)(int c), bool keepStop, bool consumeStop, int32_t limit) {
    int32_t start = m->position;
    if (start < 0 || start > m->length) start = m->length;
    int32_t end = start;
    while (end < m->length && end - start < limit && !stop(m->data[end])) ++end;
    int32_t next = end;
    if (end < m->length && end - start < limit && stop(m->data[end])) {
        if (keepStop) ++end;
        if (keepStop || consumeStop) ++next;
    }
    m->position = next;
    return String_DuplicateN(reinterpret_cast<const char*>(m->data + start), static_cast<uint32_t>(end - start));
}

bool IsLineBreak(int c) { return c == '\r' || c == '\n'; }
bool IsLineFeed(int c) { return c == '\n'; }

int32_t OpenTextForWriting(const char* name, bool append) {
    if (!name) return -1;
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    if (!path[0]) return -1;
    const int32_t slot = FreeText();
    if (slot < 0) return -1;
    if (!append) DebugConsole->Output("Output file is %s\n", path);
    Writing* out = BeginWriting(path, append ? path : nullptr);
    if (out == nullptr) return -1;
    State().text[slot] = {TEXT_WRITE, String_Duplicate(path), nullptr, out};
    return slot;
}

}  // namespace

bool File_BeingWritten(const char* name) {
    if (name == nullptr) return false;
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    return WriterOf(path) != nullptr;
}

// ---- text files ------------------------------------------------------------------------

int32_t FileText_OpenRead(const char* name) {
    if (!name) {
        OutputConsole->Failure("ERROR!!! :: wrong type for filename\n");
        return -1;
    }
    char path[kHostOsPathMax];
    ReadPath(name, path, sizeof path);
    if (!path[0]) {
        OutputConsole->Failure("ERROR!!! :: Failed to open file: %s\n", name);
        return -1;
    }
    const int32_t slot = FreeText();
    if (slot < 0) return -1;
    MEM_FILE* m = LoadMemFile(path, true);
    if (!m) {
        OutputConsole->Failure("ERROR!!! :: Failed to open file: %s\n", path);
        return -1;
    }
    State().text[slot] = {TEXT_READ, String_Duplicate(path), m};
    return slot;
}

int32_t FileText_OpenWrite(const char* name) { return OpenTextForWriting(name, false); }
int32_t FileText_OpenAppend(const char* name) { return OpenTextForWriting(name, true); }

int32_t FileText_OpenFromString(const char* text) {
    if (!text) {
        OutputConsole->Failure("ERROR!!! :: wrong type for filename\n");
        return -1;
    }
    const int32_t slot = FreeText();
    if (slot < 0) return -1;
    const uint32_t length = static_cast<uint32_t>(strlen(text));
    auto* copy = reinterpret_cast<uint8_t*>(String_DuplicateN(text, length));
    State().text[slot] = {TEXT_READ, String_Duplicate(text), MemFileOver(copy, length, false)};
    return slot;
}

void FileText_Close(int32_t file) {
    if (file < 1 || file >= kFileSlotCount) {
        Code_Error_Report("Trying to close unexisting text file.", false);
        return;
    }
    CloseText(&State().text[file]);
}

int32_t FileText_Eof(int32_t file) {
    FileTextSlot* f = Reading(file);
    return f ? (MemFile_Eof(f->memory) ? 1 : 0) : -1;
}

int32_t FileText_Eoln(int32_t file) {
    FileTextSlot* f = Reading(file);
    return f ? (MemFile_Eoln(f->memory) ? 1 : 0) : -1;
}

char* FileText_ReadString(int32_t file) {
    FileTextSlot* f = Reading(file);
    if (!f) return nullptr;
    // What a read past the end has always given.
    if (MemFile_Eof(f->memory)) return String_Duplicate("\xFF");
    return Collect(f->memory, IsLineBreak, false, false, INT32_MAX);
}

char* FileText_ReadLine(int32_t file) {
    FileTextSlot* f = Reading(file);
    if (!f) return nullptr;
    char* line = Collect(f->memory, IsLineFeed, true, true, kLineMax);
    // Up to its first NUL byte.
    char* cut = String_Duplicate(line);
    MEM_FREE(line);
    return cut;
}

double FileText_ReadReal(int32_t file) {
    FileTextSlot* f = Reading(file);
    double value = 0;
    if (f) MemFile_ReadReal(f->memory, &value);
    return value;
}

void FileText_Write(int32_t file, const char* text) {
    if (FileTextSlot* f = WritingSlot(file)) WriteText(f, text);
}

void FileText_WriteReal(int32_t file, double value) {
    FileTextSlot* f = WritingSlot(file);
    if (!f) return;
    char text[64];
    snprintf(text, sizeof text, "%g ", value);
    WriteText(f, text);
}

// ---- binary files -----------------------------------------------------------------------

int32_t FileBin_Open(const char* name, int32_t mode) {
    if (!name) return -1;
    char readPath[kHostOsPathMax];
    ReadPath(name, readPath, sizeof readPath);
    char savePath[kHostOsPathMax];
    LoadSave_SaveAreaPath(savePath, sizeof savePath, name);
    const int32_t slot = FreeBin();
    if (slot < 0) return -1;
    FileBinSlot f = {true, nullptr, mode == 0 || mode == 1 ? mode : 2};
    if (f.mode == 0) {
        f.memory = readPath[0] ? LoadMemFile(readPath, false) : nullptr;
        f.path = String_Duplicate(readPath);
    } else if (savePath[0]) {
        // Writes land in the save area; to be read as well, the file starts
        // as the one read (the game folder's when the save area has none).
        f.out = BeginWriting(savePath, f.mode == 2 && readPath[0] ? readPath : nullptr);
        if (f.out != nullptr) HostOs_Seek(Fd(f.out), 0, 0);
        f.path = String_Duplicate(savePath);
    }
    if (!f.memory && !f.out) {
        OutputConsole->Failure("Error opening binary file %s\n", name);
        MEM_FREE(f.path);
        return -1;
    }
    State().bin[slot] = f;
    return slot;
}

void FileBin_Rewrite(int32_t file) {
    if (file < 1 || file >= kFileSlotCount || !State().bin[file].inUse) {
        Code_Error_Report("Trying to rewrite unopened file.", false);
        return;
    }
    FileBinSlot& f = State().bin[file];
    MemFile_Close(f.memory);
    f.memory = nullptr;
    // What was written goes: the file starts again, empty, beside the target.
    if (f.out != nullptr) {
        HostOs_AbandonReplace(&f.out->replacement);
        delete f.out;
        f.out = nullptr;
    }
    // A file read from the game folder is rewritten in the save area.
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, f.path);
    if (!path[0]) snprintf(path, sizeof path, "%s", f.path);
    MEM_FREE(f.path);
    f.path = String_Duplicate(path);
    f.out = BeginWriting(path, nullptr);
    f.mode = 1;
}

void FileBin_Close(int32_t file) {
    if (file < 1 || file >= kFileSlotCount || !State().bin[file].inUse) {
        Code_Error_Report("Trying to close unopened file.", false);
        return;
    }
    CloseBin(&State().bin[file]);
}

void FileBin_Seek(int32_t file, int32_t position) {
    FileBinSlot* f = OpenBin(file);
    if (!f) return;
    if (f->memory) MemFile_Seek(f->memory, position, 0);
    else if (f->out) HostOs_Seek(Fd(f->out), position < 0 ? 0 : position, 0);
}

int32_t FileBin_Size(int32_t file) {
    FileBinSlot* f = OpenBin(file);
    if (!f) return 0;
    if (f->memory) return f->memory->length;
    if (!f->out) return 0;
    const int fd = Fd(f->out);
    const int64_t at = HostOs_Seek(fd, 0, 1);
    const int64_t size = HostOs_Seek(fd, 0, 2);
    HostOs_Seek(fd, at < 0 ? 0 : at, 0);
    return size < 0 || size > INT32_MAX ? 0 : static_cast<int32_t>(size);
}

int32_t FileBin_Position(int32_t file) {
    FileBinSlot* f = OpenBin(file);
    if (!f) return 0;
    if (f->memory) return MemFile_Tell(f->memory);
    const int64_t at = f->out ? HostOs_Seek(Fd(f->out), 0, 1) : 0;
    return at < 0 || at > INT32_MAX ? 0 : static_cast<int32_t>(at);
}

int32_t FileBin_ReadByte(int32_t file) {
    FileBinSlot* f = OpenBin(file);
    if (!f) return 0;
    int c = -1;
    if (f->memory) {
        c = MemFile_GetChar(f->memory);
    } else if (f->mode == 2 && f->out) {
        uint8_t byte;
        if (HostOs_ReadAll(Fd(f->out), &byte, 1) == 1) c = byte;
    }
    if (c < 0) {
        Code_Error_Report("Error reading byte.", false);
        return 0;
    }
    return c;
}

void FileBin_WriteByte(int32_t file, int32_t value) {
    FileBinSlot* f = OpenBin(file);
    if (!f || f->mode == 0 || !f->out) return;
    const auto byte = static_cast<uint8_t>(value);
    WriteBytes(f->out, f->path, &byte, 1);
}

// ---- the legacy file ------------------------------------------------------------------

void FileLegacy_OpenRead(const char* name) {
    FileLegacy_Close();
    if (!name) return;
    char path[kHostOsPathMax];
    ReadPath(name, path, sizeof path);
    if (!path[0] || (WriterOf(path) == nullptr && !File_Exists(path))) return;
    if (MEM_FILE* m = LoadMemFile(path, false)) State().text[0] = {TEXT_READ, String_Duplicate(path), m};
}

void FileLegacy_OpenWrite(const char* name, bool append) {
    FileLegacy_Close();
    if (!name) return;
    char path[kHostOsPathMax];
    LoadSave_SaveAreaPath(path, sizeof path, name);
    Writing* out = path[0] ? BeginWriting(path, append ? path : nullptr) : nullptr;
    if (out != nullptr) State().text[0] = {TEXT_WRITE, String_Duplicate(path), nullptr, out};
}

void FileLegacy_Close() { CloseText(&State().text[0]); }

int32_t FileLegacy_Eof() {
    if (State().text[0].state != TEXT_READ) {
        Code_Error_Report("File is not opened for reading.", false);
        return 0;
    }
    return MemFile_Eof(State().text[0].memory) ? 1 : 0;
}

char* FileLegacy_ReadString() {
    if (State().text[0].state != TEXT_READ) {
        Code_Error_Report("File not opened for reading.", false);
        return nullptr;
    }
    return Collect(State().text[0].memory, IsLineBreak, false, true, kLineMax);
}

char* FileLegacy_ReadLine() {
    if (State().text[0].state != TEXT_READ) {
        Code_Error_Report("File not opened for reading.", false);
        return nullptr;
    }
    return Collect(State().text[0].memory, IsLineFeed, true, true, kLineMax);
}

double FileLegacy_ReadReal() {
    double value = 0;
    if (State().text[0].state != TEXT_READ) Code_Error_Report("File not opened for reading.", false);
    else MemFile_ReadReal(State().text[0].memory, &value);
    return value;
}

void FileLegacy_Write(const char* text) {
    if (State().text[0].state != TEXT_WRITE) Code_Error_Report("File not opened for writing.", false);
    else WriteText(&State().text[0], text);
}

void FileLegacy_WriteReal(double value) {
    char text[400];
    snprintf(text, sizeof text, "%10.4f", value);
    FileLegacy_Write(text);
}

void File_AbandonWriting() {
    for (FileTextSlot& f : State().text)
        if (f.out != nullptr) f.out->failed = true;
    for (FileBinSlot& f : State().bin)
        if (f.out != nullptr) f.out->failed = true;
}

void File_CloseAll() {
    for (FileTextSlot& f : State().text) CloseText(&f);
    for (FileBinSlot& f : State().bin) CloseBin(&f);
}
