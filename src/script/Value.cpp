// Script values and arrays. Buffers are reached only through IBuffer's
// virtual operations, so this library needs none of the buffer code to link.
#include "script/Value.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "script/IBuffer.h"
#include "script/Script_State.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#define VALUE_ALLOC(size, clear) MemoryManager::Alloc((size), "Code_Main", __LINE__, (clear))
#define VALUE_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), "Code_Main", __LINE__)
#define VALUE_GROW(p, size) MemoryManager::Grow((p), (size), "Code_Main", __LINE__)


namespace {

// Arrays only nest through values copied into elements; a limit keeps the
// recursive walks off the end of the stack whatever a saved file holds.
constexpr int kMaxNesting = 256;

// Room for at least needed slots: twice what there was, so filling an array
// element by element copies each element about once. The room is not
// cleared: a row or element is zeroed as the length reaches it (clearing
// the room at each doubling cost a whole array's writes again).
int32_t GrownCapacity(int32_t capacity, int32_t needed) {
    if (capacity == 0) return needed;  // most arrays never grow past their first size
    const int64_t grown = int64_t{capacity} * 2 + 4;
    return grown > needed ? static_cast<int32_t>(grown) : needed;
}

// A row growing past its first size is most often being filled to the
// length of the row before it (a 2-D array built row by row): once it needs
// a quarter of that length it takes all of it where doubling would take
// less, so the row stops copying itself and has no room over. The quarter
// bounds what a ragged array's short rows may hold unused; rows growing side
// by side (filled column by column) keep doubling.
int32_t GrownRowCapacity(int32_t capacity, int32_t needed, int32_t previousLength) {
    // No column reaches the row stride: room past it is never used.
    const int32_t grown = std::min(GrownCapacity(capacity, needed), std::max(needed, kArrayRowStride));
    if (capacity > 0 && previousLength > grown && previousLength / 4 <= needed) return previousLength;
    return grown;
}

// The text a null string travels as.
constexpr char kNullText[] = "\x04";

void Array_Free(CValueArray* array) {
    for (int32_t r = 0; r < array->rowCount; ++r) {
        CValueRow& row = array->rows[r];
        // Most elements are reals, which hold nothing to release; an array
        // known to hold nothing else is not read at all (a large one read
        // end to end only to be dropped cost a pass over memory).
        for (int32_t c = 0; !array->onlyReals && c < row.length; ++c)
            if (row.elements[c].Kind() != VALUE_REAL) CValue::Free(&row.elements[c]);
        MEM_FREE(row.elements);
    }
    MEM_FREE(array->rows);
    MEM_FREE(array);
}

void SetArrayError(int32_t row, int32_t column, const CValueArray* array) {
    Script_State.run.arrayError.failed = true;
    Script_State.run.arrayError.row = row;
    Script_State.run.arrayError.column = column;
    Script_State.run.arrayError.rowCount = array ? array->rowCount : 0;
    Script_State.run.arrayError.rowLength = (array && row >= 0 && row < array->rowCount) ? array->rows[row].length : -1;
}

}  // namespace

// ---- life of values ----------------------------------------------------------

CValueArray* CValueArray::New() {
    auto* array = static_cast<CValueArray*>(VALUE_ALLOC(sizeof(CValueArray), true));
    array->refCount = 1;
    return array;
}

CValueArray* CValueArray::Clone(CValueArray* array) {
    CValueArray* clone = New();
    clone->onlyReals = array->onlyReals;
    if (array->rowCount > 0) {
        clone->rows = static_cast<CValueRow*>(VALUE_ALLOC(sizeof(CValueRow) * array->rowCount, true));
        clone->rowCount = clone->rowCapacity = array->rowCount;
    }
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const CValueRow& from = array->rows[r];
        CValueRow& to = clone->rows[r];
        if (from.length <= 0) continue;
        to.elements = static_cast<CValue*>(VALUE_ALLOC(sizeof(CValue) * from.length, true));
        to.length = to.capacity = from.length;
        for (int32_t c = 0; c < from.length; ++c) CValue::Copy(&to.elements[c], &from.elements[c]);
    }
    --array->refCount;
    return clone;
}

