// Scripts: the table (growth, names, empty slots), the "SCPT" reader in
// source-text and compiled-code games and on damaged bodies, preparation,
// and Script_Execute's argument slots.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "game/GameData.h"
#include "game/Script.h"
#include "script/Code.h"
#include "script/Code_Error.h"
#include "support/TestScript.h"
#include "script/Code_Function.h"
#include "script/Code_World.h"
#include "script/VM.h"
#include "script/Variable_Main.h"

#include "support/EngineFixture.h"

#include "game/Game_State.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// An SCPT body: entries {name, text or code index}; the list patched last.
struct ScriptChunk : ListChunkBody {
    using ListChunkBody::ListChunkBody;
    // Both strings go in ahead of the entry, which holds their two references: name at +0 and text
    // at +4.
    uint32_t Entry(const char* name, const char* text) {
        const uint32_t nameRef = f.Str(name);
        const uint32_t textRef = f.Str(text);
        const uint32_t at = f.U32(nameRef);
        f.U32(textRef);
        return at;
    }
    // Has the same two-word shape as a source entry, but the second word is a number and not a
    // reference. The reader can't tell them apart from the bytes alone.
    uint32_t CompiledEntry(const char* name, uint32_t codeIndex) {
        const uint32_t nameRef = f.Str(name);
        const uint32_t at = f.U32(nameRef);
        f.U32(codeIndex);
        return at;
    }
    bool Load() {
        const GameFile file = f.File();
        return Script_Load(file, Chunk(GameData_Tag("SCPT")));
    }
};

int g_exits = 0;

class ScriptTest : public EngineFixture {
protected:
    // The base fixture is set up before the exit handler is installed. The counter is global and
    // outlives a test, so it is reset each time.
    void SetUp() override {
        EngineFixture::SetUp();
        g_exits = 0;
        Test_StartScriptExit([](int) { ++g_exits; });
    }
};

TEST_F(ScriptTest, TableGrowsAndFindsTheLowestIndex) {
    // The temporary string is gone at the end of each statement, so the lookups below work only if
    // the table keeps its own copy of the name. A null text is accepted.
    for (int i = 0; i < 150; ++i) EXPECT_EQ(Script_Add(("scr_" + std::to_string(i)).c_str(), nullptr), i);
    // A name already in use is accepted and gets its own index. Looking it up then returns 7, the
    // lowest match, and not the newest.
    EXPECT_EQ(Script_Add("scr_7", nullptr), 150);
    EXPECT_EQ(Script_Number(), 151);
    EXPECT_EQ(Script_FindByName("scr_7"), 7);
    EXPECT_EQ(Script_FindByName("scr_149"), 149);
    EXPECT_EQ(Script_FindByName("SCR_7"), -1);
    EXPECT_STREQ(Script_Get(149)->name, "scr_149");
    EXPECT_STREQ(Script_GetName(150), "scr_7");
    EXPECT_STREQ(Script_GetName(151), "<undefined>");
    EXPECT_STREQ(Script_GetName(-1), "<undefined>");
}

TEST_F(ScriptTest, ScriptTableFindsTheLowestIndexAndBoundsItsLookups) {
    EXPECT_EQ(Script_Add("scr_a", nullptr), 0);
    EXPECT_EQ(Script_Add("scr_b", nullptr), 1);
    EXPECT_EQ(Script_Add("scr_a", nullptr), 2);
    EXPECT_EQ(Script_FindByName("scr_a"), 0);
    EXPECT_EQ(Script_FindByName("scr_b"), 1);
    EXPECT_EQ(Script_FindByName("SCR_A"), -1);
    // A null name is a plain miss, not an error. Likewise, index 3 equals the count and is the
    // first one out of range, for which Script_Get returns null.
    EXPECT_EQ(Script_FindByName(nullptr), -1);
    EXPECT_EQ(Script_Number(), 3);
    ASSERT_NE(Script_Get(2), nullptr);
    EXPECT_STREQ(Script_Get(2)->name, "scr_a");
    EXPECT_EQ(Script_Get(3), nullptr);
    EXPECT_EQ(Script_Get(-1), nullptr);
}

TEST_F(ScriptTest, LoadsSourceScriptsAndEmptySlots) {
    ScriptChunk c(3);
    // Slots 0 and 2 share a name on purpose, so the lookup has two matches to choose from, with
    // the unset slot 1 between them.
    c.Set(0, c.Entry("scr_a", "return 1;"));
    c.Set(2, c.Entry("scr_a", "return 2;"));
    ASSERT_TRUE(c.Load());
    EXPECT_EQ(Script_Number(), 3);
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_EQ(Script_Get(1), nullptr);
    EXPECT_STREQ(Script_GetName(1), "<undefined>");
    EXPECT_EQ(Script_FindByName("scr_a"), 0);
    EXPECT_STREQ(Script_Get(2)->GetText(), "return 2;");
    // The record's name lies in the game data; the table's is a copy.
    const GameFile file = c.f.File();
    EXPECT_TRUE(file.ContainsPointer(Script_Get(0)->name));
    EXPECT_FALSE(file.ContainsPointer(Script_GetName(0)));
    // The text is a copy too: it outlives changes to the file bytes.
    c.f.bytes.assign(c.f.bytes.size(), 0);
    EXPECT_STREQ(Script_Get(0)->GetText(), "return 1;");
    EXPECT_STREQ(Script_GetName(0), "scr_a");
}

