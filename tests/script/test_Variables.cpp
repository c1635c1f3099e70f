// Variable lists, their saved form and dumps, the built-in variable table,
// the globals and the user variable names.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "data/Buffer.h"
#include "host/dialog/Dialog.h"
#include "script/Code_Variable.h"
#include "script/Value.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "world/Instance.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

CValue Real(double d) {
    CValue v = {};
    v.real = d;
    return v;
}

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
        char line[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
};

std::string g_stdout;
void CaptureStdout(const char* text) { g_stdout += text; }

void PutS32(IBuffer* buffer, int32_t n) {
    CValue v = Real(n);
    buffer->Write(BUFFER_S32, &v);
}

// A user variable id for a name private to these tests.
int32_t Id(const char* name) { return Code_Variable_Add(name); }

double GetReal(const CVariableList& list, int32_t id, int32_t index = -1) {
    CValue out = {};
    EXPECT_TRUE(list.GetVar(id, index, &out));
    const double d = out.real;
    CValue::Free(&out);
    return d;
}

// Bytes the program holds that are not spare variable nodes: a load that
// fails must leave this where it was.
int64_t HeldBlocks() { return int64_t{MemoryManager::BlockCount()} - CVariableList::PoolCount(); }

}  // namespace

// ---- lists ---------------------------------------------------------------------------

TEST(VariableList, SharedBucketIsSearchedAndSavedNewestFirst) {
    CVariableList list;
    CValue a = Real(1), b = Real(2);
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
    buffer.Seek(0, 0);
    CValue v = {};
    buffer.Read(BUFFER_S32, &v);
    EXPECT_EQ(v.real, 2);
    char* text = buffer.ReadString();
    EXPECT_STREQ(text, "saveorder_64");
    MEM_FREE(text);
}

TEST(VariableList, ClearedNodesAreReusedWithoutAllocating) {
    CVariableList a, b;
    CValue one = Real(1);
    for (int32_t id = 100000; id < 100003; ++id) a.SetVar(id, -1, &one);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_FALSE(a.Exists(100000));
    const int32_t blocks = MemoryManager::BlockCount();
    for (int32_t id = 200000; id < 200003; ++id) b.SetVar(id, -1, &one);
    EXPECT_EQ(MemoryManager::BlockCount(), blocks);
    EXPECT_EQ(b.Count(), 3);
}

TEST(VariableList, MissingVariablesReadAsZeroUnlessTheOptionMakesThemErrors) {
    CVariableList list;
    CValue out = Real(5);
    Code_ArrayError.failed = true;
    EXPECT_TRUE(list.GetVar(100001, -1, &out));
    EXPECT_EQ(out.real, 0);
    EXPECT_FALSE(Code_ArrayError.failed);

    Variable_UndefinedIsError = true;
    EXPECT_FALSE(list.GetVar(100001, -1, &out));
    EXPECT_EQ(out.real, 12345678.9);
    Variable_UndefinedIsError = false;

    // An element outside the array fails and says where.
    CValue x = Real(3);
    list.SetVar(100002, 2, &x);
    EXPECT_FALSE(list.GetVar(100002, 40, &out));
    EXPECT_TRUE(Code_ArrayError.failed);
    EXPECT_EQ(Code_ArrayError.column, 40);
    EXPECT_EQ(Code_ArrayError.rowLength, 3);
    EXPECT_EQ(GetReal(list, 100002, 2), 3);
}

TEST(VariableList, AssignCopiesStringsAndSharesArrays) {
    CVariableList source, copy;
    CValue s = Str("hello"), one = Real(1);
    source.SetVar(100000, -1, &s);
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
    EXPECT_EQ(source.Find(100001)->value.array->refCount, 2);
    copy.Assign(&copy);  // itself: nothing lost
    EXPECT_EQ(copy.Count(), 2);
}

// ---- saved form ------------------------------------------------------------------------

