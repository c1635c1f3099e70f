// Variable lists and their dumps, the built-in variable table, the globals
// and the user variable names. The saved forms are written through the data
// library's buffers and tested with them.
#include "FakeWorld.h"
#include "script/Script_State.h"

#include "base/Console.h"
#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "support/DialogsInUse.h"
#include "script/Code_Variable.h"
#include "script/Value.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The zeroed kind stands for a real, so setting the number is enough, and the value owns nothing
// that needs a Free.
CValue Real(double d) {
    CValue v = {};
    v.real = d;
    return v;
}

// The caller owns the text, which comes from MEM_ALLOC so that CValue::Free can release it. The
// text must not be null, since strlen reads it at once.
CValue Str(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    const size_t n = strlen(text) + 1;
    v.text = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(v.text, text, n);
    return v;
}

struct RecordingConsole : tagIConsole {
    std::string text;
    bool Noop(int, int) override { return true; }
    void Output(const char* format, ...) override {
        // One call keeps at most 4095 bytes, because vsnprintf cuts the rest; an expected text
        // longer than that has to arrive through several calls.
        char line[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

// A user variable id for a name private to these tests.
int32_t Id(const char* name) { return Code_Variable_Add(name); }

// Index -1 reads the whole value. A missing variable also reads as 0, so a result of 0 does not
// prove that the variable exists.
double GetReal(const CVariableList& list, int32_t id, int32_t index = -1) {
    CValue out = {};
    EXPECT_TRUE(list.GetVar(id, index, &out));
    const double d = out.real;
    CValue::Free(&out);
    return d;
}

}  // namespace

// ---- lists ---------------------------------------------------------------------------

TEST(VariableList, ClearedNodesAreReusedWithoutAllocating) {
    CVariableList a, b;
    CValue one = Real(1);
    for (int32_t id = 100000; id < 100003; ++id) a.SetVar(id, -1, &one);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_FALSE(a.Exists(100000));
    // Taken after Clear and before b is filled. The values are reals, which need no block of their
    // own, so a changed total would come from the nodes; b takes as many as a gave up.
    const uint32_t blocks = MemoryManager_Totals.blocks.load();
    for (int32_t id = 200000; id < 200003; ++id) b.SetVar(id, -1, &one);
    EXPECT_EQ(MemoryManager_Totals.blocks.load(), blocks);
    EXPECT_EQ(b.Count(), 3);
}

TEST(VariableList, ClearEmptiesEveryBucketWhateverTheCount) {
    // Small lists empty only their own buckets, large ones the whole table;
    // ids 64 apart share a bucket.
    CValue one = Real(1);
    for (const int32_t count : {1, 2, 8, 9, 200}) {
        CVariableList list;
        // k % 3 picks one of three ids in the same bucket and k / 3 moves on to the next bucket: k
        // = 0, 1, 2 give 100000, 100064, 100128, and k = 3 gives 100001. From k = 192 some ids
        // repeat (192 gives 100064 again), so 200 writes are fewer than 200 variables.
        for (int32_t k = 0; k < count; ++k) list.SetVar(100000 + 64 * (k % 3) + k / 3, -1, &one);
        list.Clear();
        EXPECT_EQ(list.Count(), 0) << count;
        EXPECT_EQ(list.First(), nullptr) << count;
        // Cleared nodes are handed to other lists, so a bucket head left standing here would lead
        // into nodes this list no longer owns.
        for (int32_t b = 0; b < CVariableList::kBucketCount; ++b) EXPECT_EQ(list.Bucket(b), nullptr) << count;
        list.SetVar(100000, -1, &one);
        EXPECT_EQ(list.Count(), 1) << count;
        EXPECT_EQ(GetReal(list, 100000), 1) << count;
    }
}

TEST(VariableList, MissingVariablesReadAsZeroUnlessTheOptionMakesThemErrors) {
    CVariableList list;
    // Starts at 5 so that the 0 expected below must have been written by the read.
    CValue out = Real(5);
    // An element outside the array fails and says where.
    CValue x = Real(3);
    // Writing element 2 of a new variable makes one row of length 3, which is the rowLength the
    // failed read reports. Index 40 is still within row 0, so it is reported as column 40.
    list.SetVar(100002, 2, &x);
    EXPECT_FALSE(list.GetVar(100002, 40, &out));
    EXPECT_TRUE(Script_State.run.arrayError.failed);
    EXPECT_EQ(Script_State.run.arrayError.column, 40);
    EXPECT_EQ(Script_State.run.arrayError.rowLength, 3);
    EXPECT_EQ(GetReal(list, 100002, 2), 3);

    // The next read forgets that failure.
    EXPECT_TRUE(list.GetVar(100001, -1, &out));
    EXPECT_EQ(out.real, 0);
    EXPECT_FALSE(Script_State.run.arrayError.failed);

    Script_State.run.undefinedIsError = true;
    EXPECT_FALSE(list.GetVar(100001, -1, &out));
    // A failed read still writes its output, so callers must go by the return value and not by
    // whether the output changed.
    EXPECT_EQ(out.real, 12345678.9);
}

TEST(VariableList, AssignCopiesStringsAndSharesArrays) {
    CVariableList source, copy;
    CValue s = Str("hello"), one = Real(1);
    source.SetVar(100000, -1, &s);
    // Index 0, unlike -1, makes the variable an array, which gives Assign something to share.
    source.SetVar(100001, 0, &one);
    CValue::Free(&s);
    CValue other = Real(9);
    copy.SetVar(100005, -1, &other);
    copy.Assign(&source);
    EXPECT_FALSE(copy.Exists(100005));
    ASSERT_EQ(copy.Count(), 2);
    const CVariableNode* a = source.Find(100000);
    const CVariableNode* b = copy.Find(100000);
    EXPECT_STREQ(b->value.text, "hello");
    EXPECT_NE(a->value.text, b->value.text);
    EXPECT_EQ(copy.Find(100001)->value.array, source.Find(100001)->value.array);
    // One reference for each list. Later writes through either list depend on this count to clone
    // the array first.
    EXPECT_EQ(source.Find(100001)->value.array->refCount, 2);
    // Assign drops what the target held, as 100005 showed, so emptying the target first would
    // destroy the source when both are the same list.
    copy.Assign(&copy);  // itself: nothing lost
    EXPECT_EQ(copy.Count(), 2);
}

// ---- dumps -----------------------------------------------------------------------------

TEST(VariableList, DumpShowsNamesIdsAndValues) {
    // The id depends on how many names were registered earlier in the run, so the expected text is
    // built from it instead of a fixed number.
    const int32_t id = Id("dump_greeting");
    CVariableList list;
    CValue s = Str("hi");
    list.SetVar(id, -1, &s);
    CValue::Free(&s);
    RecordingConsole console;
    list.Dump(&console);
    EXPECT_EQ(console.text, "dump_greeting(" + std::to_string(id) + ") = \"hi\"\n");
}

TEST(VariableList, PrintValueForms) {
    CValue grid = {};  // 40 rows of 2
    CValue one = Real(1);
    // Only column 1 is written; column 0 is passed over and reads 0, which is why each row prints
    // as 0 and 1.
    for (int32_t r = 0; r < 40; ++r) CValue::SetElement(&grid, &one, r * kArrayRowStride + 1);
    CValue wide = {};  // one row of 40
    // Index 39 makes the row 40 long. The printout stops after 30 elements, so the 1 at the end
    // never shows and the expected text holds only zeros.
    CValue::SetElement(&wide, &one, 39);
    CValue str = Str("quoted");
    std::string row2 = "{ 0 ,1},  ";
    std::string rows30;
    for (int i = 0; i < 30; ++i) rows30 += row2;
    std::string elems30 = "0";
    for (int i = 1; i < 30; ++i) elems30 += " ,0";
    // The cases hold plain copies of grid, wide and str that point to the same storage. Only the
    // originals are freed after the loop; freeing the cases as well would release the blocks
    // twice.
    struct Case {
        CValue value;
        std::string text;
    } cases[] = {
        {Real(3), "3"},
        {Real(-7), "-7"},
        {Real(2.5), "2.500000"},
        {Real(1e10), "10000000000.000000"},
        {str, "\"quoted\""},
        {grid, "{ " + rows30 + " ...  }"},
        {wide, "{ { " + elems30 + " ... },   }"},
    };
    for (const Case& c : cases) {
        RecordingConsole console;
        Variable_PrintValue(&console, &c.value);
        EXPECT_EQ(console.text, c.text);
    }
    CValue::Free(&grid);
    CValue::Free(&wide);
    CValue::Free(&str);
}

// An error report in a loop prints every variable each time: a value shows
// at most 400 bytes of its form, then its length, whatever it holds.
TEST(VariableList, PrintValueCutsLongValuesAndShowsTheirLength) {
    std::string accents;
    // Each character is two bytes, so the text is 600 bytes but 300 characters, and the length
    // shown after a cut counts characters.
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
    CValue texts = {};  // 40 rows of 2 long texts
    CValue page = Str(std::string(1000, 'p').c_str());
    for (int32_t r = 0; r < 40; ++r) CValue::SetElement(&texts, &page, r * kArrayRowStride + 1);
    CValue::Free(&page);
    // The opening quote counts towards the 400 bytes: 398 letters and two quotes just fit, while
    // 399 letters would need 401, so the closing quote gives way to the length. With the two-byte
    // characters the cut falls at 399 bytes, as the one byte left cannot hold another. An array is
    // cut in the same way, even inside an element, and gives its row count.
    struct Case {
        CValue value;
        std::string text;
    } cases[] = {
        {Str(std::string(398, 'a').c_str()), "\"" + std::string(398, 'a') + "\""},  // 400 bytes: whole
        {Str(std::string(399, 'a').c_str()), "\"" + std::string(399, 'a') + "... (399 characters)"},
        {Str(std::string(1 << 20, 'm').c_str()), "\"" + std::string(399, 'm') + "... (1048576 characters)"},
        // Never half a character: 199 of them fill 398 bytes after the quote.
        {Str(accents.c_str()), "\"" + accents.substr(0, 398) + "... (300 characters)"},
        {texts, ("{ { 0 ,\"" + std::string(1000, 'p')).substr(0, 400) + "... (40 rows)"},
    };
    for (Case& c : cases) {
        RecordingConsole console;
        Variable_PrintValue(&console, &c.value);
        EXPECT_EQ(console.text, c.text);
        // Each case is the sole owner of its value here, so it is freed in the loop, which is why
        // the loop variable is not const.
        CValue::Free(&c.value);
    }
}

// ---- built-in variables ----------------------------------------------------------------------

namespace {

// Shared by the accessors below and not reset by the fixture, so a test has to store a value
// before it relies on reading one.
double g_stored = 0;
bool GetStored(CGameInstance*, int32_t index, CValue* out) {
    // Adding the index lets a test see which index reached the getter; -1 adds nothing. Only the
    // number is set, so the caller must pass a value whose kind is already real.
    out->real = g_stored + (index > 0 ? index : 0);
    return true;
}
bool SetStored(CGameInstance*, int32_t, CValue* value) {
    g_stored = value->real;
    return true;
}

// Collects messages in place of showing them, so a test can count them and compare their text.
struct RecordingDialogs : DialogProvider {
    std::vector<std::string> messages;
    void ShowMessage(const char*, const char* text) override { messages.push_back(text); }
    bool AskQuestion(const char*, const char*) override { return false; }
    void ShowFatal(const char*, const char*) override {}
};

// The table is global and its names win over user variables, so an entry such as "x" left behind
// would change how other tests resolve that name. It is therefore emptied on both sides of each
// test.
class BuiltinVariables : public ::testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Reset(); }
    void TearDown() override { Variable_BuiltIn_Reset(); }
};

}  // namespace

