// Value comparison, combination and records for the ds containers.
#include "data/DS_Value.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "data/Data_State.h"

#include <cmath>
#include <cstring>

namespace {

// Arrays nest only through their elements; the limit keeps a hostile text
// form from exhausting the stack.
constexpr int kMaxArrayNesting = 64;

void PutInt(std::string* bytes, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const char b[4] = {char(u), char(u >> 8), char(u >> 16), char(u >> 24)};
    bytes->append(b, 4);
}

// Writes the bits of the double from the low byte up, the order DSReader::Real expects: 1.0 ends
// in F0 3F.
void PutReal(std::string* bytes, double v) {
    uint64_t u;
    memcpy(&u, &v, 8);
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = char(u >> (8 * i));
    bytes->append(b, 8);
}

// The result holds na + nb bytes and a terminator. Either pointer may be null if its length is 0,
// because its copy is then skipped.
char* NewText(const char* a, size_t na, const char* b, size_t nb) {
    auto* text = static_cast<char*>(MEM_ALLOC(na + nb + 1, false));
    if (na) memcpy(text, a, na);
    if (nb) memcpy(text + na, b, nb);
    text[na + nb] = 0;
    return text;
}

// Declared ahead because arrays and their elements read each other in turn.
bool ReadValueAt(CValue* value, DSReader* reader, int depth);

bool ReadArray(CValue* value, DSReader* reader, int depth) {
    int32_t rows;
    // The outermost array has depth 0, so 64 levels are accepted and the next is refused. Every
    // row takes at least the 4 bytes of its column count, which bounds rows before memory is
    // allocated for them.
    if (depth >= kMaxArrayNesting || !reader->Integer(&rows) || rows < 0 || !reader->CanHold(rows, 4)) return false;
    // The array is attached to value before its rows are read, so after a failure the caller can
    // release it through value.
    value->kind = VALUE_ARRAY;
    CValueArray* array = CValueArray::New();
    value->array = array;
    if (rows == 0) return true;
    array->rows = static_cast<CValueRow*>(MEM_ALLOC(sizeof(CValueRow) * size_t(rows), true));
    array->rowCapacity = rows;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t columns;
        if (!reader->Integer(&columns) || columns < 0 || !reader->CanHold(columns, 4)) return false;
        array->rowCount = r + 1;  // what was read so far is released by CValue::Free
        CValueRow& row = array->rows[r];
        if (columns == 0) continue;
        row.elements = static_cast<CValue*>(MEM_ALLOC(sizeof(CValue) * size_t(columns), true));
        row.capacity = columns;
        for (int32_t c = 0; c < columns; ++c) {
            // Raised before the element is read, so that an element which fails halfway still
            // counts as part of its row when the array is freed.
            row.length = c + 1;
            if (!ReadValueAt(&row.elements[c], reader, depth + 1)) return false;
        }
    }
    return true;
}

// Overwrites value without freeing it, so value must own nothing on entry. After a failure it may
// hold a partly read array for the caller to release.
bool ReadValueAt(CValue* value, DSReader* reader, int depth) {
    int32_t kind;
    if (!reader->Integer(&kind)) return false;
    const uint32_t word = static_cast<uint32_t>(kind);
    switch (word) {
        case VALUE_REAL:
            value->kind = VALUE_REAL;
            return reader->Real(&value->real);
        case VALUE_STRING: {
            int32_t length;
            // The length is tested for sign before the cast to size_t, then against the remaining
            // bytes, so the copy stays inside the buffer.
            if (!reader->Integer(&length) || length < 0 || size_t(length) > reader->Remaining()) {
                reader->failed = true;
                return false;
            }
            value->kind = VALUE_STRING;
            // An empty string is stored as a null text, with no allocation.
            value->text = nullptr;
            if (length > 0) {
                value->text = NewText(reinterpret_cast<const char*>(reader->data + reader->position), size_t(length),
                                      nullptr, 0);
                reader->position += size_t(length);
            }
            return true;
        }
        case VALUE_ARRAY:
            if (ReadArray(value, reader, depth)) return true;
            // Set here because the nesting limit and a negative count fail without marking the
            // reader.
            reader->failed = true;
            return false;
        case kDSMarkMap:
        case kDSMarkList:
            // The record carries no number: reading it back as a marked 0
            // would name some unrelated container, so it becomes a plain 0.
            value->kind = VALUE_REAL;
            value->real = 0.0;
            return true;
        default:
            reader->failed = true;
            return false;
    }
}

}  // namespace

// The sign is dropped because DS_Compare tests the precision against an absolute difference.
void DS_SetPrecision(double precision) { Data_State.precision = std::fabs(precision); }
double DS_GetPrecision() { return Data_State.precision; }

