// The saved forms of variable lists and of the globals, written to and read
// from the data library's buffers: save order, marked reals, names the game
// no longer has, and damaged data refused without leaks.
#include "data/Buffer.h"
#include "script/Script_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "script/Code_Variable.h"
#include "script/Value.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The zeroed kind word is what an unmarked real carries, so a test that needs a marked one sets
// kind afterwards.
CValue Real(double d) {
    CValue v = {};
    v.real = d;
    return v;
}

// The text is a heap copy with its terminator, 5 bytes for "text", and the caller must release it
// with CValue::Free.
CValue Str(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    const size_t n = strlen(text) + 1;
    v.text = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(v.text, text, n);
    return v;
}

std::string g_stdout;
// Output is appended, so a test clears g_stdout before it compares the whole text.
void CaptureStdout(const char* text) { g_stdout += text; }

// The buffer takes its input as a CValue, so the integer travels in the real field; a double holds
// each int32_t exactly.
void PutS32(IBuffer* buffer, int32_t n) {
    CValue v = Real(n);
    buffer->Write(BUFFER_S32, &v);
}

// A user variable id for a name private to these tests.
int32_t Id(const char* name) { return Code_Variable_Add(name); }

// An index of -1 addresses the plain variable, not an array element. A failed lookup is reported
// but does not stop the test. The number is taken out before the value is freed.
double GetReal(const CVariableList& list, int32_t id, int32_t index = -1) {
    CValue out = {};
    EXPECT_TRUE(list.GetVar(id, index, &out));
    const double d = out.real;
    CValue::Free(&out);
    return d;
}

// Bytes the program holds that are not spare variable nodes: a load that
// fails must leave this where it was.
int64_t HeldBlocks() { return int64_t{MemoryManager_Totals.blocks.load()} - CVariableList::PoolCount(); }

}  // namespace

TEST(VariableList, SharedBucketIsSearchedAndSavedNewestFirst) {
    CVariableList list;
    CValue a = Real(1), b = Real(2);
    // Ids 100000 and 100064 both leave 32 when divided by 64, which is why both are looked for in
    // bucket 32.
    list.SetVar(100000, -1, &a);
    list.SetVar(100064, -1, &b);
    ASSERT_NE(list.Bucket(32), nullptr);
    EXPECT_EQ(list.Bucket(32)->id, 100064);
    EXPECT_EQ(list.Bucket(32)->bucketNext->id, 100000);
    EXPECT_EQ(GetReal(list, 100000), 1);
    EXPECT_EQ(GetReal(list, 100064), 2);
    EXPECT_EQ(list.Count(), 2);

    // Two named variables 64 ids apart share a bucket: the newer is saved first.
    const int32_t first = Id("saveorder_0");
    char name[32];
    // These 63 names only use up ids, so that saveorder_64 lands exactly 64 after saveorder_0.
    // That needs new names to get consecutive ids, which the assertion below checks.
    for (int i = 1; i < 64; ++i) {
        snprintf(name, sizeof name, "saveorder_%d", i);
        Id(name);
    }
    const int32_t second = Id("saveorder_64");
    ASSERT_EQ(second - first, 64);
    CVariableList named;
    named.SetVar(first, -1, &a);
    named.SetVar(second, -1, &b);
    Buffer_Standard buffer;
    named.Save(&buffer);
    // Writing leaves the position at the end, so the buffer is rewound before reading. The saved
    // list starts with its count, and the first entry's name follows.
    buffer.Seek(0, 0);
    CValue v = {};
    buffer.Read(BUFFER_S32, &v);
    EXPECT_EQ(v.real, 2);
    char* text = buffer.ReadString();
    EXPECT_STREQ(text, "saveorder_64");
    MEM_FREE(text);
}

