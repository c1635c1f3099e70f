// The engine's built-in variables read and written from QSL: the
// registration order (ids) and writability, the value conversions of
// instance variables and their coupled side effects, script arguments,
// lives and health events, the game and room globals, and the background
// layer and view arrays.
#include "support/ProgramHooks.h"
#include "RunFixture.h"
#include "graphics/Graphics_State.h"
#include "support/RecordingDevice.h"

#include "base/Paths.h"
#include "game/Background.h"
#include "game/Header.h"
#include "game/Script.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "script/Code.h"
#include "script/Code_Execute.h"
#include "support/TestScript.h"
#include "world/Event.h"
#include "script/VM.h"
#include "script/VM_Quicken.h"
#include "world/Collision.h"
#include "world/Instance.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Room.h"
#include "world/Run_Globals.h"
#include "world/Run_Pending.h"
#include "world/Variable_BuiltIn.h"
#include "script/Variable_Fields.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every built-in variable in id order; "*" marks a read-only one.
const char* const kRegistration[] = {
    // instances
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed", "friction",
    "gravity", "gravity_direction", "object_index*", "id*", "alarm", "solid", "visible", "persistent", "depth",
    "bbox_left*", "bbox_right*", "bbox_top*", "bbox_bottom*", "sprite_index", "image_index", "image_single",
    "image_number*", "sprite_width*", "sprite_height*", "sprite_xoffset*", "sprite_yoffset*", "image_xscale",
    "image_yscale", "image_angle", "image_alpha", "image_blend", "image_speed", "mask_index", "path_index*",
    "path_position", "path_positionprevious", "path_speed", "path_scale", "path_orientation", "path_endaction",
    "timeline_index", "timeline_position", "timeline_speed", "timeline_running", "timeline_loop", "async_load*",
    "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_bullet", "phy_fixed_rotation", "phy_active",
    "phy_mass*", "phy_inertia*", "phy_com_x*", "phy_com_y*", "phy_dynamic*", "phy_kinematic*", "phy_sleeping*",
    "phy_collision_points*", "phy_collision_x*", "phy_collision_y*", "phy_col_normal_x*", "phy_col_normal_y*",
    "display_aa*", "delta_time*", "webgl_enabled*",
    // globals
    "argument_relative*", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument_count*", "debug_mode*", "room", "room_first*",
    "room_last*", "transition_kind", "transition_steps", "score", "lives", "health", "game_id*", "game_guid*",
    "working_directory*", "temp_directory*", "program_directory*", "instance_count*", "instance_id*",
    "room_width*", "room_height*", "room_caption", "room_speed", "room_persistent", "background_color",
    "background_showcolor", "background_visible", "background_foreground", "background_index", "background_x",
    "background_y", "background_width*", "background_height*", "background_htiled", "background_vtiled",
    "background_xscale", "background_yscale", "background_hspeed", "background_vspeed", "background_blend",
    "background_alpha", "view_enabled", "view_current*", "view_visible", "view_xview", "view_yview",
    "view_wview", "view_hview", "view_xport", "view_yport", "view_wport", "view_hport", "view_angle",
    "view_hborder", "view_vborder", "view_hspeed", "view_vspeed", "view_object", "view_surface_id", "mouse_x*",
    "mouse_y*", "mouse_button", "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar",
    "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score",
    "caption_lives", "caption_health", "fps*", "current_time*", "current_year*", "current_month*",
    "current_day*", "current_weekday*", "current_hour*", "current_minute*", "current_second*", "event_type*",
    "event_number*", "event_object*", "event_action*", "secure_mode*", "error_occurred", "error_last",
    // platform services
    "os_type*", "os_device*", "os_version*", "os_browser*", "browser_width*", "browser_height*",
};

