// The one definition of the bytecode format: 32-bit little-endian instruction
// words, some followed by a 4- or 8-byte operand. The compiler, the loader,
// the VM, the disassembler and the debugger all read it from here.
#pragma once

#include "script/VM_Opcodes.gen.h"

#include <cstdint>

// Operand and stack-entry types, as carried in the type nibbles.
enum VMType : uint8_t {
    VMT_DOUBLE = 0,  // .d
    VMT_FLOAT = 1,   // .f
    VMT_INT = 2,     // .i
    VMT_LONG = 3,    // .l
    VMT_BOOL = 4,    // .b
    VMT_VAR = 5,     // .v  a whole CValue
    VMT_STRING = 6,  // .s  an owned text
    VMT_NONE = 15,   // .e  the 16-bit immediate
};

// Opcodes. Bit 0x40: one operand follows (size by type 1). Bit 0x20: branch
// form (signed word offset in bits 0-23). Bit 0x80: one-type form.
enum VMOpcode : uint8_t {
    OP_CONV = 0x03,     // pop type 1, push it converted to type 2
    OP_MUL = 0x04,      // left * right; number * string repeats
    OP_DIV = 0x05,      // left / right
    OP_REM = 0x06,      // integer quotient (QSL div)
    OP_MOD = 0x07,      // remainder (QSL mod)
    OP_ADD = 0x08,      // left + right; strings concatenate
    OP_SUB = 0x09,      // left - right
    OP_AND = 0x0a,      // bitwise / logical and
    OP_OR = 0x0b,       // bitwise / logical or
    OP_XOR = 0x0c,      // bitwise / logical xor
    OP_NEG = 0x0d,      // negate top in place
    OP_NOT = 0x0e,      // not top in place
    OP_SHL = 0x0f,      // left << right
    OP_SHR = 0x10,      // left >> right (arithmetic)
    OP_SLT = 0x11,      // push left < right
    OP_SLE = 0x12,      // push left <= right
    OP_SEQ = 0x13,      // push left = right
    OP_SNE = 0x14,      // push left <> right
    OP_SGE = 0x15,      // push left >= right
    OP_SGT = 0x16,      // push left > right
    OP_POP = 0x41,      // store into a variable (operand: variable word)
    OP_DUP = 0x82,      // duplicate top (immediate 0)
    OP_RET = 0x9d,      // return from a script with the top entry
    OP_EXIT = 0x9e,     // leave the script, or end the run
    OP_POPZ = 0x9f,     // discard top
    OP_B = 0xb7,        // jump
    OP_BT = 0xb8,       // pop bool, jump when true
    OP_BF = 0xb9,       // pop bool, jump when false
    OP_PUSHENV = 0xbb,  // pop instance designation, start a with-block
    OP_POPENV = 0xbc,   // next instance of the with-block, or its end
    OP_PUSH = 0xc0,     // push constant / variable / immediate (operand by type 1)
    OP_CALL = 0xda,     // call function id (operand), immediate = argument count
    OP_BREAK = 0xff,    // immediate: -1 array index check, 0 breakpoint
};

constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;
constexpr uint32_t VM_SINGLESTEP_WORD = 0xFF0F0000u;
// popenv with this type byte leaves the block at once (break/exit inside with).
constexpr uint8_t VM_POPENV_EXIT_TYPES = 0xf0;

// Variable operand word of push.v and pop.
constexpr uint32_t VM_VAR_ID_MASK = 0x1FFFFFFFu;
constexpr uint32_t VM_VAR_INSTANCE_IMMEDIATE = 1u << 29;
constexpr uint32_t VM_VAR_INSTANCE_PLUS_100000 = 1u << 30;
constexpr uint32_t VM_VAR_NO_INDEX = 1u << 31;

// Instance designations.
enum : int32_t {
    INST_SELF = -1,
    INST_OTHER = -2,
    INST_ALL = -3,
    INST_NOONE = -4,
    INST_GLOBAL = -5,
    INST_NOT_SPECIFIED = -6,
    INST_LOCAL = -7,
};

// Function id ranges.
constexpr int32_t VM_SCRIPT_ID_BASE = 100000;
constexpr int32_t VM_EXTENSION_ID_BASE = 500000;
constexpr int32_t VM_USER_VARIABLE_BASE = 100000;
constexpr int32_t VM_MAX_ARGUMENTS = 16;

inline uint8_t VM_Op(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline uint8_t VM_Type1(uint32_t word) { return (word >> 16) & 0x0F; }
inline uint8_t VM_Type2(uint32_t word) { return (word >> 20) & 0x0F; }
inline uint8_t VM_TypeByte(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
inline int16_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
// Branch offset in words, sign-extended from 24 bits.
inline int32_t VM_BranchOffset(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}
inline bool VM_HasOperand(uint8_t op) { return (op & 0x40) != 0; }

// Size of the operand that follows an instruction, by the low nibble of its type.
inline int VM_OperandSize(uint8_t type) { return kVMOperandBytes[type & 0x0F]; }

// Instruction word builders (used by the generator and the test assembler).
inline uint32_t VM_Word(uint8_t op, uint8_t type1, uint8_t type2, uint16_t imm = 0) {
    return (uint32_t(op) << 24) | (uint32_t(type2 & 0x0F) << 20) | (uint32_t(type1 & 0x0F) << 16) | imm;
}
inline uint32_t VM_BranchWord(uint8_t op, int32_t offsetWords) {
    return (uint32_t(op) << 24) | (uint32_t(offsetWords) & 0x00FFFFFFu);
}
