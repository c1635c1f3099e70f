/*
 * Maps bytecode words to 32-bit addresses, keeps the breakpoint table and writes VM state for a
 * debugger. Address lookups go through Map(), which lays the loaded list out as spans and reuses
 * them while the list's head and count stay the same. Setting a breakpoint records its address and
 * the original word; VM_ArmBreakpoints then writes the breakpoint word into the code, and
 * VM_DisarmBreakpoints restores it from the table. The table holds the saved copy of a patched
 * word, so code has to be disarmed before the table is emptied.
 */
#include "script/VM_Debug.h"

#include "script/Code.h"
#include "script/VM.h"
#include "script/VM_Format.h"
#include "script/VM_Operators.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "script/Script_State.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The first base; low addresses stay unused so that 0 never names a word.
constexpr uint32_t kFirstBase = 0x10000u;

using CodeSpan = VMCodeSpan;

ScriptVMAddressMap& State() { return Script_State.vm.addressMap; }

// The address map, rebuilt when the loaded list changes.
const ScriptVMAddressMap& Map() {
    ScriptVMAddressMap& map = State();
    if (map.head == Script_State.tables.loaded.head && map.count == Script_State.tables.loaded.count) return map;
    map.spans.clear();
    map.head = Script_State.tables.loaded.head;
    map.count = Script_State.tables.loaded.count;
    uint64_t base = kFirstBase;
    for (CCode* c = Script_State.tables.loaded.head; c != nullptr; c = c->next) {
        // Skipped code gets no span, so asking for its address gives kVMNoAddress, and
        // VM_LocateAddress can read a span's bytecode without testing it for null.
        if (c->bytecode == nullptr || c->bytecode->data == nullptr || c->bytecode->size <= 0) continue;
        // Sizes round up to whole words, and 4 more bytes separate neighbours, so the address just
        // past one code is not the start of the next. With 10 bytes at 0x10000 the size rounds to
        // 12 and the next base is 0x10010.
        const uint64_t size = (uint64_t(c->bytecode->size) + 3u) & ~uint64_t(3);
        // Code past the 32-bit space has no address (a debugger cannot
        // name it); nothing else depends on it.
        if (base + size + 4 >= kVMNoAddress) break;
        // Bases grow with each push, which is the order the binary search in VM_LocateAddress
        // depends on.
        map.spans.push_back({uint32_t(base), c});
        base += size + 4;
    }
    return map;
}

// Words are read and written byte by byte, lowest first, so the address needs no alignment.
uint32_t LoadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void StoreWord(uint8_t* p, uint32_t w) {
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
}

// Points into the live code, so a store through it patches what the VM runs; null when no whole
// word lies at the address.
uint8_t* WordAt(uint32_t address) {
    CCode* code;
    int32_t offset;
    if (!VM_LocateAddress(address, &code, &offset)) return nullptr;
    return code->bytecode->data + offset;
}

// Patching runs the original code: while breakpoints exist the VM patches
// around its stops and leaves its quickened copies alone.
void UpdateHooks() { VM_SetBreakpointPatching(VM_BreakpointCount() > 0); }

}  // namespace

uint32_t VM_CodeAddress(const CCode* code) {
    if (code == nullptr) return kVMNoAddress;
    for (const CodeSpan& s : Map().spans)
        if (s.code == code) return s.base;
    return kVMNoAddress;
}

uint32_t VM_BufferAddress(const VMBuffer* bytecode) {
    if (bytecode == nullptr) return kVMNoAddress;
    for (const CodeSpan& s : Map().spans)
        if (s.code->bytecode == bytecode) return s.base;
    return kVMNoAddress;
}

bool VM_LocateAddress(uint32_t address, CCode** code, int32_t* offset) {
    const std::vector<CodeSpan>& spans = Map().spans;
    // Finds the first span based above the address; the one before it is the only candidate. With
    // bases 0x10000 and 0x10010, address 0x10004 finds the second span, steps back to the first
    // and gives offset 4.
    auto it = std::upper_bound(spans.begin(), spans.end(), address,
                               [](uint32_t a, const CodeSpan& s) { return a < s.base; });
    // Covers an empty map as well as addresses below the first base.
    if (it == spans.begin()) return false;
    --it;
    const uint32_t at = address - it->base;
    // The whole word must fit: in 10 bytes of code offset 4 passes (8 <= 10), offset 8 does not
    // (12 > 10).
    if (at + 4 > uint32_t(it->code->bytecode->size)) return false;
    *code = it->code;
    *offset = int32_t(at);
    return true;
}

bool VM_IsInstructionStart(uint32_t address) {
    CCode* code;
    int32_t offset;
    if (!VM_LocateAddress(address, &code, &offset)) return false;
    const uint8_t* data = code->bytecode->data;
    const int32_t size = code->bytecode->size;
    // Walk the instructions from the start: operands are words of their own
    // and must never be taken for an instruction.
    int32_t at = 0;
    // The walk ends at the first instruction at or past the offset, and only an exact hit counts.
    // If an instruction at 0 has a 4-byte operand, the walk goes from 0 to 8, so offset 4 is
    // refused.
    while (at + 4 <= size && at < offset) {
        uint32_t word = LoadWord(data + at);
        // An armed breakpoint stands for the word it saved.
        if (word == VM_BREAKPOINT_WORD) {
            for (const VMBreakpoint& b : Script_State.vm.breakpoints)
                if (b.address != kVMNoAddress && WordAt(b.address) == data + at) word = b.word;
        }
        const uint8_t op = VM_Op(word);
        at += 4 + (VM_HasOperand(op) ? VM_OperandSize(VM_TypeByte(word)) : 0);
    }
    return at == offset;
}