int g_events[2];  // no-more-lives, no-more-health performed
void F_CountLives(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { ++g_events[0]; }
void F_CountHealth(CValue*, CGameInstance*, CGameInstance*, int32_t, CValue*) { ++g_events[1]; }
CCode* g_reentrant = nullptr;
void F_RunReentrant(CValue*, CGameInstance* self, CGameInstance* other, int32_t, CValue*) {
    CValue result = {};
    Code_Execute(self, other, g_reentrant, &result);
    CValue::Free(&result);
}

class BuiltinVariables : public RunFixture {
protected:
    static inline int s_exits = 0;
    static inline std::string s_debug;

    void SetUp() override {
        RunFixture::SetUp();
        s_exits = 0;
        s_debug.clear();
        Test_StartScriptExit([](int) { ++s_exits; });
        Console_SetStdoutHook([](const char* text) { s_debug += text; });
        World_State.room.current = new CGameRoom();
        self = Spawn(-1);
        g_events[0] = g_events[1] = 0;
    }
    void TearDown() override {
        delete World_State.room.current;
        RunFixture::TearDown();
    }

    CGameInstance* Spawn(int32_t object) {
        auto* instance = new CGameInstance(0, 0, m_nextId++, object);
        if (instance->object) instance->object->AddInstance(instance);
        World_State.room.current->activeList.Append(instance);
        Instance_Add(instance);
        return instance;
    }

    // Compiles and runs the code for self; the result is what it returns.
    CValue Run(const std::string& text, bool expectOk = true) {
        CValue result = {};
        CCode code(text.c_str(), false);
        if (!code.Compile("bv_test")) {
            ADD_FAILURE() << text << ": " << (Script_State.error.text ? Script_State.error.text : "");
            return result;
        }
        const bool ok = Code_Execute(self, self, &code, &result);
        EXPECT_EQ(ok && s_exits == 0, expectOk) << text << "\n" << (Script_State.error.last ? Script_State.error.last : "");
        return result;
    }
    double Real(const std::string& text) {
        CValue v = Run(text);
        EXPECT_EQ(v.Kind(), VALUE_REAL) << text;
        const double r = v.real;
        CValue::Free(&v);
        return r;
    }
    std::string Text(const std::string& text) {
        CValue v = Run(text);
        EXPECT_EQ(v.Kind(), VALUE_STRING) << text;
        std::string s = v.Kind() == VALUE_STRING && v.text ? v.text : "";
        CValue::Free(&v);
        return s;
    }
    // Code that must end with a fatal error whose text holds the message.
    void ExpectFatal(const std::string& text, const std::string& message) {
        Test_ClearScriptError();
        s_exits = 0;
        CValue v = Run(text, false);
        CValue::Free(&v);
        EXPECT_EQ(s_exits, 1) << text;
        ASSERT_NE(Script_State.error.last, nullptr) << text;
        EXPECT_NE(std::string(Script_State.error.last).find(message), std::string::npos)
            << "wanted \"" << message << "\" in:\n" << Script_State.error.last;
        Test_ClearScriptError();
        s_exits = 0;
    }

    CGameInstance* self = nullptr;
    int32_t m_nextId = 100001;
};

TEST_F(BuiltinVariables, RegistrationOrderGivesTheIdsAndMarksReadOnlyEntries) {
    constexpr int32_t n = int32_t(sizeof kRegistration / sizeof kRegistration[0]);
    ASSERT_EQ(Script_State.tables.builtInCount, n);
    EXPECT_EQ(std::string(Variable_BuiltIn_Name(kBuiltinInstanceVariableCount - 1)), "webgl_enabled");
    for (int32_t i = 0; i < n; ++i) {
        std::string name = kRegistration[i];
        const bool readOnly = name.back() == '*';
        if (readOnly) name.pop_back();
        EXPECT_EQ(Variable_BuiltIn_Name(i), name) << "id " << i;
        EXPECT_EQ(Script_State.tables.builtIns[i].canSet, !readOnly) << name;
        EXPECT_NE(Script_State.tables.builtIns[i].getter, nullptr) << name;
    }
    // A second start-up fills the same table from empty.
    Variable_BuiltIn_Init();
    EXPECT_EQ(Script_State.tables.builtInCount, n);
}


TEST_F(BuiltinVariables, InstanceVariablesConvertAsTheirFieldsRequire) {
    struct Case {
        const char* code;
        double expected;
    } const cases[] = {
        {"direction = 370; return direction;", 10},
        {"direction = -90; return direction;", 270},
        {"direction = 360; return direction;", 0},
        {"direction = 720.5; return direction;", 0.5},
        {"gravity_direction = 400; return gravity_direction;", 400},
        {"hspeed = 3; vspeed = -4; return speed;", 5},
        {"speed = 2; direction = 180; return hspeed;", -2},
        {"alarm[12] = 5; return alarm[0];", 5},
        {"alarm = 6; return alarm[0];", 6},
        {"alarm[3] = 2.5; return alarm[3];", 2},
        {"alarm[4] = 3.5; return alarm[4];", 4},
        {"solid = -1; return solid;", 1},
        {"visible = 0.4; return visible;", 0},
        {"timeline_running = 1; timeline_running = 0.5; return timeline_running;", 0},
        {"timeline_running = 1; timeline_running = -1; return timeline_running;", 0},
        {"timeline_loop = 1.5; return timeline_loop;", 1},
        {"path_position = 1.5; return path_position;", 1},
        {"path_position = -0.2; return path_position;", 0},
        {"path_positionprevious = 7; return path_positionprevious;", 1},
        {"image_index = 3; image_speed = 0.5; image_single = -5; return image_index * 10 + image_speed;", 31},
        {"image_single = 2; return image_single * 10 + image_speed;", 20},
        {"image_speed = 0.5; return image_single;", -1},
        {"image_blend = -1; return image_blend;", 4294967295.0},
        {"image_alpha = 7; return image_alpha;", 7},
        {"path_endaction = 9.5; return path_endaction;", 10},
        {"timeline_index = 12.5; return timeline_index;", 12},
        {"x = \"abc\"; return x;", 0},
        {"x = 0.1; return x;", double(0.1f)},
        {"return id;", 100001},
        {"return path_index;", -1},
        {"return webgl_enabled + async_load;", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.code), c.expected) << c.code;
}

// The VM reads a built-in that names a float field of the record there,
// without its getter: every such entry must name the field its getter
// reads, and code must see the same value whichever way it reads it
// (alone, compared with a constant, in arithmetic, of another instance
// through with and through a dot, before and after a write).
TEST_F(BuiltinVariables, FloatFieldReadsAgreeWithTheGetters) {
    CGameInstance* second = Spawn(-1);
    int32_t named = 0;
    for (int32_t id = 0; id < Script_State.tables.builtInCount; ++id) {
        const BuiltinVariable& entry = Script_State.tables.builtIns[id];
        const int32_t field = Variable_BuiltIn_FloatField(id);
        if (field < 0) continue;
        ++named;
        const std::string name = entry.name;
        const float mine = 3.25f + float(id), theirs = -7.5f - float(id);
        memcpy(reinterpret_cast<char*>(self) + field, &mine, sizeof mine);
        memcpy(reinterpret_cast<char*>(second) + field, &theirs, sizeof theirs);
        CValue got = {};
        ASSERT_TRUE(entry.getter(self, -1, &got)) << name;
        EXPECT_EQ(got.real, double(mine)) << name;
        EXPECT_EQ(Real("return " + name + ";"), double(mine)) << name;
        EXPECT_EQ(Real("var r; r = " + name + "; return r;"), double(mine)) << name;
        EXPECT_EQ(Real("return " + name + " * 2 + 1;"), double(mine) * 2 + 1) << name;
        const std::string below = std::to_string(mine - 0.5f), above = std::to_string(mine + 0.5f);
        EXPECT_EQ(Real("return (" + name + " > " + below + ") + (" + name + " < " + above + ") * 2;"), 3) << name;
        const std::string other = std::to_string(second->i_id);
        EXPECT_EQ(Real("var r; with (" + other + ") r = " + name + "; return r;"), double(theirs)) << name;
        EXPECT_EQ(Real("var o; o = " + other + "; return o." + name + ";"), double(theirs)) << name;
    }
    EXPECT_GE(named, 20);
    // Writes go through the setters (and their coupling), reads see them.
    struct Case {
        const char* code;
        double expected;
    } const cases[] = {
        {"hspeed = 3; vspeed = -4; return speed + hspeed * 10;", 35},
        {"direction = 370; return direction;", 10},
        {"x = 5; x += 2.5; return x;", 7.5},
        {"image_angle = 30; return image_angle > 29 && image_angle < 31;", 1},
        {"depth = 4; return depth;", 4},
        {"hspeed = 2; hspeed = -hspeed; return hspeed;", -2},
        {"hspeed = true; return hspeed;", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.code), c.expected) << c.code;
    // A store that the table or the setter refuses fails as it did.
    ExpectFatal("image_number = 3;", "Variable set failed image_number");
    ExpectFatal("phy_rotation = 3;", "Variable set failed phy_rotation");
}

// Conditions on built-ins of self compared with constants, whose logic and
// branch the quickened code takes with the comparisons: the results and
// the writes they guard are the plain instructions', wherever the values
// fall. Also where a branch lands between those words, and where the truth
// an and takes comes from a variable (the plain words then).
TEST_F(BuiltinVariables, ConditionsOnBuiltinsAgreeQuickenedAndPlain) {
    const char* const codes[] = {
        "if ((x < 0 && hspeed < 0) || (x > 992 && hspeed > 0)) hspeed = -hspeed;"
        "if ((y < 0 && vspeed < 0) || (y > 688 && vspeed > 0)) vspeed = -vspeed; return hspeed * 10 + vspeed;",
        "var n; n = 0; if (x > 1) n += 1; if (!(y >= 2)) n += 10; if (x != 3 || y == 7) n += 100; return n;",
        "return (x < 0 || y > 5) * 2 + (x >= -5 && y <= 7.5);",
        "var b; b = x < 1 || y > 2 || hspeed != 0; return b;",
        "var n; n = 0; while (x < 8 && y < 100) { x += 1; n += 1; } return n;",
        "var n; n = 0; do { n += 1; y += 1; } until (y >= 3 || n > 5); return n;",
        "var t; t = true; return t && x > 0;",
        "var n; n = 1; if (x > 0) n = 2; else if (y > 0 && hspeed > 0) n = 3; return n;",
        "return x > 0 || (x < -3 && y > 0 || hspeed < 0);",
    };
    const float places[][4] = {{-5, 0, -2, -2}, {-5, 700, 2, 2}, {1000, 7, 2, -2}, {1000, -1, -2, 2}, {3, 1, 0, 0}, {0, 7.5f, 1, 0}};
    for (const char* code : codes) {
        for (const auto& p : places) {
            double result[2];
            for (int quicken = 0; quicken < 2; ++quicken) {
                VM_SetQuicken(quicken == 1);
                self->i_x = p[0];
                self->i_y = p[1];
                Real("hspeed = " + std::to_string(p[2]) + "; vspeed = " + std::to_string(p[3]) + "; return 0;");
                result[quicken] = Real(code) + Real("return x * 1000000 + y * 10000 + hspeed * 100 + vspeed;") * 100;
            }
            VM_SetQuicken(true);
            EXPECT_EQ(result[0], result[1]) << code << " at " << p[0] << ", " << p[1];
        }
    }
    self->i_x = 1000;
    self->i_y = 0;
    Real("hspeed = 2; vspeed = -3; return 0;");
    EXPECT_EQ(Real(codes[0]), -23);
    EXPECT_NEAR(self->i_speed, std::sqrt(13.0), 1e-5);
}

// The same compiled code run for different instances, in a with-block and
// after its name became a declared global: each run reads and writes the
// variable of the instance (or the global) it names then.
TEST_F(BuiltinVariables, UserVariablesOfSelfFollowTheRunningInstance) {
    CGameInstance* second = Spawn(-1);
    auto compile = [](const char* text) {
        auto code = std::make_unique<CCode>(text, false);
        EXPECT_TRUE(code->Compile("bv_self")) << text;
        return code;
    };
    auto run = [](CGameInstance* in, CCode* code) {
        CValue result = {};
        EXPECT_TRUE(Code_Execute(in, in, code, &result));
        const double r = result.Kind() == VALUE_REAL ? result.real : -1;
        CValue::Free(&result);
        return r;
    };
    const auto step = compile("age += 1; spin = spin + 10; return age * 100 + spin;");
    EXPECT_EQ(run(self, step.get()), 110);
    EXPECT_EQ(run(self, step.get()), 220);
    EXPECT_EQ(run(second, step.get()), 110);
    const auto with = compile(("with (" + std::to_string(second->i_id) + ") { age = 50; spin = 7; } return age * 100 + spin;").c_str());
    EXPECT_EQ(run(self, with.get()), 220);
    EXPECT_EQ(run(second, step.get()), 5117);
    const auto read = compile("return shared_v;");
    const auto own = compile("shared_v = 4;");
    run(self, own.get());
    EXPECT_EQ(run(self, read.get()), 4);
    run(self, compile("globalvar shared_v; shared_v = 9;").get());
    EXPECT_EQ(run(self, read.get()), 9);
    EXPECT_EQ(Real("return self.shared_v;"), 4);
}

TEST_F(BuiltinVariables, MotionSettersRecoupleOnlyOnChange) {
    self->i_hspeed = 1;
    self->i_direction = 45;
    self->i_speed = 7;
    Real("hspeed = 1; return 0;");
    EXPECT_EQ(self->i_direction, 45);
    EXPECT_EQ(self->i_speed, 7);
    Real("hspeed = 2; return 0;");
    EXPECT_EQ(self->i_direction, 0);
    EXPECT_EQ(self->i_speed, 2);
}

TEST_F(BuiltinVariables, PositionWritesMarkTheBoxOnlyWhenItMoves) {
    Instance_RefreshBoundingBox(self);
    Real("x = x; return 0;");
    EXPECT_FALSE(self->bboxDirty);
    EXPECT_EQ(Real("x = x + 1; y = 4; return bbox_left * 10 + bbox_top;"), 14);
    EXPECT_FALSE(self->bboxDirty);
}

TEST_F(BuiltinVariables, DepthWrittenTwiceQueuesTheInstanceOnce) {
    Real("depth = 5; depth = 6; depth = 6; return 0;");
    EXPECT_EQ(self->i_depth, 6);
    EXPECT_EQ(World_State.pending.depthChange.m_count, 1);
    World_State.pending.depthChange.m_count = 0;
    Real("depth = 6; return 0;");
    EXPECT_EQ(World_State.pending.depthChange.m_count, 0);
}

TEST_F(BuiltinVariables, SpriteVariablesFollowTheSprite) {
    Sprite_Init();
    // Four 8 x 6 frames side by side, origin (2, 3).
    std::vector<uint32_t> pixels(32 * 6, 0xFF000000u);
    const int32_t sprite = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Get(sprite)->LoadFromImage(pixels.data(), 32, 6, 4, false, false, false, 2, 3, true));
    ASSERT_EQ(Sprite_Get(sprite)->FrameCount(), 4);
    const std::string set = "sprite_index = " + std::to_string(sprite) + ";";
    EXPECT_FLOAT_EQ(Real("image_index = 6.3;" + set + "return image_index;"), 0);
    EXPECT_FLOAT_EQ(Real("sprite_index = -1; image_index = 3.7;" + set + "return image_index;"), 3.7f);
    EXPECT_EQ(Real("image_xscale = 2; image_yscale = -1; return sprite_width * 1000 + sprite_height;"), 16000 - 6);
    EXPECT_EQ(Real("return sprite_xoffset * 1000 + sprite_yoffset;"), 4000 - 3);
    EXPECT_EQ(Real("return image_number;"), 4);
    EXPECT_EQ(Real("sprite_index = 99; return image_number + sprite_width + sprite_xoffset;"), 0);
    Sprite_Free();
}