TEST_F(ScriptTest, CompiledGamesKeepTheCodeIndex) {
    // Must be set before loading, because it decides whether the entry's second word is taken as a
    // code index or as a text reference.
    Game_State.data.compiledCode = true;
    ScriptChunk c(1);
    c.Set(0, c.CompiledEntry("scr_c", 12345));
    ASSERT_TRUE(c.Load());
    const CScript* s = Script_Get(0);
    EXPECT_EQ(s->codeIndex, 12345);
    // Without source text the script gives an empty string and not null, so callers can read it
    // without a check.
    EXPECT_STREQ(s->GetText(), "");
    // An index naming no code-table entry fails the preparation.
    EXPECT_FALSE(Script_Prepare());
    // The last error may be null, and building a std::string from null is undefined, hence the
    // fallback to an empty one.
    EXPECT_NE(std::string(Script_State.error.last ? Script_State.error.last : "").find("COMPILATION ERROR in Script: scr_c"),
              std::string::npos);
}

TEST_F(ScriptTest, DamagedBodiesAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(ScriptChunk& c, uint32_t entry);
    };
    // An entry takes 8 bytes, so one placed 4 bytes before the end has room for its name reference
    // but not for its text. The patches at e and e + 4 hit those two references in turn.
    const Case cases[] = {
        {"count beyond the chunk", [](ScriptChunk& c, uint32_t) { c.f.Patch(c.list, 2); }},
        {"entry outside the file", [](ScriptChunk& c, uint32_t) { c.Set(0, 0xFFFFFFFEu); }},
        {"entry cut by the end", [](ScriptChunk& c, uint32_t) { c.Set(0, c.f.Here() - 4); }},
        {"bad name reference", [](ScriptChunk& c, uint32_t e) { c.f.Patch(e, 0xFFFFFFFFu); }},
        {"bad text reference", [](ScriptChunk& c, uint32_t e) { c.f.Patch(e + 4, 2); }},
    };
    for (const Case& k : cases) {
        ScriptChunk c(1);
        const uint32_t e = c.Entry("s", "return 0;");
        c.Set(0, e);
        k.damage(c, e);
        EXPECT_FALSE(c.Load()) << k.what;
        // Refusing the body isn't enough: no half-read script may stay in the table.
        EXPECT_FALSE(Script_Exists(0)) << k.what;
    }
}

// What the script saw in the argument slots when it ran.
std::vector<double> g_seen;
// Runs as a native function inside the script, so it sees the slots while the call is in progress
// and before the caller's values return. A slot that isn't a real is recorded as -999, which
// matches none of the expected numbers.
void F_Snapshot(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    g_seen.clear();
    for (int i = 0; i < kArgumentWindow; ++i) {
        const CValue& v = Script_State.vm.args.window[i];
        g_seen.push_back(v.Kind() == VALUE_REAL ? v.real : -999.0);
    }
}

TEST_F(ScriptTest, PrepareAndExecuteKeepTheCallersArguments) {
    int32_t id = -1;
    // The function is added only if the name isn't known yet, so a repeated run doesn't register
    // it twice.
    if (!Code_Function_Find("test_snapshot", &id)) Code_Function_Add("test_snapshot", F_Snapshot, 0);
    Variable_Global_Init();
    ScriptChunk c(2);
    c.Set(0, c.Entry("scr_snap", "test_snapshot(); return 5;"));
    c.Set(1, c.Entry("scr_bad", "return ((;"));
    ASSERT_TRUE(c.Load());
    // The overall result is false because of scr_bad, yet the code of scr_snap must remain usable,
    // as the check on GetCode below confirms.
    EXPECT_FALSE(Script_Prepare());  // the second one does not compile
    EXPECT_NE(std::string(Script_State.error.last ? Script_State.error.last : "").find("COMPILATION ERROR in Script: scr_bad"),
              std::string::npos);
    ASSERT_NE(Script_Get(0)->GetCode(), nullptr);

    // The caller's slots get 50 to 65 and the arguments 1 to 3. The ranges don't overlap, so each
    // value seen later shows where it came from.
    for (int i = 0; i < 16; ++i) CValue::SetReal(&Script_State.vm.args.window[i], 50.0 + i);
    CValue args[3] = {};
    for (int i = 0; i < 3; ++i) CValue::SetReal(&args[i], i + 1.0);
    // The world's instances are out of this layer's reach; the head is all
    // the script engine reads of one, and this script reads nothing of it.
    CInstanceHead head;
    CGameInstance& self = *reinterpret_cast<CGameInstance*>(&head);
    CValue result{};
    ASSERT_TRUE(Script_Execute(0, &self, &self, 3, &result, args));
    EXPECT_EQ(result.real, 5.0);
    ASSERT_EQ(g_seen.size(), 16u);
    EXPECT_EQ(g_seen[0], 1.0);
    EXPECT_EQ(g_seen[2], 3.0);
    // Slots beyond the three arguments must read 0. Slot 3 held 53 before the call, and seeing
    // that here would mean the caller's values leaked into the script.
    for (int i = 3; i < 16; ++i) EXPECT_EQ(g_seen[i], 0.0) << i;
    // After the call all sixteen slots hold the caller's values again, including the three that
    // the arguments had replaced.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Script_State.vm.args.window[i].real, 50.0 + i) << i;

    // With a count of 0 the argument pointer may be null, and the script then sees sixteen zeros.
    ASSERT_TRUE(Script_Execute(0, &self, &self, 0, &result, nullptr));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g_seen[i], 0.0) << i;
    // Index 7 names no script. The call fails and leaves the slots as they were, so slot 3 still
    // holds 50 + 3 = 53.
    EXPECT_FALSE(Script_Execute(7, &self, &self, 0, &result, nullptr));
    EXPECT_EQ(Script_State.vm.args.window[3].real, 53.0);
    CValue::Free(&result);
}

}  // namespace
