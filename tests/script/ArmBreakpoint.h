// A breakpoint on test code, set and armed as the debugger link sets one.
#pragma once

#include "script/Code.h"
#include "script/VMBuffer.h"
#include "script/VM.h"
#include "script/VM_Debug.h"

#include <gtest/gtest.h>

#include <cstring>

// The instruction word at byte `at` of the code.
inline uint32_t WordAt(const VMBuffer* code, int32_t at) {
    uint32_t word;
    memcpy(&word, code->data + at, 4);
    return word;
}

// Puts a view of the code's bytes in the loaded list, so that an address
// names them, and sets and arms a breakpoint on the instruction at byte
// `at`. The view is the caller's: delete it before the buffer.
inline CCode* ArmBreakpoint(VMBuffer* code, int32_t at) {
    CCode* loaded = CCode::FromGameCode(0, false, "bp", code->data, code->size);
    EXPECT_TRUE(VM_SetBreakpoint(VM_CodeAddress(loaded) + uint32_t(at)));
    VM_ArmBreakpoints();
    return loaded;
}