TEST_F(BuiltinVariables, ReadOnlyAndPhysicsAccessesEndTheGame) {
    ExpectFatal("id = 5;", "Variable set failed id - read only variable?");
    ExpectFatal("argument_count = 1;", "Variable set failed argument_count - read only variable?");
    ExpectFatal("view_current = 1;", "Variable set failed view_current - read only variable?");
    // No instance has a physics body: every read and write fails.
    ExpectFatal("return phy_mass;", "Variable Get");
    ExpectFatal("phy_bullet = 1;", "Variable set failed phy_bullet");
}

TEST_F(BuiltinVariables, ArgumentsOfAScriptCall) {
    struct Case {
        const char* script;
        const char* call;
        double expected;
    } const cases[] = {
        {"return argument_count * 100 + argument[1] * 10 + argument1;", "return bv_s(5, 7);", 277},
        // Indices outside 0..15 are slot 0.
        {"return argument[20] * 10 + argument[-1];", "return bv_s(3, 4);", 33},
        {"argument[16] = 9; return argument0;", "return bv_s(1);", 9},
        {"return argument0[2];", "var a; a[2] = 9; return bv_s(a);", 9},
        {"return argument0[5];", "var a; a[2] = 9; return bv_s(a);", 0},
        {"var b; b = argument3; return b[1];", "var a; a[1] = 8; return bv_s(0, 0, 0, a);", 8},
        {"return argument1[3];", "return bv_s(0, 6);", 6},  // a slot without an array reads whole
        {"argument0[2] = 7; return argument0[2] * 10 + argument0[0];", "return bv_s(4);", 70},
        {"argument2 = \"s\"; return argument2 == \"s\";", "return bv_s(1, 2, 3);", 1},
    };
    for (const Case& c : cases) {
        Script_Free();
        auto* code = new CCode(c.script, false);
        Script_Add("bv_s", code);
        ASSERT_TRUE(code->Compile("bv_s")) << Script_State.error.text;
        EXPECT_EQ(Real(c.call), c.expected) << c.script;
    }
}