TEST_F(BuiltinVariables, TableLookupsAndLimit) {
    Variable_BuiltIn_Add("x", GetStored, SetStored);
    Variable_BuiltIn_Add("id", GetStored, nullptr);
    // An id is the position in the order of adding: "x" took 0 and "id" takes 1.
    EXPECT_EQ(Variable_BuiltIn_Find("id"), 1);
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);  // exact case
    // A null setter is what makes a variable read-only.
    EXPECT_FALSE(Script_State.tables.builtIns[1].canSet);
    for (int32_t index : {-1, 2, 100000}) EXPECT_STREQ(Variable_BuiltIn_Name(index), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_Name(0), "x");
    // Names resolve to built-ins before user variables.
    EXPECT_EQ(Code_Variable_Lookup("id"), 1);

    RecordingDialogs dialogs;
    {
        // Declared after dialogs and closed by its own block, so the provider outlives its use.
        const DialogsInUse use(&dialogs);
        char name[16];
        // With the two entries above this makes 501 additions. "v499" takes the last place, index
        // 499, and "v500" is refused with the one message checked below.
        for (int i = 2; i < 501; ++i) {
            snprintf(name, sizeof name, "v%d", i);
            Variable_BuiltIn_Add(name, GetStored, nullptr);
        }
    }
    EXPECT_EQ(Script_State.tables.builtInCount, 500);
    EXPECT_EQ(Variable_BuiltIn_Find("v500"), -1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "INTERNAL ERROR: Adding too many variables");
}