// Touches the table only, not the code: the saved words are lost here, which is why
// VM_ClearBreakpoints disarms first.
void VM_Init() {
    for (VMBreakpoint& b : Script_State.vm.breakpoints) b = VMBreakpoint{kVMNoAddress, 0};
    UpdateHooks();
}

bool VM_SetBreakpoint(uint32_t address) {
    for (int32_t i = 0; i < kVMBreakpointsUsed; ++i)
        if (Script_State.vm.breakpoints[i].address == address) return true;
    if (!VM_IsInstructionStart(address)) return false;
    for (int32_t i = 0; i < kVMBreakpointsUsed; ++i) {
        if (Script_State.vm.breakpoints[i].address == kVMNoAddress) {
            // The code itself stays unchanged until VM_ArmBreakpoints runs. The duplicate test
            // above keeps a breakpoint word already armed at this address from being saved as the
            // original.
            Script_State.vm.breakpoints[i] = VMBreakpoint{address, LoadWord(WordAt(address))};
            UpdateHooks();
            return true;
        }
    }
    return false;
}

void VM_ClearBreakpoint(uint32_t address) {
    for (VMBreakpoint& b : Script_State.vm.breakpoints) {
        if (b.address == address) {
            // The code may be armed or disarmed at this point, so the saved word goes back only
            // where the breakpoint word stands. This has to come before the slot is reset, which
            // drops the saved word.
            if (uint8_t* p = WordAt(address); p != nullptr && LoadWord(p) == VM_BREAKPOINT_WORD) StoreWord(p, b.word);
            b = VMBreakpoint{kVMNoAddress, 0};
        }
    }
    UpdateHooks();
}

void VM_ClearBreakpoints() {
    VM_DisarmBreakpoints();
    VM_Init();
}

bool VM_HasBreakpoint(uint32_t address) {
    // Free slots hold kVMNoAddress, so without the second test that value would match them.
    for (const VMBreakpoint& b : Script_State.vm.breakpoints)
        if (b.address == address && address != kVMNoAddress) return true;
    return false;
}

void VM_KeepBreakpointHooks(bool stepping) {
    if (stepping) VM_SetBreakpointPatching(true);
    else UpdateHooks();
}

int32_t VM_BreakpointCount() {
    int32_t n = 0;
    for (const VMBreakpoint& b : Script_State.vm.breakpoints) n += b.address != kVMNoAddress;
    return n;
}

// Saved words are not read again here, so arming twice does no harm.
void VM_ArmBreakpoints() {
    for (const VMBreakpoint& b : Script_State.vm.breakpoints) {
        if (b.address == kVMNoAddress) continue;
        if (uint8_t* p = WordAt(b.address)) StoreWord(p, VM_BREAKPOINT_WORD);
    }
}

// The entries stay in the table, so VM_ArmBreakpoints can put the same breakpoints back after the
// original code has run.
void VM_DisarmBreakpoints() {
    for (int32_t i = kVMBreakpointSlots - 1; i >= 0; --i) {
        const VMBreakpoint& b = Script_State.vm.breakpoints[i];
        if (b.address == kVMNoAddress) continue;
        if (uint8_t* p = WordAt(b.address)) StoreWord(p, b.word);
    }
}

void VM_WriteDebugString(SaveWriter& out, const char* text) {
    if (text == nullptr) text = "";
    // The length includes the NUL: "abc" is announced as 4, a null text as 1.
    out.U32(uint32_t(strlen(text) + 1));
    out.Text(text);
}

void VM_WriteVariables(SaveWriter& out, const CVariableList* list) {
    IBuffer* buffer = out.Buffer();
    const int32_t at = buffer->GetPosition();
    out.U32(0);
    uint32_t count = 0;
    if (list != nullptr) {
        for (int32_t b = 0; b < CVariableList::kBucketCount; ++b) {
            for (const CVariableNode* n = list->Bucket(b); n != nullptr; n = n->bucketNext) {
                out.U32(uint32_t(n->id));
                const uint32_t kind = n->value.Kind();
                out.U32(kind);
                // Kinds other than a string send their real field, so the reader learns the
                // value's form from the kind before it.
                if (kind == VALUE_STRING) VM_WriteDebugString(out, n->value.text);
                else out.F64(n->value.real);
                ++count;
            }
        }
    }
    const int32_t end = buffer->GetPosition();
    buffer->Seek(0, at);
    out.U32(count);
    // Back to the end, or the next record would overwrite the entries just written. A null list
    // leaves a count of 0 and no entries.
    buffer->Seek(0, end);
}

void VM_WriteDebugState(SaveWriter& out, const VMDebugWorld& world) {
    const VMContext* ctx = Script_State.vm.context;
    if (ctx != nullptr) {
        out.U32(VM_BufferAddress(ctx->info != nullptr ? ctx->info->code : nullptr));
        out.U32(uint32_t(ctx->pc));
        // Without idOf both ids are sent as -4, so the fields after them keep their places.
        out.U32(uint32_t(world.idOf != nullptr ? world.idOf(ctx->self) : -4));
        out.U32(uint32_t(world.idOf != nullptr ? world.idOf(ctx->other) : -4));
        VM_WriteVariables(out, ctx->locals);
        if (world.writeInstance != nullptr) world.writeInstance(out, ctx->self);
    } else {
        out.U32(0xFFFFFFFFu);
    }
    VM_WriteVariables(out, Script_State.tables.globals);
}