// Every script call reads and writes a window of argument slots of its own.
TEST_F(BuiltinVariables, EachScriptCallHasArgumentsOfItsOwn) {
    using Scripts = std::vector<std::pair<const char*, const char*>>;
    struct Case {
        const char* what;
        Scripts scripts;
        const char* main;
        double expected;
    } const cases[] = {
        {"recursion keeps each level's",
         {{"bv_r", "if (argument0 <= 0) return 0; var r; r = bv_r(argument0 - 1); return r * 10 + argument0;"}},
         "return bv_r(4);", 1234},
        {"slots beyond the count read 0; the caller's stay",
         {{"bv_a", "return argument5 * 10 + argument_count;"}},
         "argument5 = 7; var r; r = bv_a(1); return r * 100 + argument5;", 107},
        // A slot left held would reach the next call: "held" + 0 is an error.
        {"a callee's writes stay in its call",
         {{"bv_w", "argument0 = 50; argument9 = 3; argument[12] = \"held\"; return argument0 + argument9;"},
          {"bv_z", "return argument9 + argument12 + argument0 + argument_count;"}},
         "argument0 = 1; argument9 = 0; var r; r = bv_w(2); return r * 100 + argument0 + argument9 + bv_z();", 5301},
        {"argument_count comes back after a nested call",
         {{"bv_o", "var c; c = bv_i(9); return argument_count * 10 + c;"}, {"bv_i", "return argument_count;"}},
         "return bv_o(1, 2, 3);", 31},
        // Deeper than the first windows: the slots move while every level holds
        // a text, and move back once the calls have returned.
        {"deep recursion with texts",
         {{"bv_d", "if (argument0 <= 0) return 0; var r; r = bv_d(argument0 - 1, \"x\" + argument1);"
                   "if (argument1 != \"y\") return r + 1; return r;"}},
         "argument2 = 5; var r; r = bv_d(300, \"y\"); return r + argument2 * 1000;", 5299},
        // A write past the pushed arguments moves them to a window of their
        // own, at every level, while the value stack and the windows grow.
        {"a write past the arguments, deep",
         {{"bv_g", "if (argument0 <= 0) return 0; argument4 = \"t\" + argument1; var r; r = bv_g(argument0 - 1, argument1);"
                   "if (argument4 != \"tx\" || argument1 != \"x\") return r + 100000; return r + argument0 + argument_count;"}},
         "return bv_g(300, \"x\");", 45750},
    };
    const ptrdiff_t firstRoom = Script_State.vm.args.end - Script_State.vm.args.window;
    for (const Case& c : cases) {
        Script_Free();
        std::vector<CCode*> codes;
        for (const auto& [name, text] : c.scripts) {
            codes.push_back(new CCode(text, false));
            Script_Add(name, codes.back());
        }
        for (size_t i = 0; i < codes.size(); ++i) ASSERT_TRUE(codes[i]->Compile(c.scripts[i].first)) << Script_State.error.text;
        EXPECT_EQ(Real(c.main), c.expected) << c.what;
        EXPECT_EQ(Code_Arguments_Level(), 0) << c.what;
    }
    // The deep case, last, grew the windows; back in the first one after the
    // run, that window still holds what the main code wrote.
    EXPECT_EQ(Script_State.vm.args.window[2].real, 5);
    EXPECT_EQ(Script_State.vm.args.end - Script_State.vm.args.window, firstRoom);  // the grown area was given back
}