void CValue::Free(CValue* value) {
    switch (value->Kind()) {
        case VALUE_STRING:
            MEM_FREE(value->text);
            value->text = nullptr;
            break;
        case VALUE_ARRAY:
            if (value->array && --value->array->refCount <= 0) Array_Free(value->array);
            value->pointer = nullptr;
            value->kind = VALUE_REAL;
            break;
        default:
            break;
    }
}

void CValue::Copy(CValue* dst, const CValue* src) {
    if (dst == src) return;
    // Only a block dst holds as its own text may take the new text; whatever
    // else its pointer names (an array, nothing) is never written into.
    char* oldText = dst->Kind() == VALUE_STRING ? dst->text : nullptr;
    dst->kind = src->kind;
    switch (src->Kind()) {
        case VALUE_REAL:
            dst->real = src->real;
            dst->pointer = nullptr;
            break;
        case VALUE_STRING: {
            dst->real = 0.0;
            if (!src->text) {
                if (MemoryManager::IsTracked(oldText)) MEM_FREE(oldText);
                dst->text = nullptr;
                break;
            }
            const size_t n = strlen(src->text) + 1;
            char* block = nullptr;
            if (MemoryManager::IsTracked(oldText)) {
                if (MemoryManager::GetSize(oldText) >= n) block = oldText;
                else MEM_FREE(oldText);
            }
            if (!block) block = static_cast<char*>(VALUE_ALLOC(n, false));
            memmove(block, src->text, n);  // a text wrongly shared by both values
            dst->text = block;
            break;
        }
        case VALUE_ARRAY:
            dst->array = src->array;
            if (dst->array) ++dst->array->refCount;
            break;
        default:
            break;
    }
}

void CValue::TakeText(CValue* value, char* ownedText) {
    Free(value);
    value->kind = VALUE_STRING;
    value->text = ownedText;
    value->real = 0.0;
}

// ---- elements ------------------------------------------------------------------

bool CValue::GetElement(CValue* dst, const CValue* src, int32_t index) {
    if (src->Kind() != VALUE_ARRAY || index == -1) {
        Copy(dst, src);
        return true;
    }
    const int32_t row = index / kArrayRowStride;
    const int32_t column = index % kArrayRowStride;
    const CValueArray* array = src->array;
    if (array && row >= 0 && row < array->rowCount && column >= 0 && column < array->rows[row].length) {
        Copy(dst, &array->rows[row].elements[column]);
        return true;
    }
    SetArrayError(row, column, array);
    dst->kind = VALUE_REAL;
    dst->pointer = nullptr;
    dst->real = 0.0;
    return false;
}

bool CValue::SetElement(CValue* value, const CValue* src, int32_t index) {
    // A snapshot first: src may be value itself or one of its elements, which
    // the release, clone or growth below would pull from under it. It also
    // means a[i] = a stores a copy, never a cycle.
    CValue item = {};
    // A real (the tree interpreter's every element write) without the call.
    if (src->Kind() == VALUE_REAL) {
        item.kind = src->kind;
        item.real = src->real;
    } else {
        Copy(&item, src);
    }
    if (index == -1) {
        Free(value);
        *value = item;
        return true;
    }
    if (value->Kind() != VALUE_ARRAY || !value->array) {
        Free(value);
        value->kind = VALUE_ARRAY;
        value->array = CValueArray::New();
        value->array->onlyReals = true;
    } else if (value->array->refCount != 1) {
        value->array = CValueArray::Clone(value->array);
    }
    CValueArray* array = value->array;
    const int32_t row = index / kArrayRowStride;
    const int32_t column = index % kArrayRowStride;
    if (row >= array->rowCount) {
        if (row >= array->rowCapacity) {
            const int32_t capacity = GrownCapacity(array->rowCapacity, row + 1);
            array->rows = static_cast<CValueRow*>(VALUE_GROW(array->rows, sizeof(CValueRow) * size_t(capacity)));
            array->rowCapacity = capacity;
        }
        memset(static_cast<void*>(&array->rows[array->rowCount]), 0, sizeof(CValueRow) * size_t(row + 1 - array->rowCount));
        array->rowCount = row + 1;
    }
    if (row >= 0 && column >= array->rows[row].length) {
        CValueRow& r = array->rows[row];
        if (column >= r.capacity) {
            const int32_t previous = row > 0 ? array->rows[row - 1].length : 0;
            const int32_t capacity = GrownRowCapacity(r.capacity, column + 1, previous);
            r.elements = static_cast<CValue*>(VALUE_GROW(r.elements, sizeof(CValue) * size_t(capacity)));
            r.capacity = capacity;
        }
        static_assert(VALUE_REAL == 0, "real 0 is all zero bits");
        memset(static_cast<void*>(&r.elements[r.length]), 0, sizeof(CValue) * size_t(column + 1 - r.length));
        r.length = column + 1;
    }
    if (row < 0 || column < 0) {
        SetArrayError(row, column, array);
        Free(&item);
        return false;
    }
    CValue* element = &array->rows[row].elements[column];
    Free(element);
    if (item.Kind() != VALUE_REAL) array->onlyReals = false;
    *element = item;
    return true;
}

