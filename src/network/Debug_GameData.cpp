// The game-data packet of the debugger link: every compiled code with its
// bytecode, every object with its events, every script, and the names of
// built-ins, variables and strings, with the addresses breakpoints use.
#include "network/Debug_Link.h"

#include "base/Hash.h"
#include "game/CodeRefs.h"
#include "game/Script.h"
#include "script/Code.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/IBuffer.h"
#include "script/VM_Debug.h"
#include "script/Variable_Main.h"
#include "world/Event.h"
#include "world/Object.h"

namespace {

// Tags as little-endian words, the first character in the high byte.
constexpr uint32_t kTagVersion = 0x5645525Fu;  // "VER_"
constexpr uint32_t kTagCode = 0x434F4445u;     // "CODE"
constexpr uint32_t kTagObjects = 0x4F424A5Fu;  // "OBJ_"
constexpr uint32_t kTagScripts = 0x53435254u;  // "SCRT"
// Besides the function names, this section carries the built-in variables, user variables and
// strings.
constexpr uint32_t kTagNames = 0x46554E43u;    // "FUNC"
// Bounds the walk over each object's event tables, so events of kinds from 11 up are not sent.
constexpr int32_t kDescribedEventKinds = 11;

// A count written last, at its place.
class CountAt {
public:
    // The position is taken before the placeholder zero is written, so m_at points at the
    // placeholder itself. Finish must be called, or the count stays 0.
    explicit CountAt(SaveWriter& out) : m_out(out), m_at(out.Buffer()->GetPosition()) { out.U32(0); }
    void Finish(uint32_t count) {
        IBuffer* b = m_out.Buffer();
        const int32_t end = b->GetPosition();
        b->Seek(0, m_at);
        m_out.U32(count);
        // Going back to the end matters: otherwise the next write would land on the data just
        // after the count.
        b->Seek(0, end);
    }

private:
    SaveWriter& m_out;
    int32_t m_at;
};

// The length written is the real one, without padding. Zeros then fill up to a multiple of four: 5
// bytes are followed by 3 zeros, 8 by none. A null pointer is fine with length 0.
void WriteCodeBytes(SaveWriter& out, const uint8_t* bytes, int32_t length) {
    out.U32(uint32_t(length));
    IBuffer* b = out.Buffer();
    CValue v = {};
    for (int32_t i = 0; i < length; ++i) {
        v.real = bytes[i];
        b->Write(BUFFER_U8, &v);
    }
    v.real = 0;
    for (int32_t i = length; i % 4 != 0; ++i) b->Write(BUFFER_U8, &v);
}

void WriteCode(SaveWriter& out) {
    // This count is written ahead of the walk, so it has to equal the number of codes linked in
    // the list.
    out.U32(uint32_t(Script_State.tables.loaded.count));
    for (CCode* c = Script_State.tables.loaded.head; c != nullptr; c = c->next) {
        out.U32(uint32_t(c->codeIndex));
        VM_WriteDebugString(out, c->name);
        // A code without bytecode is still written, with length 0, because the count above
        // includes it.
        const bool has = c->bytecode != nullptr && c->bytecode->data != nullptr && c->bytecode->size > 0;
        WriteCodeBytes(out, has ? c->bytecode->data : nullptr, has ? c->bytecode->size : 0);
    }
}

void WriteObjects(SaveWriter& out) {
    CountAt count(out);
    uint32_t n = 0;
    // Without an object table the section is just a count of 0.
    const Hash<CGameObject>* table = Object_Table();
    if (table != nullptr) {
        for (HashIterator<CGameObject> it(table); !it.AtEnd(); it.Next()) {
            const CGameObject* o = it.Current();
            out.U32(uint32_t(o->index));
            // Only these three flags go out; other bits of the object's flags are masked off.
            out.U32(o->flags & (OBJECT_SOLID | OBJECT_VISIBLE | OBJECT_PERSISTENT));
            out.U32(uint32_t(o->sprite));
            out.U32(uint32_t(o->mask));
            out.U32(uint32_t(o->depth));
            out.U32(uint32_t(o->parent));
            VM_WriteDebugString(out, o->name);
            for (int32_t kind = 0; kind < kDescribedEventKinds; ++kind) {
                const CObjectEventTable& events = o->events[kind];
                uint32_t present = 0;
                // Event slots may be empty, so a first pass counts the filled ones and a second
                // writes them with their slot number. With slots 0 and 3 filled out of 4, it
                // writes 2, then the entries for 0 and 3.
                for (int32_t sub = 0; sub < events.count; ++sub) present += events.items[sub] != nullptr;
                out.U32(present);
                for (int32_t sub = 0; sub < events.count; ++sub) {
                    const CEvent* e = events.items[sub];
                    if (e == nullptr) continue;
                    const CCode* code = e->GetCode();
                    out.U32(uint32_t(sub));
                    // An event without code is still sent, since it was counted; its index of -1
                    // travels as 0xFFFFFFFF.
                    out.U32(uint32_t(code != nullptr ? code->codeIndex : -1));
                    out.U32(VM_CodeAddress(code));
                    VM_WriteDebugString(out, code != nullptr ? code->name : "");
                }
            }
            ++n;
        }
    }
    count.Finish(n);
}

void WriteScripts(SaveWriter& out) {
    CountAt count(out);
    uint32_t n = 0;
    for (int32_t i = 0; i < Script_Number(); ++i) {
        const CScript* s = Script_Get(i);
        // Empty slots and scripts with a negative code index are skipped, so the count is known
        // only after the loop and is not simply Script_Number().
        if (s == nullptr || s->codeIndex < 0) continue;
        out.U32(uint32_t(s->codeIndex));
        out.U32(VM_CodeAddress(s->code));
        VM_WriteDebugString(out, s->name);
        ++n;
    }
    count.Finish(n);
}

// Function and built-in names carry no number: their place in the list is their index. User
// variables and strings each send an identifier before the text.
void WriteNames(SaveWriter& out) {
    const int32_t functions = Code_Function_Count();
    out.U32(uint32_t(functions));
    for (int32_t i = 0; i < functions; ++i) VM_WriteDebugString(out, Code_Function_Get(i)->name);

    out.U32(uint32_t(Script_State.tables.builtInCount));
    for (int32_t i = 0; i < Script_State.tables.builtInCount; ++i) VM_WriteDebugString(out, Variable_BuiltIn_Name(i));

    const int32_t users = Code_Variable_Count();
    out.U32(uint32_t(users));
    for (int32_t i = 0; i < users; ++i) {
        // User variable ids start at kUserVariableIdBase, so the third one is sent as the base
        // plus 2.
        out.U32(uint32_t(kUserVariableIdBase + i));
        VM_WriteDebugString(out, Code_Variable_UserName(kUserVariableIdBase + i));
    }

    out.U32(Code_StringTableAddress());
    const int32_t strings = Code_StringCount();
    out.U32(uint32_t(strings));
    for (int32_t i = 0; i < strings; ++i) {
        out.U32(Code_StringIdentity(i));
        VM_WriteDebugString(out, Code_StringText(i));
    }
}

}  // namespace

// Each section is a tag followed directly by its body, with no section length, so a reader must
// parse the sections in full and in this order.
void Debug_WriteGameData(SaveWriter& out) {
    out.U32(kTagVersion);
    out.U32(1);
    out.U32(kTagCode);
    WriteCode(out);
    out.U32(kTagObjects);
    WriteObjects(out);
    out.U32(kTagScripts);
    WriteScripts(out);
    out.U32(kTagNames);
    WriteNames(out);
}
