// The check of bytecode that comes from a game file, before any of it runs:
// every instruction a known one whose operand lies inside the code, every
// branch onto the start of an instruction (or the very end), and on every
// path the stack deep enough and holding the types each instruction reads,
// the same at every place paths meet. The VM reads stack entries by the
// types the instructions name, so code that passes cannot make it take a
// number for a text or read below its stack; code the compiler makes always
// passes.
#pragma once

#include <cstdint>

struct VMVerifyFailure {
    int32_t offset;      // of the instruction at fault
    const char* reason;  // a constant text
};

// True when the code may run; otherwise false with where and why. Reads
// only the code; any thread may check code of its own.
bool VM_VerifyCode(const uint8_t* code, int32_t size, VMVerifyFailure* failure);
