// Layout of the VM value stack. The stack is a byte area growing toward lower
// addresses; every entry is a whole number of 8-byte slots, so pointers (texts,
// with-block instances) always have a full 8 bytes: .d .f .i .l .b .s take one
// slot, a .v entry (a whole CValue) takes VM_VAR_SLOTS. Entries are read and
// written through memcpy accessors: the area holds differently typed entries
// over time, and this keeps that free of aliasing trouble at no cost.
#pragma once

#include "script/Value.h"
#include "script/VM_Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int VM_SLOT = 8;
constexpr int VM_VAR_BYTES = static_cast<int>((sizeof(CValue) + VM_SLOT - 1) / VM_SLOT * VM_SLOT);
constexpr int VM_VAR_SLOTS = VM_VAR_BYTES / VM_SLOT;

// Bytes one entry of a type takes on the stack; 0 for types that carry none.
inline int VM_EntrySize(uint8_t type) {
    switch (type & 0x0F) {
        case VMT_DOUBLE:
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_LONG:
        case VMT_BOOL:
        case VMT_STRING: return VM_SLOT;
        case VMT_VAR: return VM_VAR_BYTES;
        default: return 0;
    }
}

template <typename T>
inline T VM_Load(const uint8_t* at) {
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}
template <typename T>
inline void VM_Store(uint8_t* at, T v) {
    memcpy(at, &v, sizeof v);
}

inline double VM_GetD(const uint8_t* sp) { return VM_Load<double>(sp); }
inline float VM_GetF(const uint8_t* sp) { return VM_Load<float>(sp); }
inline int32_t VM_GetI(const uint8_t* sp) { return VM_Load<int32_t>(sp); }
inline int64_t VM_GetL(const uint8_t* sp) { return VM_Load<int64_t>(sp); }
// A boolean entry is a 32-bit word whose low byte is 0 or 1.
inline bool VM_GetB(const uint8_t* sp) { return (VM_Load<uint32_t>(sp) & 0xFF) != 0; }
inline char* VM_GetS(const uint8_t* sp) { return VM_Load<char*>(sp); }
// Variable entries move field by field: a wide copy of fields just written
// narrowly makes the CPU wait for the stores (a store-forwarding stall).
static_assert(offsetof(CValue, pointer) == 8 && offsetof(CValue, real) == 16 && VM_VAR_BYTES == 24);
inline CValue VM_GetV(const uint8_t* sp) {
    CValue v;
    v.kind = VM_Load<uint32_t>(sp);
    v.pointer = VM_Load<void*>(sp + 8);
    v.real = VM_Load<double>(sp + 16);
    return v;
}

// Push helpers return the new stack pointer.
inline uint8_t* VM_PushD(uint8_t* sp, double v) { sp -= VM_SLOT; VM_Store(sp, v); return sp; }
inline uint8_t* VM_PushF(uint8_t* sp, float v) { sp -= VM_SLOT; VM_Store(sp, v); return sp; }
inline uint8_t* VM_PushI(uint8_t* sp, int32_t v) { sp -= VM_SLOT; VM_Store(sp, v); return sp; }
inline uint8_t* VM_PushL(uint8_t* sp, int64_t v) { sp -= VM_SLOT; VM_Store(sp, v); return sp; }
inline uint8_t* VM_PushB(uint8_t* sp, bool v) { sp -= VM_SLOT; VM_Store<uint32_t>(sp, v ? 1u : 0u); return sp; }
inline uint8_t* VM_PushS(uint8_t* sp, char* owned) { sp -= VM_SLOT; VM_Store(sp, owned); return sp; }
inline uint8_t* VM_PushV(uint8_t* sp, const CValue& v) {
    sp -= VM_VAR_BYTES;
    VM_Store<uint64_t>(sp, v.kind);  // kind word and zero padding
    VM_Store<void*>(sp + 8, v.pointer);
    VM_Store<double>(sp + 16, v.real);
    return sp;
}