// Ids below 100000 go to the built-in table, where the setter and getter run; ids from 100000 up
// go to the instance's list. A built-in id with no entry fails instead of falling through to that
// list.
TEST_F(BuiltinVariables, AccessDispatchesByIdRange) {
    Variable_BuiltIn_Add("x", GetStored, SetStored);
    Variable_BuiltIn_Add("id", GetStored, nullptr);
    CGameInstance self(0, 0, 100001, -1);
    CValue v = Real(12);
    EXPECT_TRUE(Variable_SetValue(&self, 0, -1, &v));
    EXPECT_EQ(g_stored, 12);
    EXPECT_FALSE(Variable_SetValue(&self, 1, -1, &v));  // read-only
    EXPECT_FALSE(Variable_SetValue(&self, 7, -1, &v));  // not registered
    CValue out = {};
    EXPECT_TRUE(Variable_GetValue(&self, 0, 3, &out));
    // The stored 12 plus index 3, which shows that the index is passed on to the getter.
    EXPECT_EQ(out.real, 15);
    out = {};
    EXPECT_FALSE(Variable_GetValue(&self, 2, -1, &out));

    // User variables live in the instance's own list.
    v = Real(4);
    EXPECT_TRUE(Variable_SetValue(&self, 100000, -1, &v));
    EXPECT_EQ(GetReal(*self.variables, 100000), 4);
    out = {};
    EXPECT_TRUE(Variable_GetValue(&self, 100000, -1, &out));
    EXPECT_EQ(out.real, 4);
}