TEST(VariableList, SaveAndLoadKeepValuesIncludingMarkedReals) {
    const int32_t n = Id("roundtrip_n"), s = Id("roundtrip_s"), m = Id("roundtrip_map"),
                  l = Id("roundtrip_list"), arr = Id("roundtrip_arr");
    CVariableList list;
    CValue v = Real(2.5);
    list.SetVar(n, -1, &v);
    v = Str("text");
    list.SetVar(s, -1, &v);
    CValue::Free(&v);
    // Reals that hold a nested ds_map or ds_list index carry a mark in the
    // kind word; the number must survive with it.
    CValue map = Real(7);
    map.kind = 0x80000000u;
    CValue dslist = Real(4);
    dslist.kind = 0x40000000u;
    list.SetVar(m, -1, &map);
    list.SetVar(l, -1, &dslist);
    list.SetVar(arr, 1 * kArrayRowStride + 1, &map);

    Buffer_Standard buffer;
    list.Save(&buffer);
    buffer.Seek(0, 0);
    CVariableList loaded;
    ASSERT_TRUE(loaded.Load(&buffer));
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
    PutS32(&buffer, 3);
    CValue v = Real(1);
    buffer.WriteString("loadskip_first");
    CValue::Serialise(&v, &buffer);
    buffer.WriteString("loadskip_never_compiled");
    CValue arr = {};
    CValue::SetElement(&arr, &v, 2);
    CValue::Serialise(&arr, &buffer);
    CValue::Free(&arr);
    v = Real(3);
    buffer.WriteString("loadskip_third");
    CValue::Serialise(&v, &buffer);
    buffer.Seek(0, 0);

    const int32_t names = Code_Variable_Count();
    g_stdout.clear();
    Console_SetStdoutHook(CaptureStdout);
    CVariableList list;
    const bool ok = list.Load(&buffer);
    Console_SetStdoutHook(nullptr);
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
        Buffer_Standard buffer(static_cast<int32_t>(c.bytes.size()), BUFFER_FIXED, 1);
        for (uint8_t byte : c.bytes) {
            CValue v = Real(byte);
            buffer.Write(BUFFER_U8, &v);
        }
        buffer.Seek(0, 0);
        const int64_t held = HeldBlocks();
        CVariableList list;
        CValue old = Real(5);
        list.SetVar(id, -1, &old);
        EXPECT_FALSE(list.Load(&buffer));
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

// ---- dumps -----------------------------------------------------------------------------

TEST(VariableList, DumpShowsNamesIdsAndValues) {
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
    for (int32_t r = 0; r < 40; ++r) CValue::SetElement(&grid, &one, r * kArrayRowStride + 1);
    CValue wide = {};  // one row of 40
    CValue::SetElement(&wide, &one, 39);
    CValue str = Str("quoted");
    std::string row2 = "{ 0 ,1},  ";
    std::string rows30;
    for (int i = 0; i < 30; ++i) rows30 += row2;
    std::string elems30 = "0";
    for (int i = 1; i < 30; ++i) elems30 += " ,0";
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

// ---- built-in variables ----------------------------------------------------------------------

namespace {

double g_stored = 0;
bool GetStored(CGameInstance*, int32_t index, CValue* out) {
    out->real = g_stored + (index > 0 ? index : 0);
    return true;
}
bool SetStored(CGameInstance*, int32_t, CValue* value) {
    g_stored = value->real;
    return true;
}

struct RecordingDialogs : DialogProvider {
    std::vector<std::string> messages;
    void ShowMessage(const char*, const char* text) override { messages.push_back(text); }
    bool AskQuestion(const char*, const char*) override { return false; }
    void ShowFatal(const char*, const char*) override {}
};

class BuiltinVariables : public ::testing::Test {
protected:
    void SetUp() override { Variable_BuiltIn_Reset(); }
    void TearDown() override { Variable_BuiltIn_Reset(); }
};

}  // namespace

TEST_F(BuiltinVariables, TableLookupsAndLimit) {
    Variable_BuiltIn_Add("x", GetStored, SetStored);
    Variable_BuiltIn_Add("id", GetStored, nullptr);
    EXPECT_EQ(Variable_BuiltIn_Find("id"), 1);
    EXPECT_EQ(Variable_BuiltIn_Find("X"), -1);  // exact case
    EXPECT_FALSE(Variable_BuiltIns[1].canSet);
    for (int32_t index : {-1, 2, 100000}) EXPECT_STREQ(Variable_BuiltIn_Name(index), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_BuiltIn_Name(0), "x");
    // Names resolve to built-ins before user variables.
    EXPECT_EQ(Code_Variable_Lookup("id"), 1);

    RecordingDialogs dialogs;
    Dialog_SetProvider(&dialogs);
    char name[16];
    for (int i = 2; i < 501; ++i) {
        snprintf(name, sizeof name, "v%d", i);
        Variable_BuiltIn_Add(name, GetStored, nullptr);
    }
    Dialog_SetProvider(nullptr);
    EXPECT_EQ(Variable_BuiltInCount, 500);
    EXPECT_EQ(Variable_BuiltIn_Find("v500"), -1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0], "INTERNAL ERROR: Adding too many variables");
}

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
    EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    Variable_Global_Declare(99999);  // below the user ids: ignored
    EXPECT_FALSE(Variable_GlobalList->Exists(99999));
    Variable_Global_Declare(100000 + 12500);
    EXPECT_EQ(Variable_Global_FlagCount(), 13000);
    EXPECT_TRUE(Variable_Global_IsDeclared(100000 + 12500));
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 12499));
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 13000));
    EXPECT_FALSE(Variable_Global_IsDeclared(-5));
    EXPECT_TRUE(Variable_GlobalList->Exists(100000 + 12500));
    Variable_Global_Init();
    EXPECT_EQ(Variable_Global_FlagCount(), 10000);
    EXPECT_FALSE(Variable_Global_IsDeclared(100000 + 12500));
}