TEST(VariableList, SaveAndLoadKeepValuesIncludingMarkedReals) {
    const int32_t n = Id("roundtrip_n"), s = Id("roundtrip_s"), m = Id("roundtrip_map"),
                  l = Id("roundtrip_list"), arr = Id("roundtrip_arr");
    CVariableList list;
    CValue v = Real(2.5);
    list.SetVar(n, -1, &v);
    v = Str("text");
    list.SetVar(s, -1, &v);
    // The list must hold its own copy of the text, since this one is freed before the list is
    // saved.
    CValue::Free(&v);
    // Reals that hold a nested ds_map or ds_list index carry a mark in the
    // kind word; the number must survive with it.
    CValue map = Real(7);
    map.kind = 0x80000000u;
    CValue dslist = Real(4);
    dslist.kind = 0x40000000u;
    list.SetVar(m, -1, &map);
    list.SetVar(l, -1, &dslist);
    // An array index packs row and column as row * kArrayRowStride + column, so this sets row 1,
    // element 1, and creates the array on the way.
    list.SetVar(arr, 1 * kArrayRowStride + 1, &map);

    Buffer_Standard buffer;
    list.Save(&buffer);
    buffer.Seek(0, 0);
    CVariableList loaded;
    ASSERT_TRUE(loaded.Load(&buffer));
    // The array counts as one variable however many elements it has, which gives five in all.
    ASSERT_EQ(loaded.Count(), 5);
    EXPECT_EQ(loaded.Find(n)->value.real, 2.5);
    EXPECT_STREQ(loaded.Find(s)->value.text, "text");
    EXPECT_EQ(loaded.Find(m)->value.kind, 0x80000000u);
    EXPECT_EQ(loaded.Find(m)->value.real, 7);
    EXPECT_EQ(loaded.Find(l)->value.kind, 0x40000000u);
    EXPECT_EQ(loaded.Find(l)->value.real, 4);
    const CValue& element = loaded.Find(arr)->value.array->rows[1].elements[1];
    EXPECT_EQ(element.kind, 0x80000000u);
    EXPECT_EQ(element.real, 7);
}

TEST(VariableList, LoadSkipsAnUnknownNameAndStaysInStep) {
    const int32_t first = Id("loadskip_first"), third = Id("loadskip_third");
    Buffer_Standard buffer;
    // The count includes the entry that will be skipped; each entry is a name followed by its
    // serialised value.
    PutS32(&buffer, 3);
    CValue v = Real(1);
    buffer.WriteString("loadskip_first");
    CValue::Serialise(&v, &buffer);
    buffer.WriteString("loadskip_never_compiled");
    CValue arr = {};
    // The unknown entry holds an array, not a single real, so the loader must read through a value
    // of varying length to reach the third name.
    CValue::SetElement(&arr, &v, 2);
    CValue::Serialise(&arr, &buffer);
    CValue::Free(&arr);
    v = Real(3);
    buffer.WriteString("loadskip_third");
    CValue::Serialise(&v, &buffer);
    buffer.Seek(0, 0);

    // Taken after both known names were added, so any growth could only come from the load.
    const int32_t names = Code_Variable_Count();
    g_stdout.clear();
    Console_SetStdoutHook(CaptureStdout);
    CVariableList list;
    const bool ok = list.Load(&buffer);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_stdout, "WARNING: Load game failed to find variable \"loadskip_never_compiled\"\n");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(GetReal(list, first), 1);
    EXPECT_EQ(GetReal(list, third), 3);
    EXPECT_EQ(Code_Variable_Count(), names);  // loading adds no names
}

