// The "Misc.." group: its registration order with and without the sandbox,
// events by number, external calls without a native-library layer,
// variables by name, show_debug_message and the window services.
#include "../support/BuiltinCall.h"
#include "RunFixture.h"

#include "base/Console.h"
#include "host/window/HostWindow.h"
#include "script/Code_Variable.h"
#include "support/TestScript.h"
#include "world/Event.h"
#include "script/Variable_Class.h"
#include "script/Variable_Main.h"
#include "bindings/world/Function_Game.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// Three general names, then a define and call pair for the suffixes 0 to 8: 3 + 9 * 2 = 21, the
// number the order test subtracts.
const std::vector<std::string> kExternalNames = {
    "external_define",  "external_call",    "external_free",    "external_define0", "external_call0",
    "external_define1", "external_call1",   "external_define2", "external_call2",   "external_define3",
    "external_call3",   "external_define4", "external_call4",   "external_define5", "external_call5",
    "external_define6", "external_call6",   "external_define7", "external_call7",   "external_define8",
    "external_call8"};

std::vector<std::string> ExpectedOrder(bool sandbox) {
    std::vector<std::string> names = {"event_inherited", "event_perform", "event_user", "event_perform_object"};
    if (!sandbox) names.insert(names.end(), kExternalNames.begin(), kExternalNames.end());
    for (const char* n :
         {"window_handle", "show_debug_message", "set_program_priority", "set_application_title",
          "variable_global_exists", "variable_global_get", "variable_global_array_get", "variable_global_array2_get",
          "variable_global_set", "variable_global_array_set", "variable_global_array2_set", "variable_local_exists",
          "variable_local_get", "variable_local_array_get", "variable_local_array2_get", "variable_local_set",
          "variable_local_array_set", "variable_local_array2_set", "clipboard_has_text", "clipboard_set_text",
          "clipboard_get_text", "date_current_datetime", "date_current_date", "date_current_time",
          "date_create_datetime", "date_create_date", "date_create_time", "date_valid_datetime", "date_valid_date",
          "date_valid_time", "date_inc_year", "date_inc_month", "date_inc_week", "date_inc_day", "date_inc_hour",
          "date_inc_minute", "date_inc_second", "date_get_year", "date_get_month", "date_get_week", "date_get_day",
          "date_get_hour", "date_get_minute", "date_get_second", "date_get_weekday", "date_get_day_of_year",
          "date_get_hour_of_year", "date_get_minute_of_year", "date_get_second_of_year", "date_year_span",
          "date_month_span", "date_week_span", "date_day_span", "date_hour_span", "date_minute_span",
          "date_second_span", "date_compare_datetime", "date_compare_date", "date_compare_time", "date_date_of",
          "date_time_of", "date_datetime_string", "date_date_string", "date_time_string", "date_days_in_month",
          "date_days_in_year", "date_leap_year", "date_is_today"})
        names.push_back(n);
    return names;
}

// The names the registrar adds, read from the table from where it started.
std::vector<std::string> Register(bool sandbox) {
    // Entries are appended even for names already in the table, so a second registration yields a
    // complete list behind the first. That lets one test compare both modes in the same process.
    const int32_t first = Code_Function_Count();
    Function_Misc_Init(sandbox);
    std::vector<std::string> names;
    for (int32_t i = first; i < Code_Function_Count(); ++i) {
        const char* name = nullptr;
        Code_Function_GetInfo(i, &name, nullptr, nullptr);
        names.push_back(name);
    }
    return names;
}

// The function table outlives a single test, so registration is skipped when the group is already
// there, with one name standing for the whole group. The variant without the sandbox is used
// because the tests below call the external functions.
void EnsureRegistered() {
    int32_t id = -1;
    if (!Code_Function_Find("show_debug_message", &id)) Register(false);
}

