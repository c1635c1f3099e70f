// A tiny bytecode assembler for tests: emits instruction words with their
// operands, places labels and resolves branch offsets, including the forms
// the generator never emits (dup with a count, odd operand types, raw words).
#pragma once

#include "base/MemoryManager.h"
#include "script/VMBuffer.h"
#include "script/VM_Format.h"
#include "script/VM_Strings.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

class Assembler {
public:
    // Raw words.
    Assembler& Word(uint32_t w) { m_words.push_back(w); return *this; }
    Assembler& Op(uint8_t op, uint8_t t1 = VMT_NONE, uint8_t t2 = VMT_NONE, uint16_t imm = 0) {
        return Word(VM_Word(op, t1, t2, imm));
    }

    // Constants.
    Assembler& PushE(int16_t v) { return Op(OP_PUSH, VMT_NONE, 0, static_cast<uint16_t>(v)); }
    Assembler& PushI(int32_t v) { Op(OP_PUSH, VMT_INT); return Word(static_cast<uint32_t>(v)); }
    Assembler& PushB(bool v) { Op(OP_PUSH, VMT_BOOL); return Word(v ? 1u : 0u); }
    Assembler& PushF(float v) { uint32_t w; memcpy(&w, &v, 4); Op(OP_PUSH, VMT_FLOAT); return Word(w); }
    Assembler& PushL(int64_t v) { Op(OP_PUSH, VMT_LONG); return Word64(static_cast<uint64_t>(v)); }
    Assembler& PushD(double v) { uint64_t u; memcpy(&u, &v, 8); Op(OP_PUSH, VMT_DOUBLE); return Word64(u); }
    Assembler& PushS(const char* text) { Op(OP_PUSH, VMT_STRING); return Word(VM_StringIntern(text)); }

    // Variable operand words: the simple form (instance in the immediate) and
    // the popped-instance form.
    static uint32_t VarSimple(int32_t id, int32_t instance, uint16_t* imm) {
        uint32_t w = static_cast<uint32_t>(id) | VM_VAR_INSTANCE_IMMEDIATE | VM_VAR_NO_INDEX;
        if (instance >= 100000) {
            w |= VM_VAR_INSTANCE_PLUS_100000;
            *imm = static_cast<uint16_t>(instance - 100000);
        } else {
            *imm = static_cast<uint16_t>(instance);
        }
        return w;
    }
    // Read id of instance (immediate form, no index).
    Assembler& PushVar(int32_t id, int32_t instance) {
        uint16_t imm;
        uint32_t w = VarSimple(id, instance, &imm);
        Op(OP_PUSH, VMT_VAR, 0, imm);
        return Word(w);
    }
    // Store a value of type valueType into id of instance (immediate form).
    Assembler& PopVar(int32_t id, int32_t instance, uint8_t valueType) {
        uint16_t imm;
        uint32_t w = VarSimple(id, instance, &imm);
        Op(OP_POP, VMT_VAR, valueType, imm);
        return Word(w);
    }
    // Forms that pop the instance (and an index unless noIndex).
    Assembler& PushVarStacked(int32_t id, bool noIndex) {
        Op(OP_PUSH, VMT_VAR);
        return Word(static_cast<uint32_t>(id) | (noIndex ? VM_VAR_NO_INDEX : 0u));
    }
    Assembler& PopVarStacked(int32_t id, bool noIndex, uint8_t valueType, uint8_t where = VMT_VAR) {
        Op(OP_POP, where, valueType);
        return Word(static_cast<uint32_t>(id) | (noIndex ? VM_VAR_NO_INDEX : 0u));
    }

    Assembler& Conv(uint8_t from, uint8_t to) { return Op(OP_CONV, from, to); }
    // Binary operation: right is the top entry's type, left the one beneath.
    Assembler& Bin(uint8_t op, uint8_t right, uint8_t left) { return Op(op, right, left); }
    Assembler& Dup(uint8_t t, uint16_t n = 0) { return Op(OP_DUP, t, 0, n); }
    Assembler& Popz(uint8_t t) { return Op(OP_POPZ, t); }
    Assembler& Ret(uint8_t t = VMT_VAR) { return Op(OP_RET, t); }
    Assembler& Exit() { return Op(OP_EXIT, VMT_INT); }
    Assembler& Call(int32_t id, uint16_t argc) { Op(OP_CALL, VMT_INT, 0, argc); return Word(static_cast<uint32_t>(id)); }
    Assembler& Break(int16_t code) { return Op(OP_BREAK, VMT_NONE, VMT_NONE, static_cast<uint16_t>(code)); }

    Assembler& B(const std::string& l) { return Branch(OP_B, l); }
    Assembler& Bt(const std::string& l) { return Branch(OP_BT, l); }
    Assembler& Bf(const std::string& l) { return Branch(OP_BF, l); }
    Assembler& PushEnv(const std::string& l) { return Branch(OP_PUSHENV, l); }
    Assembler& PopEnv(const std::string& l) { return Branch(OP_POPENV, l); }
    Assembler& PopEnvExit() { return Word(0xBCF00000u); }
    Assembler& Branch(uint8_t op, const std::string& label) {
        m_fixups.emplace_back(m_words.size(), label);
        return Word(uint32_t(op) << 24);
    }
    Assembler& Label(const std::string& name) { m_labels[name] = m_words.size(); return *this; }

    // Byte offset of the next word.
    int32_t Here() const { return static_cast<int32_t>(m_words.size() * 4); }

    // The code as an owned buffer from the tracked heap (null for no words).
    VMBuffer* Finish() {
        for (auto& [at, label] : m_fixups) {
            auto it = m_labels.find(label);
            int32_t off = it == m_labels.end() ? 0 : static_cast<int32_t>(it->second) - static_cast<int32_t>(at);
            m_words[at] = (m_words[at] & 0xFF000000u) | (static_cast<uint32_t>(off) & 0x00FFFFFFu);
        }
        const int32_t size = static_cast<int32_t>(m_words.size() * 4);
        auto* data = static_cast<uint8_t*>(size ? MEM_ALLOC(size, false) : nullptr);
        if (size) memcpy(data, m_words.data(), size);
        return new VMBuffer(data, size, true);
    }

private:
    Assembler& Word64(uint64_t u) { Word(static_cast<uint32_t>(u)); return Word(static_cast<uint32_t>(u >> 32)); }

    std::vector<uint32_t> m_words;
    std::map<std::string, size_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_fixups;
};