TEST_F(BuiltinVariables, ArgumentsSurviveErrorsAndReentrantRuns) {
    Add("bv_run", F_RunReentrant);
    Script_Free();
    const char* scripts[][2] = {
        {"bv_outer", "argument3 = \"mine\"; return bv_inner(argument0 + 1);"},
        {"bv_inner", "argument1 = 4; return argument0 + \"text\";"},  // a run-time error
        {"bv_perform", "bv_run(); return argument0 * 100 + argument_count;"},
        {"bv_count", "return argument0 * argument_count;"},
    };
    for (const auto& [name, text] : scripts) Script_Add(name, new CCode(text, false));
    for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(Script_Get(i)->code->Compile(scripts[i][0])) << Script_State.error.text;

    // The error unwinds both calls: the outermost slots and count are as they were.
    Script_State.vm.args.count = 2;
    CValue::SetReal(&Script_State.vm.args.window[0], 5);
    ExpectFatal("return bv_outer(1, 2);", "bv_inner");
    EXPECT_EQ(Code_Arguments_Level(), 0);
    EXPECT_EQ(Script_State.vm.args.count, 2);
    EXPECT_EQ(Script_State.vm.args.window[0].real, 5);
    for (int i = 1; i < kArgumentWindow; ++i) EXPECT_EQ(Script_State.vm.args.window[i].Kind(), VALUE_REAL) << i;
    EXPECT_EQ(Real("return bv_count(3, 3, 3);"), 9);  // the windows above are clean

    // A built-in that runs code of its own from inside a script: that code's
    // call does not disturb the script's arguments.
    CCode reentrant("bv_seen = bv_count(8);", false);
    ASSERT_TRUE(reentrant.Compile("bv_reentrant"));
    g_reentrant = &reentrant;
    EXPECT_EQ(Real("var r; r = bv_perform(3, 4); return r * 100 + bv_seen;"), 30208);

    // Code run that way writing past the script's pushed arguments writes
    // the script's own slots, as it reads them.
    CCode writer("argument7 = 2; argument1 += 1;", false);
    ASSERT_TRUE(writer.Compile("bv_writer"));
    g_reentrant = &writer;
    Script_Add("bv_perform7", new CCode("bv_run(); return argument7 * 1000 + argument1 * 100 + argument_count;", false));
    ASSERT_TRUE(Script_Get(4)->code->Compile("bv_perform7")) << Script_State.error.text;
    EXPECT_EQ(Real("return bv_perform7(3, 4);"), 2502);
    EXPECT_EQ(Code_Arguments_Level(), 0);
}