TEST(FunctionMiscOrder, FollowsTheFixedOrderAndTheSandboxDropsTheTwentyOneExternals) {
    const std::vector<std::string> full = Register(false);
    EXPECT_EQ(full, ExpectedOrder(false));
    const std::vector<std::string> sandboxed = Register(true);
    EXPECT_EQ(sandboxed, ExpectedOrder(true));
    ASSERT_EQ(full.size(), sandboxed.size() + 21);
    const auto at = [](const std::vector<std::string>& v, const char* n) {
        return std::find(v.begin(), v.end(), n) - v.begin();
    };
    // In the full list the name has index 26, after 4 event names, 21 externals and window_handle;
    // in the sandboxed list it has index 5. The lambda answers size() for a missing name, which is
    // how the next line proves that external_define is absent.
    EXPECT_EQ(at(full, "show_debug_message") - 21, at(sandboxed, "show_debug_message"));
    EXPECT_EQ(at(sandboxed, "external_define"), static_cast<ptrdiff_t>(sandboxed.size()));
}

TEST(FunctionMiscOrder, PriorityLevelsNeverAskForMoreThanHigh) {
    struct Case {
        int32_t level, nice;
    };
    // A lower nice value means a higher priority. Levels 2 and 3 both map to -10, so the top level
    // gains nothing over the one below it, and 7, outside the range of levels, maps to the neutral
    // 0.
    for (const Case& c : std::vector<Case>{{-3, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {3, -10}, {7, 0}})
        EXPECT_EQ(Misc_PriorityNice(c.level), c.nice) << c.level;
}

// ---- handlers ------------------------------------------------------------------------

std::string g_stdout;

// Errors are collected, not shown. Names looked up here stay in the variable
// table, so blocks are not counted.
class FunctionMisc : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        EnsureRegistered();
        g_stdout.clear();
        Console_SetStdoutHook([](const char* text) { g_stdout += text; });
    }
    // Drops the error state together with the stored text. The pointer is set to null after the
    // free because Reported reads it, and a text left from an earlier case could satisfy the next
    // check.
    static void ClearError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }
    static bool Reported(const char* message) {
        return Script_State.error.occurred && Script_State.error.last != nullptr && strstr(Script_State.error.last, message) != nullptr;
    }
    // Calls with self (and other) set; the result is returned to the caller.
    static CValue CallAs(CGameInstance* self, const char* name, std::vector<CValue> args) {
        // The same instance is passed as self and as other, and an unknown name gives a zeroed
        // result after a recorded failure. Arguments are freed here, but the result belongs to the
        // caller, who has to free it when it may hold a string or an array.
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        CValue result = {};
        if (const BuiltinFunction* f = Code_Function_Get(id))
            f->handler(&result, self, self, static_cast<int32_t>(args.size()), args.data());
        for (CValue& a : args) CValue::Free(&a);
        return result;
    }
};

TEST_F(FunctionMisc, ShowDebugMessagePrintsItsTextLiterally) {
    { Call c("show_debug_message", {S("%s%d%n")}); }
    { Call c("show_debug_message", {R(2.5)}); }
    // The percent signs must come out unchanged: taken as a format, %s and %n would read and write
    // through arguments that do not exist. The handler adds the line break itself.
    EXPECT_EQ(g_stdout, "%s%d%n\n2.50\n");  // a real prints as string() writes it
}