TEST(GlobalVariables, SaveLoadRoundTripAndDamagedLoadChangesNothing) {
    const int32_t id = Id("global_score");
    Variable_Global_Init();
    Variable_Global_Declare(id);
    // The id depends on how many names earlier tests met, so the flag count does too.
    const int32_t flagCount = Variable_Global_FlagCount();
    CValue v = Real(42);
    Variable_Global_Set(id, -1, &v);
    Buffer_Standard saved;
    Variable_Global_Save(&saved);

    Variable_Global_Init();
    saved.Seek(0, 0);
    ASSERT_TRUE(Variable_Global_Load(&saved));
    EXPECT_TRUE(Variable_Global_IsDeclared(id));
    EXPECT_EQ(Variable_Global_FlagCount(), flagCount);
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
    const int64_t held = HeldBlocks();
    EXPECT_FALSE(Variable_Global_Load(&damaged));
    EXPECT_EQ(HeldBlocks(), held);
    EXPECT_TRUE(Variable_Global_IsDeclared(id));
    out = {};
    EXPECT_TRUE(Variable_Global_Get(id, -1, &out));
    EXPECT_EQ(out.real, 42);
}

// ---- user variable names ------------------------------------------------------------------

TEST(UserVariableNames, FindNeverAddsLookupDoes) {
    const int32_t before = Code_Variable_Count();
    EXPECT_EQ(Code_Variable_Find("names_fresh"), -1);
    EXPECT_EQ(Code_Variable_Count(), before);
    const int32_t id = Code_Variable_Lookup("names_fresh");
    EXPECT_EQ(id, 100000 + before);
    EXPECT_EQ(Code_Variable_Find("names_fresh"), id);
    EXPECT_EQ(Code_Variable_Add("names_fresh"), id);
    EXPECT_EQ(Code_Variable_Find("Names_Fresh"), -1);  // exact case
    EXPECT_EQ(Code_Variable_Add("names_next"), id + 1);
    EXPECT_STREQ(Code_Variable_Name(id), "names_fresh");
    EXPECT_STREQ(Code_Variable_Name(100000 + Code_Variable_Count()), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_UserName(99999), "<unknown variable>");
    // An entry without a name takes an id but is never found by name.
    const int32_t unnamed = Code_Variable_Add(nullptr);
    EXPECT_EQ(unnamed, id + 2);
    EXPECT_STREQ(Code_Variable_Name(unnamed), "<unknown variable>");
}
