// A few helpers that write game-file chunks into a byte vector, and a fixture
// that resets the loader, lets the script engine find the game's scripts and
// captures the console.
#pragma once

#include "base/Console.h"
#include "game/CodeRefs.h"
#include "game/GameData.h"
#include "game/Header.h"
#include "game/Options.h"
#include "game/Script.h"
#include "script/Code_Error.h"
#include "support/TestScript.h"
#include "script/Code_Function.h"
#include "script/Code_Variable.h"
#include "script/Code_World.h"
#include "script/VM_Format.h"
#include "script/Variable_Main.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

class FileBuilder {
public:
    FileBuilder() {
        Raw("FORM");
        U32(0);
    }
    uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
    void U32(uint32_t v) {
        Append(&v, 4);
    }
    void Raw(const char* text) { Append(text, strlen(text)); }
    // Resize and copy rather than a range insert: GCC 12 at -O3 reports a
    // false overflow for the insert's inlined move.
    void Append(const void* data, size_t size) {
        size_t at = bytes.size();
        bytes.resize(at + size);
        if (size) memcpy(bytes.data() + at, data, size);
    }
    void SetU32(uint32_t at, uint32_t v) { memcpy(bytes.data() + at, &v, 4); }
    uint32_t GetU32(uint32_t at) const {
        uint32_t v;
        memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    // Starts a chunk; returns the offset of its body.
    uint32_t Begin(const char* tag) {
        Raw(tag);
        U32(0);
        return Here();
    }
    void End(uint32_t body) { SetU32(body - 4, Here() - body); }
    void Chunk(const char* tag, const std::vector<uint32_t>& words) {
        const uint32_t body = Begin(tag);
        for (uint32_t w : words) U32(w);
        End(body);
    }
    // A string chunk; returns the string references (offsets of characters).
    std::vector<uint32_t> Strings(const std::vector<std::string>& texts) {
        const uint32_t body = Begin("STRG");
        U32(static_cast<uint32_t>(texts.size()));
        const uint32_t list = Here();
        for (size_t i = 0; i < texts.size(); ++i) U32(0);
        std::vector<uint32_t> refs;
        for (size_t i = 0; i < texts.size(); ++i) {
            SetU32(list + uint32_t(i) * 4, Here());
            U32(static_cast<uint32_t>(texts[i].size()));
            refs.push_back(Here());
            bytes.insert(bytes.end(), texts[i].begin(), texts[i].end());
            bytes.push_back(0);
            while (bytes.size() % 4) bytes.push_back(0);
        }
        End(body);
        return refs;
    }
    // A code chunk; returns the offset of each entry's first instruction.
    std::vector<uint32_t> Code(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& entries) {
        const uint32_t body = Begin("CODE");
        U32(static_cast<uint32_t>(entries.size()));
        const uint32_t list = Here();
        for (size_t i = 0; i < entries.size(); ++i) U32(0);
        std::vector<uint32_t> starts;
        for (size_t i = 0; i < entries.size(); ++i) {
            SetU32(list + uint32_t(i) * 4, Here());
            U32(entries[i].first);
            U32(static_cast<uint32_t>(entries[i].second.size() * 4));
            starts.push_back(Here());
            for (uint32_t w : entries[i].second) U32(w);
        }
        End(body);
        return starts;
    }
    // "VARI" / "FUNC": {name, count, first occurrence} entries.
    void Refs(const char* tag, const std::vector<std::array<uint32_t, 3>>& entries) {
        const uint32_t body = Begin(tag);
        for (const auto& e : entries)
            for (uint32_t w : e) U32(w);
        End(body);
    }
    std::vector<uint8_t>& Finish() {
        SetU32(4, Here() - 8);
        return bytes;
    }

    std::vector<uint8_t> bytes;
};

inline uint32_t PushVar() { return VM_Word(OP_PUSH, VMT_VAR, VMT_VAR); }
inline uint32_t PopVar() { return VM_Word(OP_POP, VMT_VAR, VMT_VAR); }
inline uint32_t CallWord(uint16_t argc) { return VM_Word(OP_CALL, VMT_INT, 0, argc); }
inline uint32_t PushString() { return VM_Word(OP_PUSH, VMT_STRING, 0); }
// Variable operand: kind bits and a signed 29-bit distance to the next occurrence.
inline uint32_t VarOperand(uint32_t kind, int32_t distance) {
    return kind | (static_cast<uint32_t>(distance) & VM_VAR_ID_MASK);
}

class LoaderFixture : public EngineFixture {
protected:
    static inline std::string s_log;
    static inline int s_exitCode = 0;

    void SetUp() override {
        EngineFixture::SetUp();
        // The loader on its own: each test registers the readers and
        // built-ins it reads with, and every name is the game's own
        // variable (none is the world's built-in).
        GameData_ClearReaders();
        Variable_BuiltIn_Reset();
        s_log.clear();
        s_exitCode = 0;
        Console_SetStdoutHook([](const char* text) { s_log += text; });
        Test_StartScriptExit([](int code) { s_exitCode = code; });
    }
    void Plug(EngineHooks& hooks) override { hooks.game.registerFunctions = [] {}; }
    bool LoadBoth(std::vector<uint8_t>& file) {
        return GameData_FirstPass(file.data(), static_cast<uint32_t>(file.size())) &&
               GameData_ProcessChunks(file.data(), static_cast<uint32_t>(file.size()));
    }
    bool LoadBothOrLog(FileBuilder& b) {
        const bool ok = LoadBoth(b.bytes);
        if (!ok) ADD_FAILURE() << s_log;
        return ok;
    }
    bool Logged(const std::string& text) const { return s_log.find(text) != std::string::npos; }
};