TEST_F(FunctionMisc, ExternalDefineChecksItsArgumentsAndReportsThatNoLibraryLoads) {
    struct Case {
        const char* what;
        std::vector<double> rest;  // calltype, restype, argnumb, argtypes...
        const char* message;
    };
    // The count has to match the types that follow it: 2 with a single type fails as a wrong
    // argument number, while 17 is followed by 17 types and so reaches the limit of 16. In the
    // five-argument case the third type, 1, is the string. The last case passes these checks and
    // fails when the function is to be loaded.
    const std::vector<Case> cases = {
        {"too few", {0, 0}, "Wrong number of arguments to external_define()"},
        {"count disagrees", {0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
        {"seventeen", {0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "DLL functions can have at most 16 arguments"},
        {"string among five", {0, 0, 5, 0, 0, 1, 0, 0},
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {"well formed", {0, 1, 2, 1, 0}, "Error defining an external function."},
    };
    for (const Case& c : cases) {
        ClearError();
        std::vector<CValue> args = {S("lib.so"), S("fn")};
        for (double v : c.rest) args.push_back(R(v));
        CValue result = CallAs(nullptr, "external_define", args);
        EXPECT_TRUE(Reported(c.message)) << c.what;
        EXPECT_EQ(result.real, 0.0) << c.what;
        CValue::Free(&result);
    }
    for (const char* name : {"external_define0", "external_define5"}) {
        ClearError();
        Call c(name, {S("lib.so"), S("fn"), R(0)});
        EXPECT_TRUE(Reported("Error defining an external function.")) << name;
        EXPECT_EQ(c.Real(), 0.0);
    }
    ClearError();
    // No define has succeeded, so id 0 refers to no function. Calling it answers 0 quietly,
    // without raising a script error.
    Call call("external_call2", {R(0), R(1), S("x")});
    EXPECT_EQ(call.Real(), 0.0);
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionMisc, GlobalVariablesByName) {
    { Call c("variable_global_exists", {S("misc_g")}); EXPECT_EQ(c.Real(), 0.0); }
    { Call c("variable_global_set", {S("misc_g"), S("text")}); }
    { Call c("variable_global_exists", {S("misc_g")}); EXPECT_EQ(c.Real(), 1.0); }
    { Call c("variable_global_get", {S("misc_g")}); EXPECT_EQ(c.Text(), "text"); }

    { Call c("variable_global_array2_set", {S("misc_a"), R(1), R(5), R(42)}); }
    CValue element = {};
    // Two indices are folded into one as first * 32000 + second, here 1 * 32000 + 5 = 32005.
    // Reading through Variable_Global_Get checks the stored position without relying on the
    // matching getter.
    ASSERT_TRUE(Variable_Global_Get(Code_Variable_Lookup("misc_a"), 32005, &element));
    EXPECT_EQ(element.real, 42.0);
    { Call c("variable_global_array2_get", {S("misc_a"), R(1), R(5)}); EXPECT_EQ(c.Real(), 42.0); }
    { Call c("variable_global_array_set", {S("misc_a"), R(3), R(7)}); }
    { Call c("variable_global_array_get", {S("misc_a"), R(3)}); EXPECT_EQ(c.Real(), 7.0); }
    // Reading an array by its plain name gives its first element.
    { Call c("variable_global_array_set", {S("misc_b"), R(0), R(11)}); }
    { Call c("variable_global_array_set", {S("misc_b"), R(1), R(12)}); }
    { Call c("variable_global_get", {S("misc_b")}); EXPECT_EQ(c.Real(), 11.0); }
}

// A plain set stores a plain value as an assignment does (an array there
// would make "global.v + 1" an illegal array use); on an array it writes
// element 0 and keeps the rest.
TEST_F(FunctionMisc, PlainSetsReplacePlainValuesAndWriteElementZeroOfArrays) {
    auto* self = new CGameInstance(0, 0, 100001, 0);
    struct Scope {
        const char* set;
        const char* arraySet;
        CVariableList* list;
    };
    // The same steps run on the global list and on self's own list. Each scope brings the list to
    // inspect, so the stored value is read directly; the by-name getters would hide whether it is
    // a plain value or an array, since they answer an array with its first element.
    for (const Scope& scope : {Scope{"variable_global_set", "variable_global_array_set", Script_State.tables.globals},
                               Scope{"variable_local_set", "variable_local_array_set", self->variables}}) {
        SCOPED_TRACE(scope.set);
        CallAs(self, scope.set, {S("misc_plain"), R(12)});  // new
        CallAs(self, scope.set, {S("misc_plain"), R(13)});  // held a real
        CallAs(self, scope.arraySet, {S("misc_array"), R(2), R(8)});
        CallAs(self, scope.set, {S("misc_array"), R(5)});
        CValue value = {};
        ASSERT_TRUE(scope.list->GetVar(Code_Variable_Lookup("misc_plain"), -1, &value));
        EXPECT_EQ(value.Kind(), VALUE_REAL);
        EXPECT_EQ(value.real, 13.0);
        ASSERT_TRUE(scope.list->GetVar(Code_Variable_Lookup("misc_array"), -1, &value));
        ASSERT_EQ(value.Kind(), VALUE_ARRAY);
        CValue::Free(&value);
        // Element 0 is the 5 from the plain set and element 2 the 8 from the array set. Element 1
        // was not written; it reads as 0 because the array reaches up to index 2.
        for (const auto& [index, expected] : {std::pair{0, 5.0}, std::pair{1, 0.0}, std::pair{2, 8.0}}) {
            ASSERT_TRUE(scope.list->GetVar(Code_Variable_Lookup("misc_array"), index, &value));
            EXPECT_EQ(value.real, expected) << index;
        }
    }
    delete self;
}

TEST_F(FunctionMisc, ArrayIndexOf32000IsRefusedInEitherPosition) {
    struct Case {
        const char* name;
        std::vector<double> indices;
    };
    // Both indices must stay below 32000, since a second index of 32000 would fold onto the next
    // row: 0 * 32000 + 32000 is the same position as 1, 0. In the setters the last number, 9, is
    // the value and not an index.
    for (const Case& c : std::vector<Case>{{"variable_global_array2_get", {32000, 0}},
                                           {"variable_global_array2_get", {0, 32000}},
                                           {"variable_global_array_get", {32000}},
                                           {"variable_global_array2_set", {1, 32000, 9}},
                                           {"variable_global_array_set", {40000, 9}}}) {
        ClearError();
        std::vector<CValue> args = {S("misc_big")};
        for (double v : c.indices) args.push_back(R(v));
        CValue result = CallAs(nullptr, c.name, args);
        EXPECT_TRUE(Reported("Array index >= 32000")) << c.name;
        EXPECT_EQ(result.real, 0.0);
        CValue::Free(&result);
    }
    ClearError();
    Call exists("variable_global_exists", {S("misc_big")});
    EXPECT_EQ(exists.Real(), 0.0) << "nothing was written";
}

TEST_F(FunctionMisc, LocalVariablesByNameOnSelf) {
    auto* self = new CGameInstance(0, 0, 100001, 0);
    CValue r = CallAs(self, "variable_local_exists", {S("misc_l")});
    EXPECT_EQ(r.real, 0.0);
    CallAs(self, "variable_local_set", {S("misc_l"), R(3)});
    CallAs(self, "variable_local_array_set", {S("misc_arr"), R(2), R(8)});
    r = CallAs(self, "variable_local_exists", {S("misc_l")});
    EXPECT_EQ(r.real, 1.0);
    r = CallAs(self, "variable_local_get", {S("misc_l")});
    EXPECT_EQ(r.real, 3.0);
    r = CallAs(self, "variable_local_array_get", {S("misc_arr"), R(2)});
    EXPECT_EQ(r.real, 8.0);
    // A first index of 0 adds nothing to the folded position, so 0, 2 is the element that the
    // one-index call wrote at 2.
    r = CallAs(self, "variable_local_array2_get", {S("misc_arr"), R(0), R(2)});
    EXPECT_EQ(r.real, 8.0);
    // Without self nothing is read or written.
    r = CallAs(nullptr, "variable_local_get", {S("misc_l")});
    EXPECT_EQ(r.real, 0.0);
    r = CallAs(nullptr, "variable_local_exists", {S("misc_l")});
    EXPECT_EQ(r.real, 0.0);
    EXPECT_FALSE(Script_State.tables.globals->Exists(Code_Variable_Lookup("misc_l")));
    delete self;
}

TEST_F(FunctionMisc, WindowServicesAnswerAsAnEmptyDesktopWithoutVideo) {
    // Ends any window layer an earlier test may have started, because the answers below hold for
    // the state without one.
    HostWindow_Shutdown();
    { Call c("window_handle", {}); EXPECT_EQ(c.Real(), 0.0); }
    { Call c("clipboard_set_text", {S("hello")}); }
    { Call c("clipboard_has_text", {}); EXPECT_EQ(c.Real(), 0.0); }
    { Call c("clipboard_get_text", {}); EXPECT_EQ(c.Text(), ""); }
    { Call c("set_program_priority", {R(0)}); EXPECT_EQ(c.Real(), 0.0); }
}

TEST_F(FunctionMisc, ClipboardKeepsLongTextsWhole) {
    // SDL chooses its video driver at initialisation, so the variable has to be set before
    // HostWindow_Init. The offscreen driver needs no display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(HostWindow_Init());
    // 300 letters and one two-byte UTF-8 character make 302 bytes. A short fixed buffer would cut
    // the text, and a cut inside the last character would leave half of it.
    const std::string text = std::string(300, 'x') + "\xC3\xA9";
    { Call c("clipboard_set_text", {S(text.c_str())}); }
    { Call c("clipboard_has_text", {}); EXPECT_EQ(c.Real(), 1.0); }
    { Call c("clipboard_get_text", {}); EXPECT_EQ(c.Text(), text); }
    { Call c("clipboard_set_text", {R(5)}); }  // not a text: an empty one
    { Call c("clipboard_has_text", {}); EXPECT_EQ(c.Real(), 0.0); }
    HostWindow_Shutdown();
}

// ---- events ------------------------------------------------------------------------

struct Seen {
    int32_t object, type, number;
};
std::vector<Seen> g_seen;

// Called from the scripts below, it records which object's event is running at that moment. That
// object can differ from the instance's own, as with inherited events, and this difference is what
// the test compares.
void F_Probe(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) {
    g_seen.push_back({Script_State.event.object, Script_State.event.type, Script_State.event.number});
}

class FunctionMiscEvents : public FunctionMisc {
protected:
    void SetUp() override {
        FunctionMisc::SetUp();
        Add("misc_probe", F_Probe);
        World_State.room.current = new CGameRoom();
        g_seen.clear();
    }
    void TearDown() override {
        delete World_State.room.current;
        FunctionMisc::TearDown();
    }
    static void MakeObjects(std::vector<int32_t> parents) {
        // A parent number may refer to an object created later in the loop, so links are resolved
        // afterwards, when the numbers are all set. With an empty object table the position in the
        // vector is the object's number; -1 means no parent.
        for (int32_t parent : parents) Object_Find(Object_Add())->parent = parent;
        Object_ResolveParents();
    }
    static void Give(int32_t object, int32_t kind, int32_t sub, const char* text) {
        Script_State.event.object = object;
        auto* event = new CEvent();
        event->SetSource(text);
        ASSERT_TRUE(event->Compile());
        ASSERT_TRUE(Object_Find(object)->SetEvent(kind, sub, event));
    }
    // The id is fixed at 100001, so a test should spawn no more than one instance. It is entered
    // in its object's instances, in the room's active list and, through Instance_Add, among the
    // known instances.
    CGameInstance* Spawn(int32_t object) {
        auto* instance = new CGameInstance(0, 0, 100001, object);
        if (instance->object) instance->object->AddInstance(instance);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
        return instance;
    }
};

TEST_F(FunctionMiscEvents, UserEventsInheritedEventsAndEventsOfAnotherObject) {
    MakeObjects({-1, 0, -1});  // 1 is a child of 0
    Give(0, EVENT_OTHER, 13, "misc_probe();");
    Give(0, EVENT_STEP, 0, "misc_probe();");
    Give(1, EVENT_STEP, 0, "misc_probe(); event_inherited();");
    Give(1, EVENT_STEP, 1, "event_user(3);");
    Give(2, EVENT_ALARM, 4, "misc_probe();");
    // Type 2 is the alarm event given to object 2 above, and type 7 is EVENT_OTHER, so 7, 13 names
    // the same event that event_user(3) reaches, 13 being 10 + 3.
    Give(1, EVENT_STEP, 2, "event_perform_object(2, 2, 4); event_perform(7, 13); event_inherited();");
    CGameInstance* self = Spawn(1);
    ASSERT_TRUE(PerformEventInstance(self, self, EVENT_STEP, 1));
    ASSERT_TRUE(PerformEventInstance(self, self, EVENT_STEP, 0));
    ASSERT_TRUE(PerformEventInstance(self, self, EVENT_STEP, 2));
    // Fatal because the loop below indexes g_seen by the expected entries. Step 1 leaves one
    // record, step 0 two and step 2 two; the closing event_inherited of step 2 adds none, as
    // object 0 has no such event.
    ASSERT_EQ(g_seen.size(), 5u);
    const std::vector<std::vector<int32_t>> want = {
        {0, EVENT_OTHER, 13},  // event_user (3), found through the parent
        {1, EVENT_STEP, 0},    {0, EVENT_STEP, 0},  // then the parent's own step
        {2, EVENT_ALARM, 4},   // another object's event for self
        {0, EVENT_OTHER, 13},  // event_perform; 0 has no end step to inherit
    };
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(g_seen[i].object, want[i][0]) << i;
        EXPECT_EQ(g_seen[i].type, want[i][1]) << i;
        EXPECT_EQ(g_seen[i].number, want[i][2]) << i;
    }
}

}  // namespace