TEST(VariableList, DamagedSavedListsAreRefusedWithoutLeaks) {
    const int32_t id = Id("damaged_x");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Builds one entry by hand: the count, a known name, then nesting array headers of three words
    // each, with a real 1 innermost. Only one entry is ever written, so a count of 2 or 1000
    // promises data that is not there.
    auto build = [](int32_t count, int nesting, bool cut) {
        Buffer_Standard b;
        PutS32(&b, count);
        b.WriteString("damaged_x");
        for (int i = 0; i < nesting; ++i) {
            PutS32(&b, VALUE_ARRAY);
            PutS32(&b, 1);
            PutS32(&b, 1);
        }
        CValue v = Real(1);
        CValue::Serialise(&v, &b);
        std::vector<uint8_t> out(b.GetData(), b.GetData() + b.GetPosition());
        // Dropping the last 6 bytes ends the data before the innermost real is complete.
        if (cut) out.resize(out.size() - 6);
        return out;
    };
    const Case cases[] = {
        {"negative count", build(-1, 0, false)},
        {"count past the data", build(1000, 0, false)},
        {"nested too deep", build(1, 300, false)},
        {"cut short", build(1, 2, true)},
        {"second entry missing", build(2, 0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed buffer of exactly this size has no spare room after the data, so a read beyond
        // the last byte cannot be met by growth or padding.
        Buffer_Standard buffer(static_cast<int32_t>(c.bytes.size()), BUFFER_FIXED, 1);
        for (uint8_t byte : c.bytes) {
            CValue v = Real(byte);
            buffer.Write(BUFFER_U8, &v);
        }
        buffer.Seek(0, 0);
        // Measured before the list gets its old variable, so the check after the failed load also
        // proves that this variable's storage was given back.
        const int64_t held = HeldBlocks();
        CVariableList list;
        CValue old = Real(5);
        list.SetVar(id, -1, &old);
        EXPECT_FALSE(list.Load(&buffer));
        // A refused load leaves the list empty: neither the old value 5 nor entries read before
        // the damage remain.
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(HeldBlocks(), held);
    }
    // An empty list is a valid save.
    Buffer_Standard empty;
    PutS32(&empty, 0);
    empty.Seek(0, 0);
    CVariableList list;
    EXPECT_TRUE(list.Load(&empty));
}

TEST(GlobalVariables, SaveLoadRoundTripAndDamagedLoadChangesNothing) {
    const int32_t id = Id("global_score");
    Variable_Global_Init();
    Variable_Global_Declare(id);
    // The id depends on how many names earlier tests met, so the flag count does too.
    const int32_t flagCount = Script_State.tables.globalDeclaredCount;
    CValue v = Real(42);
    Variable_Global_Set(id, -1, &v);
    Buffer_Standard saved;
    Variable_Global_Save(&saved);

    // Starting over removes the declaration and the 42, so what is found afterwards can only come
    // from the load.
    Variable_Global_Init();
    saved.Seek(0, 0);
    ASSERT_TRUE(Variable_Global_Load(&saved));
    EXPECT_TRUE(Variable_Global_IsDeclared(id));
    EXPECT_EQ(Script_State.tables.globalDeclaredCount, flagCount);
    CValue out = {};
    EXPECT_TRUE(Variable_Global_Get(id, -1, &out));
    EXPECT_EQ(out.real, 42);

    // Flags claiming more entries than the data holds.
    std::vector<uint8_t> bytes(saved.GetData(), saved.GetData() + saved.GetPosition());
    bytes.resize(bytes.size() - 400);
    Buffer_Standard damaged(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
    for (uint8_t byte : bytes) {
        CValue b = Real(byte);
        damaged.Write(BUFFER_U8, &b);
    }
    damaged.Seek(0, 0);
    // Here the globals already hold the loaded 42, so the count must come out the same with that
    // value still in place.
    const int64_t held = HeldBlocks();
    EXPECT_FALSE(Variable_Global_Load(&damaged));
    EXPECT_EQ(HeldBlocks(), held);
    // Unlike a variable list, which a failed load empties, the globals keep both their declaration
    // and their value.
    EXPECT_TRUE(Variable_Global_IsDeclared(id));
    // Cleared so that the 42 from the earlier read cannot pass for a fresh one.
    out = {};
    EXPECT_TRUE(Variable_Global_Get(id, -1, &out));
    EXPECT_EQ(out.real, 42);
}