TEST_F(BuiltinVariables, LivesAndHealthPerformTheirEventsWhenTheyRunOut) {
    Add("bv_lives", F_CountLives);
    Add("bv_health", F_CountHealth);
    Object_Add();  // self's object (index -1 is kept as 0)
    const int32_t object = Object_Add();
    auto give = [&](int32_t sub, const char* text) {
        auto* event = new CEvent();
        event->SetSource(text);
        Script_State.event.object = object;
        ASSERT_TRUE(event->Compile());
        ASSERT_TRUE(Object_Find(object)->SetEvent(EVENT_OTHER, sub, event));
    };
    give(6, "bv_lives();");
    give(9, "bv_health();");
    Spawn(object);
    Spawn(object);
    struct Case {
        const char* name;
        double from, to;
        int performed;  // per instance
    } const cases[] = {
        {"lives", 1, 0, 1}, {"lives", 0, -3, 0}, {"lives", 3, -1, 1}, {"lives", 3, 0.4, 1},
        {"lives", 2, 1, 0}, {"health", 5, 0, 1}, {"health", 0, -5, 0}, {"health", 0.5, 0.2, 0},
        {"health", 0.5, -0.1, 1},
    };
    for (const Case& c : cases) {
        const std::string n = c.name;
        Real(n + " = " + std::to_string(c.from) + "; return 0;");
        g_events[0] = g_events[1] = 0;
        Real(n + " = " + std::to_string(c.to) + "; return 0;");
        EXPECT_EQ(g_events[n == "lives" ? 0 : 1], 2 * c.performed) << n << " " << c.from << " -> " << c.to;
        EXPECT_EQ(g_events[n == "lives" ? 1 : 0], 0);
    }
    EXPECT_EQ(Real("health = 2.5; return health;"), 2.5);
    EXPECT_EQ(Real("score = 2.5; return score;"), 2);
    EXPECT_EQ(Real("score = 3.5; return score;"), 4);
    EXPECT_EQ(Real("lives = 7.5; return lives;"), 8);
}