// ---- globals ------------------------------------------------------------------------------

TEST(GlobalVariables, DeclarationsGrowTheFlagsInSteps) {
    Variable_Global_Init();
    EXPECT_EQ(Script_State.tables.globalDeclaredCount, 10000);
    Variable_Global_Declare(99999);  // below the user ids: ignored
    EXPECT_FALSE(Script_State.tables.globals->Exists(99999));
    // Offset 12500 lies past the 10000 flags, so they grow to 13000, beyond the one flag needed,
    // and spare later declarations a resize.
    Variable_Global_Declare(100000 + 12500);
    EXPECT_EQ(Script_State.tables.globalDeclaredCount, 13000);
    EXPECT_TRUE(Variable_Global_IsDeclared(100000 + 12500));
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 12499));
    // Offset 13000 is the first one past the flags; it and ids below the user range answer false.
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 13000));
    EXPECT_FALSE(Variable_Global_IsDeclared(-5));
    // Declaring also creates the variable in the globals list, besides setting its flag.
    EXPECT_TRUE(Script_State.tables.globals->Exists(100000 + 12500));
    Variable_Global_Init();
    EXPECT_EQ(Script_State.tables.globalDeclaredCount, 10000);
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 12500));
}

// ---- user variable names ------------------------------------------------------------------

TEST(UserVariableNames, FindNeverAddsLookupDoes) {
    // Names from earlier tests may already be registered, so ids are checked relative to this
    // count. "names_fresh" itself must not have been registered before.
    const int32_t before = Code_Variable_Count();
    EXPECT_EQ(Code_Variable_Find("names_fresh"), -1);
    EXPECT_EQ(Code_Variable_Count(), before);
    const int32_t id = Code_Variable_Lookup("names_fresh");
    EXPECT_EQ(id, 100000 + before);
    EXPECT_EQ(Code_Variable_Find("names_fresh"), id);
    EXPECT_EQ(Code_Variable_Add("names_fresh"), id);
    EXPECT_EQ(Code_Variable_Find("Names_Fresh"), -1);  // exact case
    // The very next id, so neither the repeated Add nor the failed Find used one up.
    EXPECT_EQ(Code_Variable_Add("names_next"), id + 1);
    EXPECT_STREQ(Code_Variable_Name(id), "names_fresh");
    // The count is the first unused offset, so this asks for the id just past the end.
    EXPECT_STREQ(Code_Variable_Name(100000 + Code_Variable_Count()), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_UserName(99999), "<unknown variable>");
    // An entry without a name takes an id but is never found by name.
    const int32_t unnamed = Code_Variable_Add(nullptr);
    EXPECT_EQ(unnamed, id + 2);
    EXPECT_STREQ(Code_Variable_Name(unnamed), "<unknown variable>");
}
