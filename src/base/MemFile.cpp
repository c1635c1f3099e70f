// MEM_FILE: a read-only file loaded whole, read by the text and binary file
// built-ins, the saved-game loader and the file digests. The position is not
// checked when set; every read checks it, and a position before the data
// reads as the end of the file.
#include "base/LoadSave.h"

#include "base/MemoryManager.h"

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

bool Inside(const MEM_FILE* file) { return file->position >= 0 && file->position < file->length; }

void Advance(MEM_FILE* file, int64_t count) {
    int64_t next = static_cast<int64_t>(file->position) + count;
    file->position = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Length of the decimal real at data[0..avail): sign, digits, point, digits,
// exponent (taken only when it has a digit); 0 when no digit leads it.
size_t ScanReal(const uint8_t* data, size_t avail) {
    size_t i = 0;
    if (i < avail && (data[i] == '+' || data[i] == '-')) ++i;
    size_t digits = 0;
    while (i < avail && IsDigit(data[i])) ++i, ++digits;
    if (i < avail && data[i] == '.') {
        ++i;
        while (i < avail && IsDigit(data[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < avail && (data[i] == 'e' || data[i] == 'E')) {
        size_t j = i + 1;
        if (j < avail && (data[j] == '+' || data[j] == '-')) ++j;
        if (j < avail && IsDigit(data[j])) {
            while (j < avail && IsDigit(data[j])) ++j;
            i = j;
        }
    }
    return i;
}

// Numbers are read the same whatever locale the process is in.
double ParseReal(const uint8_t* text, size_t length) {
    // Not state: the process's one handle on the C locale, made once.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char small[128];
    char* buffer = length < sizeof small ? small : static_cast<char*>(MEM_ALLOC(length + 1, false));
    memcpy(buffer, text, length);
    buffer[length] = 0;
    double value = cLocale ? strtod_l(buffer, nullptr, cLocale) : strtod(buffer, nullptr);
    if (buffer != small) MEM_FREE(buffer);
    return value;
}

}  // namespace

MEM_FILE* MemFile_Open(const char* name, const char* mode) {
    uint32_t size = 0;
    void* data = LoadSave_ReadFromGameFolder(name, &size);
    if (!data) data = LoadSave_ReadFromSaveArea(name, &size);
    if (!data) return nullptr;
    auto* file = static_cast<MEM_FILE*>(MEM_ALLOC(sizeof(MEM_FILE), true));
    file->data = static_cast<uint8_t*>(data);
    file->length = static_cast<int32_t>(size);  // whole-file loads stay below 2 GiB
    file->position = 0;
    const uint8_t* d = file->data;
    if (mode && strchr(mode, 't') && file->length > 2 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF)
        file->position = 3;
    return file;
}

void MemFile_Close(MEM_FILE* file) {
    if (!file) return;
    MEM_FREE(file->data);
    MEM_FREE(file);
}

int32_t MemFile_Tell(const MEM_FILE* file) { return file->position; }

int32_t MemFile_Seek(MEM_FILE* file, int32_t offset, int origin) {
    const int32_t previous = file->position;
    int64_t next = previous;
    if (origin == 0)
        next = offset;
    else if (origin == 1)
        next = static_cast<int64_t>(previous) + offset;
    else if (origin == 2)
        next = static_cast<int64_t>(file->length) - offset;
    if (next > INT32_MAX) next = INT32_MAX;
    if (next < INT32_MIN) next = INT32_MIN;
    file->position = static_cast<int32_t>(next);
    return previous;
}

bool MemFile_Eof(const MEM_FILE* file) { return !Inside(file); }

bool MemFile_Eoln(const MEM_FILE* file) {
    if (!Inside(file)) return true;
    uint8_t c = file->data[file->position];
    return c == 13 || c == 10;
}

int MemFile_GetChar(MEM_FILE* file) {
    int c = Inside(file) ? file->data[file->position] : -1;
    Advance(file, 1);
    return c;
}

int MemFile_ReadReal(MEM_FILE* file, double* out) {
    if (out) *out = 0;
    if (!Inside(file)) return 0;
    const uint8_t* data = file->data;
    int32_t pos = file->position;
    while (pos < file->length && IsSpace(data[pos])) ++pos;
    size_t used = ScanReal(data + pos, static_cast<size_t>(file->length - pos));
    if (used == 0) return 0;
    if (out) *out = ParseReal(data + pos, used);
    int32_t end = pos + static_cast<int32_t>(used);
    int count = end - file->position;
    file->position = end;
    return count;
}

size_t MemFile_Read(void* dest, size_t size, size_t count, MEM_FILE* file) {
    if (!dest || !file || !Inside(file)) return 0;
    size_t left = static_cast<size_t>(file->length - file->position);
    size_t want;
    if (__builtin_mul_overflow(size, count, &want) || want > left) want = left;
    memcpy(dest, file->data + file->position, want);
    Advance(file, static_cast<int64_t>(want));
    return want;
}
