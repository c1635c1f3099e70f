// What every ds container needs of script values: the ordering with its
// tolerance for reals (the ds precision), the in-place combination of a cell
// with a new value (set, add, multiply), and the binary record of one value
// inside the containers' text forms. Comparison and records look at the
// whole kind word: a value marked as naming a nested map or list is neither
// a real nor a string here.
#pragma once

#include "script/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Marks on a real stored in a map or list: it holds the index of a nested
// ds_map (bit 31) or ds_list (bit 30).
constexpr uint32_t kDSMarkMap = 0x80000000u;
constexpr uint32_t kDSMarkList = 0x40000000u;

enum DSCombine : int32_t { DS_COMBINE_SET = 1, DS_COMBINE_ADD = 2, DS_COMBINE_MULTIPLY = 3 };

// The process-wide tolerance, 1e-8 at start; stored as |precision|.
void DS_SetPrecision(double precision);
double DS_GetPrecision();

// -1 when a sorts before b, 0 when equal, 1 otherwise. Not symmetric for two
// non-reals, and a string without text equals nothing.
int32_t DS_Compare(const CValue* a, const CValue* b);

// Changes the cell in place; other operations change nothing.
void DS_Combine(int32_t operation, CValue* cell, const CValue* value);

// dst becomes a copy of src (strings copied, arrays shared), releasing what
// dst held; a text block dst owns is reused when large enough.
void DS_AssignValue(CValue* dst, const CValue* src);
// The same, a real over a real done here: a grid cell or a result written
// with a number holds nothing to release and copies no text.
inline void DS_Assign(CValue* dst, const CValue* src) {
    if (dst->Kind() == VALUE_REAL && src->Kind() == VALUE_REAL) {
        dst->kind = src->kind;
        dst->pointer = nullptr;
        dst->real = src->real;
        return;
    }
    DS_AssignValue(dst, src);
}
// A copy with the top byte of the kind word cleared, as scripts receive it.
void DS_CopyOut(CValue* dst, const CValue* src);

// Appends one value record (little-endian) to bytes.
void DS_WriteValue(std::string* bytes, const CValue* value);

// A bounds-checked cursor over decoded record bytes. Any read past the end,
// bad length or unknown kind makes it fail; a failed reader reads nothing.
struct DSReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool failed = false;

    bool Integer(int32_t* out);
    bool Real(double* out);
    size_t Remaining() const { return failed ? 0 : size - position; }
    // True when count records of at least minBytes each can still follow.
    bool CanHold(int64_t count, int64_t minBytes);
};

// Reads one record into an empty (zeroed) value; false on malformed input,
// leaving value holding nothing that needs releasing beyond CValue::Free.
bool DS_ReadValue(CValue* value, DSReader* reader);