// ---- text form -------------------------------------------------------------------

namespace {

void Text_Append(char** writePos, char** buffer, int32_t* capacity, const char* text, size_t length) {
    const size_t used = *buffer ? static_cast<size_t>(*writePos - *buffer) : 0;
    const size_t needed = used + length + 1;
    if (needed > 0x7FFFFFFFu) return;  // past what a string may hold
    if (!*buffer || needed > static_cast<size_t>(*capacity)) {
        size_t grown = static_cast<size_t>(*capacity > 0 ? *capacity : 0) * 2;
        if (grown < needed) grown = needed;
        if (grown > 0x7FFFFFFFu) grown = needed;
        *buffer = static_cast<char*>(VALUE_REALLOC(*buffer, grown));
        *capacity = static_cast<int32_t>(grown);
        *writePos = *buffer + used;
    }
    memcpy(*writePos, text, length);
    (*writePos)[length] = '\0';
    *writePos += length;
}

void Text_Real(char** writePos, char** buffer, int32_t* capacity, double real) {
    char text[400];  // "%.2f" of the largest double needs 312
    size_t n;
    if (real == std::trunc(real) && real >= -2147483648.0 && real <= 2147483647.0) {
        // "%d" without the formatter: string(i) of a counter is a hot path.
        n = static_cast<size_t>(std::to_chars(text, text + sizeof text, static_cast<int>(real)).ptr - text);
    } else {
        // Locale-independent "%.2f".
        n = static_cast<size_t>(std::to_chars(text, text + sizeof text, real, std::chars_format::fixed, 2).ptr - text);
    }
    Text_Append(writePos, buffer, capacity, text, n);
}

void Text_Value(char** writePos, char** buffer, int32_t* capacity, const CValue* value, int depth) {
    switch (value->Kind()) {
        case VALUE_REAL:
            Text_Real(writePos, buffer, capacity, value->real);
            break;
        case VALUE_STRING:
            if (value->text) Text_Append(writePos, buffer, capacity, value->text, strlen(value->text));
            break;
        case VALUE_ARRAY: {
            Text_Append(writePos, buffer, capacity, "{ ", 2);
            const CValueArray* array = value->array;
            for (int32_t r = 0; array && depth < kMaxNesting && r < array->rowCount; ++r) {
                for (int32_t c = 0; c < array->rows[r].length; ++c) {
                    if (c > 0) Text_Append(writePos, buffer, capacity, ",", 1);
                    Text_Value(writePos, buffer, capacity, &array->rows[r].elements[c], depth + 1);
                }
            }
            Text_Append(writePos, buffer, capacity, " }", 2);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void CValue::ToText(char** writePos, char** buffer, int32_t* capacity, const CValue* value) {
    Text_Value(writePos, buffer, capacity, value, 0);
}

// ---- serialised form -------------------------------------------------------------

namespace {

constexpr int32_t kTypeS32 = 6;
constexpr int32_t kTypeF64 = 9;
constexpr int32_t kTypeText = 11;

void Put(IBuffer* buffer, int32_t type, double real) {
    CValue v = {};
    v.real = real;
    buffer->Write(type, &v);
}

void PutText(IBuffer* buffer, const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    v.text = const_cast<char*>(text);  // only read by Write
    buffer->Write(kTypeText, &v);
}

void Serialise_At(const CValue* value, IBuffer* buffer, int depth) {
    Put(buffer, kTypeS32, static_cast<int32_t>(value->kind));
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_STRING: {
            const bool isString = value->Kind() == VALUE_STRING;
            Put(buffer, kTypeF64, isString ? 0.0 : value->real);
            PutText(buffer, isString && value->text ? value->text : kNullText);
            break;
        }
        case VALUE_ARRAY: {
            const CValueArray* array = value->array;
            const int32_t rows = (array && depth < kMaxNesting) ? array->rowCount : 0;
            Put(buffer, kTypeS32, rows);
            for (int32_t r = 0; r < rows; ++r) {
                Put(buffer, kTypeS32, array->rows[r].length);
                for (int32_t c = 0; c < array->rows[r].length; ++c)
                    Serialise_At(&array->rows[r].elements[c], buffer, depth + 1);
            }
            break;
        }
        default:
            break;
    }
}

bool Get(IBuffer* buffer, int32_t type, double* out) {
    CValue v = {};
    const int32_t rc = buffer->Read(type, &v);
    *out = v.real;
    CValue::Free(&v);
    return rc == 0;
}

// A count read from the data can never exceed one item per 4 bytes left.
bool Get_Count(IBuffer* buffer, int32_t* out) {
    double d;
    if (!Get(buffer, kTypeS32, &d)) return false;
    *out = Convert_RealToInt32(d);
    const int64_t left = int64_t{buffer->GetSize()} - buffer->GetPosition();
    return *out >= 0 && *out <= left / 4;
}

bool Deserialise_At(CValue* value, IBuffer* buffer, int depth) {
    value->kind = VALUE_REAL;
    value->pointer = nullptr;
    value->real = 0.0;
    double d;
    if (!Get(buffer, kTypeS32, &d)) return false;
    value->kind = static_cast<uint32_t>(Convert_RealToInt32(d));
    switch (value->Kind()) {
        case VALUE_REAL:
        case VALUE_STRING: {
            if (!Get(buffer, kTypeF64, &value->real)) return false;
            CValue text = {};
            const bool ok = buffer->Read(kTypeText, &text) == 0 && text.Kind() == VALUE_STRING;
            // A real never holds a text, whatever the data says.
            if (ok && value->Kind() == VALUE_STRING && text.text && strcmp(text.text, kNullText) != 0) {
                value->text = text.text;
                text.text = nullptr;
            }
            CValue::Free(&text);
            return ok;
        }
        case VALUE_ARRAY: {
            CValueArray* array = CValueArray::New();
            value->array = array;
            int32_t rows;
            if (depth >= kMaxNesting || !Get_Count(buffer, &rows)) return false;
            if (rows > 0) array->rows = static_cast<CValueRow*>(VALUE_ALLOC(sizeof(CValueRow) * rows, true));
            array->rowCount = array->rowCapacity = rows;
            for (int32_t r = 0; r < rows; ++r) {
                int32_t length;
                if (!Get_Count(buffer, &length)) return false;
                CValueRow& row = array->rows[r];
                if (length > 0) row.elements = static_cast<CValue*>(VALUE_ALLOC(sizeof(CValue) * length, true));
                row.length = row.capacity = length;
                for (int32_t c = 0; c < length; ++c)
                    if (!Deserialise_At(&row.elements[c], buffer, depth + 1)) return false;
            }
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

void CValue::Serialise(const CValue* value, IBuffer* buffer) { Serialise_At(value, buffer, 0); }

bool CValue::Deserialise(CValue* value, IBuffer* buffer) { return Deserialise_At(value, buffer, 0); }