TEST_F(BuiltinVariables, GameGlobalsConvertAndClamp) {
    EXPECT_EQ(Real("return show_score * 100 + show_lives * 10 + show_health;"), 100);
    struct Case {
        const char* code;
        double expected;
    } const cases[] = {
        {"transition_steps = 0; return transition_steps;", 1},
        {"transition_steps = -5; return transition_steps;", 1},
        {"transition_steps = 12; return transition_steps;", 12},
        {"room_persistent = 0.5; return room_persistent;", 0},
        {"room_persistent = 1.5; return room_persistent;", 1},
        {"error_occurred = 0.5; return error_occurred;", 1},
        {"error_occurred = 0.4; return error_occurred;", 0},
        {"background_color = -1; return background_color;", 4294967295.0},
        {"background_showcolor = 0; return background_showcolor;", 0},
        {"show_lives = 2; show_health = 0.5; return show_lives * 10 + show_health;", 10},
        {"cursor_sprite = 2.5; return cursor_sprite;", 2},
        {"return secure_mode;", 0},
        {"return room_width * 10000 + room_height;", 6400480},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.code), c.expected) << c.code;
    EXPECT_EQ(Text("return game_guid;"), "");
    EXPECT_EQ(Text("return caption_health;"), "Health: ");
    EXPECT_EQ(Text("return caption_score;"), "");
    EXPECT_FALSE(World_State.room.scoreCaptionSet);
    EXPECT_EQ(Text("caption_score = \"Pts\"; caption_lives = 3; return caption_score + caption_lives;"), "Pts");
    EXPECT_TRUE(World_State.room.scoreCaptionSet);
    EXPECT_EQ(Text("error_last = \"oops\"; return error_last;"), "oops");
    EXPECT_EQ(Text("error_last = 1; return error_last;"), "");
    EXPECT_EQ(Text("room_caption = \"Hall\"; return room_caption;"), "Hall");
    EXPECT_EQ(Text("room_caption = 0; return room_caption;"), "");
}

