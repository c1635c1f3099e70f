// Script values: a real, a string, or a reference to a shared two-dimensional
// array with a reference count and copy-on-write. Element access by one
// packed index, the text form of the string conversion, and the serialised
// form carried by buffers, saved games and the debugger link.
#pragma once

#include <cstdint>

class IBuffer;
struct CValueArray;

enum : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
};
// Only the low 24 bits of the kind word are the kind.
constexpr uint32_t kValueKindMask = 0x00FFFFFFu;

// row * kArrayRowStride + column packs an element index; -1 is the whole value.
constexpr int32_t kArrayRowStride = 32000;

struct CValue {
    uint32_t kind;
    union {
        char* text;          // kind 1: owned UTF-8 text, or null
        CValueArray* array;  // kind 2: shared array
        void* pointer;       // kind 0: null
    };
    double real;

    uint32_t Kind() const { return kind & kValueKindMask; }

    // Releases what the value holds. A string keeps kind 1 with no text; an
    // array reference becomes kind word 0.
    static void Free(CValue* value);
    // Copies src over dst without releasing dst, except that a text block dst
    // already owns as a string is reused (or freed when too small).
    static void Copy(CValue* dst, const CValue* src);
    // Element index of src (or the whole value for index -1 or a non-array).
    // A bad index fills the array error record (Script_State.run.arrayError),
    // makes dst real 0 and returns false.
    static bool GetElement(CValue* dst, const CValue* src, int32_t index);
    // Writes a copy of src at the index, making value an array (or its own
    // copy of a shared one) first and growing it as needed.
    static bool SetElement(CValue* value, const CValue* src, int32_t index);
    // Appends the value's text at *writePos in the growable *buffer of
    // *capacity bytes (null and 0 to start); *writePos ends on the NUL.
    static void ToText(char** writePos, char** buffer, int32_t* capacity, const CValue* value);
    static void Serialise(const CValue* value, IBuffer* buffer);
    // Reads into an empty value. False when the data ends early or is not a
    // value; what was read so far stays, in a valid state.
    static bool Deserialise(CValue* value, IBuffer* buffer);

    // A fresh real, holding nothing to release.
    static CValue Real(double real) {
        CValue v;
        v.kind = VALUE_REAL;
        v.pointer = nullptr;
        v.real = real;
        return v;
    }
    // Release the old content, then hold a real / take over an owned text.
    // Inline: built-ins answer a real into the real 0 their caller hands in,
    // with nothing to release.
    static void SetReal(CValue* value, double real) {
        if (value->Kind() != VALUE_REAL) Free(value);
        value->kind = VALUE_REAL;
        value->pointer = nullptr;
        value->real = real;
    }
    static void TakeText(CValue* value, char* ownedText);
};

// Rows and arrays keep room apart from their length, so an array filled one
// element at a time grows geometrically; slots past the length hold anything
// (whoever extends the length zeroes what it reaches) and nothing a script
// sees depends on the room.
struct CValueRow {
    int32_t length;
    int32_t capacity;
    CValue* elements;  // null while capacity is 0
};

struct CValueArray {
    int32_t refCount;
    // Set while every element is known to be a real, which holds nothing to
    // release: the array is then freed without reading its elements. Whoever
    // stores a text or an array in an element clears it; an array made
    // elsewhere than by an element write starts clear.
    bool onlyReals;
    CValueRow* rows;
    int32_t rowCount;
    int32_t rowCapacity;

    static CValueArray* New();
    // An unshared copy; the source array loses one reference.
    static CValueArray* Clone(CValueArray* array);
};

