// Quickening: a private copy of sealed code in which the first word of each
// hot instruction sequence the pass recognises carries an internal opcode,
// so the sealed run loop does the whole sequence in one dispatch. The
// sequences, their words and their handlers are defined once
// (VM_Instructions.def; the opcodes are VMQuickOp of VM_Opcodes.gen.h).
//
// Every instruction keeps its place and length (pcs, frames, line tables and
// error positions stay valid) and the words after a fused first word are the
// original's (but single words, below): when a fused handler's fast
// conditions fail it runs the original first word and carries on one
// instruction at a time.
//
// A fused first word is (opcode, handler, next): its type byte picks the
// handler among the form's variants (the operation it fuses), its immediate
// is where the word after the sequence starts, in four-byte units from the
// fused word (signed: an optional jump may end a sequence backwards). The
// next word's place is then a sum on the word the dispatch loads anyway,
// not a load behind it. The form's record, where the quickener decoded what
// the sequence's other words say (constants as reals, locals' slots,
// arguments' numbers, branch targets as byte offsets from the word, a
// branch's sense folded into its two targets, a step's sign into the step),
// sits at a place computed from the word's own: the copy's block holds two
// bytes of records for each byte of code, mirrored below the code (the
// record of the word at offset p ends 2p bytes below where the code starts),
// then the code and its guard words, then the table of the locals' ids by
// slot. A sequence of n bytes owns the 2n bytes below its mirror point; a
// record that would not fit them leaves its sequence unfused (none of the
// forms' records is larger than twice its shortest sequence).

// Single words stand alone: a plain local read or store by slot, an
// argument read by number, a built-in or self variable read or store, a
// script call with its checks done.
#pragma once

#include "script/Script_State.h"
#include "script/VM_Opcodes.gen.h"

#include <cstddef>
#include <cstdint>

class VMBuffer;

// A fused word's next word, in bytes from the fused word.
inline int64_t VM_QuickNext(uint32_t word) { return int64_t{static_cast<int16_t>(word)} * 4; }

// The record of the fused word at fused, of `bytes` bytes (rounded up to
// eight), in the copy whose code starts at code0
// (the quickener writes through the same place the loop reads).
template <typename Byte>
inline Byte* VM_QuickRecordAt(Byte* code0, const uint8_t* fused, size_t bytes) {
    // code0 + 2 * (code0 - fused): a subtraction and one address sum, where
    // code0 - 2 * (fused - code0) took five instructions in every fused
    // handler. Pointer arithmetic, not integers: the sanitizer build's
    // points-to analysis of the loop took 20 s longer on integer casts.
    return code0 + 2 * (code0 - fused) - static_cast<ptrdiff_t>((bytes + 7) & ~size_t{7});
}

// Bytes of the locals' ids after the copy's guard words: one 32-bit id per
// slot (VMLocals::kSlots), so a first use finds the local by its id.
constexpr int32_t VM_QUICK_SLOT_ID_BYTES = 32 * 4;

// Locals by slot: the copy numbers the plain locals of its code (local
// instance in the word, no index) from 0, in order of first appearance, then
// the local arrays of fused element accesses, as many as a locals list has
// slots (VMLocals::kSlots); the others keep their plain words and sequences
// that read them are not fused. A VMQ_PUSH_LOCAL or VMQ_POP_LOCAL word's
// immediate is its local's slot; the operand word after it still holds the
// id.

// Arguments by number: the immediate of a VMQ_PUSH_ARG word and the
// argument numbers in records are N of the argumentN the operand's id named
// when the copy was made. The copy is run only while argument0's id is the
// same (VM_QuickCode).

// The quickened copy of sealed code, made on first use and freed with the
// buffer; the original data when nothing was rewritten, or when the copy
// reads arguments by number and the built-in table has been filled since
// with argument0 at another id (Code_Arguments_Register). Sealed code must
// not change after its first run except through the debugger's patching,
// which runs the original.
const uint8_t* VM_QuickCode(const VMBuffer* code);

// Quickening on or off (Script_State.vm.quicken: off, the sealed loop runs
// the original code). Through here, so the calls' chosen bytes follow.
void VM_SetQuicken(bool on);

// Whether code may name the locals by itself: an instruction whose
// immediate is the local instance (any opcode, so a constant that happens to
// equal it counts too), or code that does not decode. Code that does not can
// reach them only through an instance computed at run time, and a call of it
// takes its locals list when that happens (VM_Frames.h).
bool VM_CodeNamesLocals(const uint8_t* data, int32_t size);