TEST_F(BuiltinVariables, TransitionKindStaysZeroAndSaysWhy) {
    EXPECT_EQ(Real("transition_kind = 5; return transition_kind;"), 0);
    EXPECT_NE(s_debug.find("BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                           "SV_TransitionKind() ."),
              std::string::npos)
        << s_debug;
}

TEST_F(BuiltinVariables, RoomSpeedBelowOneIsRefused) {
    World_State.room.current->speed = 30;
    ExpectFatal("room_speed = 0;", "Variable set failed room_speed");
    EXPECT_NE(s_debug.find("Trying to set the room speed to a value <= 0."), std::string::npos);
    EXPECT_EQ(World_State.room.current->speed, 30);
    EXPECT_EQ(Real("room_speed = 0.6; return room_speed;"), 1);
}

TEST_F(BuiltinVariables, InstanceIdsWalkTheActiveList) {
    CGameInstance* second = Spawn(-1);
    EXPECT_EQ(Real("return instance_count;"), 2);
    EXPECT_EQ(Real("return instance_id[0];"), self->i_id);
    EXPECT_EQ(Real("return instance_id[1];"), second->i_id);
    EXPECT_EQ(Real("return instance_id[instance_count];"), -4);
    EXPECT_EQ(Real("return instance_id;"), -4);
}

TEST_F(BuiltinVariables, RoomWriteToAMissingRoomIsFatal) {
    World_State.room.transitionKind = 3;
    Real("room = 98.6; return 0;");
    ASSERT_NE(Script_State.error.last, nullptr);
    EXPECT_NE(std::string(Script_State.error.last).find("FATAL ERROR"), std::string::npos);
    EXPECT_NE(std::string(Script_State.error.last).find("Unexisting room number: 99"), std::string::npos);
    EXPECT_EQ(World_State.run.newRoom, RUN_ROOM_FATAL);
    EXPECT_EQ(World_State.room.transitionKind, 0);
}

TEST_F(BuiltinVariables, CurrentEventIsPublished) {
    Script_State.event.type = 3;
    Script_State.event.number = 2;
    Script_State.event.object = 11;
    EXPECT_EQ(Real("return event_type * 10000 + event_number * 100 + event_object;"), 30211);
    EXPECT_EQ(Real("return event_action;"), 0);
    const double year = Real("return current_year;");
    EXPECT_GE(year, 2000);
    const double month = Real("return current_month;"), weekday = Real("return current_weekday;");
    EXPECT_TRUE(month >= 1 && month <= 12 && weekday >= 0 && weekday <= 6);
}

TEST_F(BuiltinVariables, GameAndPlatformQueries) {
    Game_State.header.debuggerOff = 0xFE;
    EXPECT_EQ(Real("return debug_mode;"), 1);
    Game_State.header.debuggerOff = 1;
    EXPECT_EQ(Real("return debug_mode;"), 0);
    EXPECT_EQ(Real("return os_type * 100 + os_device * 10 + os_browser;"), -11);
    EXPECT_GT(Real("return os_version;"), 65536);  // any Linux kernel is 2.x or later
    EXPECT_EQ(Real("return browser_width * 1000 + browser_height;"), 640480);
    // The size the device recorded for its back buffer.
    Graphics_State.device.backWidth = 1024;
    Graphics_State.device.backHeight = 768;
    EXPECT_EQ(Real("return browser_width * 1000 + browser_height;"), 1024768);
    // The program's folder, without its last separator.
    const std::string program = Quillmere_GetProgramPath();
    const std::string folder = Text("return program_directory;");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(program.substr(0, folder.size() + 1), folder + "/");
    EXPECT_EQ(program.find('/', folder.size() + 1), std::string::npos);
}

TEST_F(BuiltinVariables, BackgroundAndViewArraysByIndex) {
    struct Case {
        const char* code;
        double expected;
    } const cases[] = {
        {"background_x[8] = 100; return background_x[0];", 100},
        {"background_x[-3] = 5; return background_x;", 5},
        {"background_y[7] = 2.5; return background_y[7] * 10 + background_y[0];", 25},
        {"background_index[2] = 3.5; return background_index[2];", 4},
        {"background_visible[1] = 0.7; return background_visible[1];", 1},
        {"background_htiled[1] = 0.5; return background_htiled[1];", 0},
        {"background_alpha[3] = 0.25; return background_alpha[3];", 0.25},
        {"background_blend[3] = -1; return background_blend[3];", -1},
        {"background_index[4] = -1; return background_width[4] + background_height[4];", 0},
        {"view_xview[0] = 7; return view_xview;", 7},
        {"view_xview[2] = 10.5; return view_xview[2];", 10},
        {"view_xview[2] = 11.5; return view_xview[2];", 12},
        {"view_angle[5] = 10.5; return view_angle[5];", 10.5},
        {"view_object[9] = 100005; return view_object[0];", 100005},
        {"view_hspeed[1] = -1; return view_hspeed[1];", -1},
        {"view_enabled = 1; return view_enabled;", 1},
        {"return view_current;", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.code), c.expected) << c.code;
    EXPECT_EQ(World_State.room.current->views[2]->viewX, 12);
    EXPECT_EQ(World_State.room.current->backgrounds[0]->x, 5);

    // The background's measures are those of the background resource the
    // layer names: only background 3 exists with a size.
    Background_Init();
    for (int32_t i = 0; i < 4; ++i) Background_AddEmpty();
    Background_Get(3)->CreateColour(64, 16, 0xFFFFFF, false);
    EXPECT_EQ(Real("background_index[1] = 3; return background_width[1] * 1000 + background_height[1];"), 64016);
    EXPECT_EQ(Real("background_index[1] = 5; return background_width[1];"), 0);
    Background_Free();
}

TEST_F(BuiltinVariables, DisplayAAReadsTheSampleCountsTheDeviceFound) {
    const std::pair<uint32_t, double> cases[] = {{(1u << 2) | (1u << 8) | (1u << 16), 2 + 8 + 16}, {1u << 4, 4}};
    for (const auto& [mask, levels] : cases) {
        Test_StartProgramDrawing();
        RecordingDevice_Prepare(64, 64);
        GpuRecording_Config().multiSampleMask = mask;
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        EXPECT_EQ(Real("return display_aa;"), levels) << mask;
        RecordingDevice_Release();
    }
    GpuRecording_Reset();
}

TEST_F(BuiltinVariables, WithoutARoomLayersReadZeroAndWritesAreKept) {
    delete World_State.room.current;  // no longer current either
    self = nullptr;
    CValue v = Run("view_xview[1] = 5; background_x = 3; return view_xview[1] + background_x + instance_count;");
    EXPECT_EQ(v.real, 0);
}

}  // namespace