// Gives a negative, zero or positive order for sorting and matching. Of a real and a string, the
// real comes first.
int32_t DS_Compare(const CValue* a, const CValue* b) {
    if (a->kind == VALUE_REAL && b->kind == VALUE_REAL) {
        const float fa = Convert_RealToFloat(a->real);
        const float fb = Convert_RealToFloat(b->real);
        const float d = Convert_RealToFloat(double(fa) - double(fb));
        // The test is strict: with precision 0.5, 1.0 equals 1.25 but is less than 1.5. Since 1.25
        // also equals 1.5, equality doesn't carry over from one pair to the next.
        if (Data_State.precision > std::fabs(double(d))) return 0;
        return d < 0 ? -1 : 1;
    }
    if (a->kind == VALUE_STRING && b->kind == VALUE_STRING) {
        if (!a->text || !b->text) return 1;
        const int c = strcmp(a->text, b->text);  // unsigned bytes, as strcmp compares
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return a->kind != VALUE_REAL ? 1 : -1;
}

void DS_AssignValue(CValue* dst, const CValue* src) {
    // Without this, the Free below would destroy the source of a self-assignment.
    if (dst == src) return;
    // Old contents are freed first, except when one string replaces another; then dst goes to Copy
    // with its text still in place.
    if (!(dst->Kind() == VALUE_STRING && src->Kind() == VALUE_STRING)) CValue::Free(dst);
    CValue::Copy(dst, src);
}

void DS_CopyOut(CValue* dst, const CValue* src) {
    CValue::Copy(dst, src);
    // Keeps only the bits in kValueKindMask, so flags carried by the stored kind don't leave the
    // container.
    dst->kind &= kValueKindMask;
}

// On mismatched kinds, add falls back to replacing the cell, while multiply leaves it alone. An
// unknown operation does nothing.
void DS_Combine(int32_t operation, CValue* cell, const CValue* value) {
    switch (operation) {
        case DS_COMBINE_SET:
            DS_Assign(cell, value);
            return;
        case DS_COMBINE_ADD:
            if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) {
                cell->real += value->real;
            } else if (cell->kind == VALUE_STRING && value->kind == VALUE_STRING) {
                // The whole concatenation, however long.
                const size_t na = cell->text ? strlen(cell->text) : 0;
                const size_t nb = value->text ? strlen(value->text) : 0;
                // Appends in place if the block is tracked and big enough: "ab" plus "cde" needs 6
                // bytes with the terminator.
                if (cell->text && MemoryManager::IsTracked(cell->text) &&
                    MemoryManager::GetSize(cell->text) >= na + nb + 1) {
                    // The value may be the cell itself. Both lengths were measured beforehand, and
                    // the old terminator is overwritten only by this copy, so the source is still
                    // read in full.
                    if (nb) memmove(cell->text + na, value->text, nb);
                    cell->text[na + nb] = 0;
                } else {
                    char* text = NewText(cell->text, na, value->text, nb);
                    // Freed only after NewText has copied from it, because value->text may be this
                    // same block.
                    MEM_FREE(cell->text);
                    cell->text = text;
                }
            } else {
                DS_Assign(cell, value);
            }
            return;
        case DS_COMBINE_MULTIPLY:
            if (cell->kind == VALUE_REAL && value->kind == VALUE_REAL) cell->real *= value->real;
            return;
        default:
            return;
    }
}

// A record is the kind word and then its payload. The string "AB" takes 10 bytes: kind, length 2
// and the two characters without a terminator. Arrays recurse into their elements.
void DS_WriteValue(std::string* bytes, const CValue* value) {
    PutInt(bytes, static_cast<int32_t>(value->kind));
    switch (value->kind) {
        case VALUE_REAL:
            PutReal(bytes, value->real);
            break;
        case VALUE_STRING: {
            const size_t n = value->text ? strlen(value->text) : 0;
            PutInt(bytes, static_cast<int32_t>(n));
            if (n) bytes->append(value->text, n);
            break;
        }
        case VALUE_ARRAY: {
            const CValueArray* array = value->array;
            // A null array is written like one with no rows, and reads back as an empty array.
            PutInt(bytes, array ? array->rowCount : 0);
            if (!array) break;
            for (int32_t r = 0; r < array->rowCount; ++r) {
                const CValueRow& row = array->rows[r];
                PutInt(bytes, row.length);
                for (int32_t c = 0; c < row.length; ++c) DS_WriteValue(bytes, &row.elements[c]);
            }
            break;
        }
        // Other kinds end after the kind word, which is why a record can be as short as 4 bytes.
        default:
            break;
    }
}

bool DSReader::Integer(int32_t* out) {
    // position moves only after a check like this one, so it never passes size and the unsigned
    // subtraction can't wrap. Once failed is set, every later read fails as well.
    if (failed || size - position < 4) {
        failed = true;
        return false;
    }
    const uint8_t* p = data + position;
    *out = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    position += 4;
    return true;
}

bool DSReader::Real(double* out) {
    if (failed || size - position < 8) {
        failed = true;
        return false;
    }
    uint64_t u = 0;
    // Goes from the last byte to the first, so the first byte ends up lowest, as PutReal wrote it.
    for (int i = 7; i >= 0; --i) u = u << 8 | data[position + size_t(i)];
    memcpy(out, &u, 8);
    position += 8;
    return true;
}

bool DSReader::CanHold(int64_t count, int64_t minBytes) {
    // Dividing the remaining bytes avoids the overflow that count * minBytes could cause. With 10
    // bytes left and a minimum of 4, 2 records pass and 3 fail. minBytes must not be 0.
    if (!failed && count >= 0 && count <= int64_t(Remaining()) / minBytes) return true;
    failed = true;
    return false;
}

bool DS_ReadValue(CValue* value, DSReader* reader) {
    if (reader->failed) return false;
    return ReadValueAt(value, reader, 0);
}
