// The actions that test conditions, run code, change rooms, set alarms and
// time lines, wait, end, restart, save and load the game, replace resources
// and show messages.
#include "bindings/world/Function_Action.h"

#include "base/Convert.h"
#include "base/MemoryManager.h"
#include "base/MessageBox.h"
#include "base/Random.h"
#include "base/String.h"
#include "base/Text.h"
#include "base/Timing.h"
#include "game/Background.h"
#include "game/ImageLoad.h"
#include "game/Script.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "host/dialog/Dialog.h"
#include "script/Code_Error.h"
#include "script/Event_Names.h"
#include "shell/IO_Main.h"
#include "bindings/world/Function_ActionArgs.h"
#include "world/Object.h"
#include "world/Room.h"
#include "world/Run_Frame.h"
#include "world/Run_Main.h"
#include "world/Run_Query.h"
#include "world/Run_Room.h"
#include "world/Run_RoomCommands.h"
#include "world/Run_Save.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace ActionArgs;

// ---- conditions -------------------------------------------------------------------

QM_BUILTIN(F_ActionIfEmpty) {
    // Without an instance there is no place to test, and the result is left as the caller set it.
    if (self == nullptr) return;
    // The offset is added in double and the sum then narrowed to float. With the relative flag on,
    // arguments 0 and 8 for an instance at (100, 50) test the point (100, 58).
    const float x = Convert_RealToFloat(RelX(self, args, 0)), y = Convert_RealToFloat(RelY(self, args, 1));
    // The third argument picks the query after rounding, so 0.5 becomes 0 and takes Run_PlaceFree,
    // while 1 takes Run_PlaceEmpty.
    Answer(result, (Round(args, 2) != 0 ? Run_PlaceEmpty(self, x, y) : Run_PlaceFree(self, x, y)) ? 1 : 0);
}
// The exact opposite of action_if_empty: the same queries with the answers 0 and 1 swapped, so a
// change to one belongs in the other too.
QM_BUILTIN(F_ActionIfCollision) {
    if (self == nullptr) return;
    const float x = Convert_RealToFloat(RelX(self, args, 0)), y = Convert_RealToFloat(RelY(self, args, 1));
    Answer(result, (Round(args, 2) != 0 ? Run_PlaceEmpty(self, x, y) : Run_PlaceFree(self, x, y)) ? 0 : 1);
}
// Passes its argument on as it is, text included, instead of reducing it to 0 or 1.
QM_BUILTIN(F_ActionIf) {
    CValue::Free(result);
    CValue::Copy(result, &args[0]);
}

// 1 less than, 2 greater than, anything else equal.
bool Compare3(int32_t operation, double d) {
    switch (operation) {
        case 1: return d < 0;
        case 2: return d > 0;
        default: return d == 0;
    }
}
QM_BUILTIN(F_ActionIfNumber) {
    // The difference is the instance count minus the wanted number: 3 instances against 5 give -2,
    // which operation 1 accepts and operations 0 and 2 refuse.
    Answer(result, Compare3(Round(args, 2), double(Run_InstanceNumber(Round(args, 0))) - Num(args, 1)) ? 1 : 0);
}
QM_BUILTIN(F_ActionIfObject) {
    if (self == nullptr) return;
    // Here the object comes first and the position follows in arguments 1 and 2, unlike the two
    // place tests above.
    Answer(result, Run_PlaceMeeting(self, Round(args, 0), Convert_RealToFloat(RelX(self, args, 1)),
                                    Convert_RealToFloat(RelY(self, args, 2)))
                       ? 1
                       : 0);
}
QM_BUILTIN(F_ActionIfQuestion) {
    // Text_HashToNewline changes the string in place, so it works on a copy and the caller's
    // argument stays intact.
    char* text = String_Duplicate(Text(args, 0));
    Text_HashToNewline(text);
    Answer(result, Dialog_AskQuestion("", text) ? 1 : 0);
    MEM_FREE(text);
    // Cleared only after the dialog has returned, so that the keys and clicks used on it are not
    // taken for game input.
    IO_Clear();
}
QM_BUILTIN(F_ActionIfDice) {
    const double sides = Num(args, 0);
    // One side or fewer always succeeds without drawing a random number. Text lands here too,
    // since it counts as 0.
    if (sides <= 1) {
        Answer(result, 1);
        return;
    }
    // Scaling by 1000 keeps three decimals of the side count: 2.5 sides ask for a draw with 2500,
    // and a draw of 1000 or less wins.
    const int32_t r = Random_Int(Convert_RealToInt32(std::nearbyint(sides * 1000)));
    Answer(result, r <= 1000 ? 1 : 0);
}
QM_BUILTIN(F_ActionIfMouse) {
    const int32_t button = Round(args, 0);
    if (button >= 1 && button <= 3) {
        // A release counts as well as a held button, so the test still succeeds in the step where
        // the button is let go.
        Answer(result, (IO_ButtonDown(button, 0) || IO_ButtonReleased(button, 0)) ? 1 : 0);
        return;
    }
    // Any number outside 1 to 3 asks the reverse question: the answer is 1 when none of the three
    // buttons is held. Releases play no part here.
    bool held = false;
    for (int32_t b = 1; b <= 3; ++b) held = held || IO_ButtonDown(b, 0);
    Answer(result, held ? 0 : 1);
}
bool OnGrid(double value, double grid) {
    // A grid of zero or less leaves that axis unchecked and also keeps the division below from
    // dividing by zero.
    if (grid <= 0) return true;
    // Measures the distance to the nearest multiple, above or below. With a grid of 32, 95.9995 is
    // 0.0005 from 96 and passes; 100 is 4 away and fails.
    return std::fabs(value - grid * std::nearbyint(value / grid)) < 0.001;
}
QM_BUILTIN(F_ActionIfAligned) {
    if (self == nullptr) return;
    Answer(result, OnGrid(self->i_x, Num(args, 0)) && OnGrid(self->i_y, Num(args, 1)) ? 1 : 0);
}
QM_BUILTIN(F_ActionIfVariable) {
    const CValue& a = args[0];
    const CValue& b = args[1];
    // Text and numbers are never converted into each other; a mixed pair is reported and the
    // result stays unwritten.
    if (a.Kind() != b.Kind()) {
        Code_Error_Report("Cannot compare arguments.", false);
        return;
    }
    double d = 0;
    if (a.Kind() == VALUE_STRING) {
        // Text is ordered by its bytes, so "10" comes before "9" and capitals before small
        // letters. A null text compares as an empty one.
        const int c = strcmp(a.text != nullptr ? a.text : "", b.text != nullptr ? b.text : "");
        d = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        // Numbers are compared without tolerance, so 0.1 + 0.2 does not equal 0.3 here.
        d = a.real - b.real;
    }
    bool answer;
    // Extends the codes of Compare3 with 3 for at most and 4 for at least; every other code still
    // means equal.
    switch (Round(args, 2)) {
        case 1: answer = d < 0; break;
        case 2: answer = d > 0; break;
        case 3: answer = d <= 0; break;
        case 4: answer = d >= 0; break;
        default: answer = d == 0; break;
    }
    Answer(result, answer ? 1 : 0);
}
// Gives the current room's index, which the two tests below compare with the first and last room.
// If one room is both, each test answers 0.
int32_t RoomOrderPosition() { return World_State.room.index; }
QM_BUILTIN(F_ActionIfPreviousRoom) { Answer(result, RoomOrderPosition() != Room_First() ? 1 : 0); }
QM_BUILTIN(F_ActionIfNextRoom) { Answer(result, RoomOrderPosition() != Room_Last() ? 1 : 0); }

// ---- code -------------------------------------------------------------------------

QM_BUILTIN(F_ActionExecuteScript) {
    const int32_t index = Round(args, 0);
    // A missing script is skipped without a report, and the result is not touched.
    if (!Script_Exists(index)) return;
    CValue list[5] = {};
    // Argument 0 names the script, so the rest move down by one: args[1] becomes the script's
    // first argument and args[5] its fifth. The copies belong to this function and are freed after
    // the call.
    for (int32_t i = 0; i < 5; ++i) CValue::Copy(&list[i], &args[i + 1]);
    Script_ExecuteReported(index, self, other, 5, list, result);
    for (CValue& v : list) CValue::Free(&v);
}
QM_BUILTIN(F_ActionInherited) {
    // The parent is looked up from the object recorded for the current event, not from the object
    // of self.
    const CGameObject* object = Object_Find(Script_State.event.object);
    if (object == nullptr || !Object_Exists(object->parent)) return;
    // Runs the parent's event of the same type and number on the same pair of instances. An object
    // without an existing parent has already returned quietly.
    PerformEvent(self, other, object->parent, Script_State.event.type, Script_State.event.number);
}

// ---- rooms and game ---------------------------------------------------------------

QM_BUILTIN(F_ActionAnotherRoom) { Run_GotoRoom(Round(args, 0)); }
QM_BUILTIN(F_ActionCurrentRoom) { Run_RestartRoom(); }
QM_BUILTIN(F_ActionPreviousRoom) { Run_GotoPreviousRoom(); }
QM_BUILTIN(F_ActionNextRoom) { Run_GotoNextRoom(); }
QM_BUILTIN(F_ActionEndGame) { Run_GameEnd(); }
QM_BUILTIN(F_ActionRestartGame) { Run_GameRestart(); }
QM_BUILTIN(F_ActionSaveGame) { Run_SaveGame(Text(args, 0)); }
QM_BUILTIN(F_ActionLoadGame) { Run_LoadGame(Text(args, 0)); }

// ---- alarms, time lines and waiting -----------------------------------------------

QM_BUILTIN(F_ActionSetAlarm) {
    if (self == nullptr) return;
    const int32_t alarm = Round(args, 1);
    int32_t steps = Round(args, 0);
    // Only a running alarm is extended: 30 relative steps on an alarm with 12 left give 42, while
    // an idle one at -1 gets 30, not 29. The range test must come before the array is read.
    if (World_State.event.argumentRelative && alarm >= 0 && alarm < 12 && self->i_timer[alarm] >= 0) steps += self->i_timer[alarm];
    self->SetAlarm(alarm, steps);
}
QM_BUILTIN(F_ActionSleep) {
    // The room is drawn and shown first, then a new frame begins.
    if (Flag(args, 1)) {
        Run_Draw();
        Run_FinishFrame(true);
        Run_BeginFrame();
    }
    // Turns milliseconds into microseconds, so 250 becomes 250000. The cap is applied before the
    // conversion to a 64-bit integer and keeps huge requests within its range.
    const double microseconds = std::min(Num(args, 0) * 1000.0, 1e15);
    Timing_Sleep(Convert_RealToInt64(std::nearbyint(microseconds)));
}
QM_BUILTIN(F_ActionSetTimeline) {
    if (self == nullptr) return;
    self->i_timelineindex = Round(args, 0);
    self->i_timelineposition = float(Round(args, 1));
    // Choosing a time line also starts it; its speed and loop setting stay as they were.
    self->i_timelinerunning = true;
}
QM_BUILTIN(F_ActionSetTimelinePosition) {
    if (self == nullptr) return;
    const double position = Round(args, 0);
    // Only the argument is rounded, not the sum: position 2.5 moved by a relative 1.4 becomes 3.5.
    self->i_timelineposition = Convert_RealToFloat(World_State.event.argumentRelative ? self->i_timelineposition + position : position);
}
QM_BUILTIN(F_ActionSetTimelineSpeed) {
    // Speed is not rounded, so fractions of a step are kept.
    if (self) self->i_timelinespeed = Convert_RealToFloat(RelValue(args, 0, self->i_timelinespeed));
}
QM_BUILTIN(F_ActionTimelineSet) {
    if (self == nullptr) return;
    self->i_timelineindex = Round(args, 0);
    self->i_timelineposition = float(Round(args, 1));
    // The two switches read in opposite ways: 0 starts the time line and any other value leaves it
    // stopped, whereas looping needs exactly 1.
    self->i_timelinerunning = Round(args, 2) == 0;
    self->i_timelineloop = Round(args, 3) == 1;
}
QM_BUILTIN(F_ActionTimelineStart) {
    if (self) self->i_timelinerunning = true;
}
QM_BUILTIN(F_ActionTimelinePause) {
    // The position is kept, so action_timeline_start goes on from the same point;
    // action_timeline_stop goes back to 0.
    if (self) self->i_timelinerunning = false;
}
QM_BUILTIN(F_ActionTimelineStop) {
    if (self == nullptr) return;
    self->i_timelineposition = 0;
    self->i_timelinerunning = false;
}

// ---- messages ---------------------------------------------------------------------

QM_BUILTIN(F_ActionMessage) {
    // The answer is 1 whatever the message holds, and it is set before the box opens.
    Answer(result, 1);
    if (args[0].Kind() == VALUE_STRING) {
        char* text = String_Duplicate(Text(args, 0));
        Text_HashToNewline(text);
        MessageBox_Show(text);
        MEM_FREE(text);
    } else {
        char text[64];
        // Numbers appear in scientific form with six decimals: 12.5 is shown as 1.250000e+01.
        snprintf(text, sizeof text, "%e", args[0].real);
        MessageBox_Show(text);
    }
    IO_Clear();
}
QM_BUILTIN(F_ActionShowInfo) { IO_Clear(); }
// No video is played; the settings have nowhere to go.
QM_BUILTIN(F_ActionShowVideo) { IO_Clear(); }

// ---- resources --------------------------------------------------------------------

// The file a replacement reads, found as the image loaders find it (save
// area first, then the game folder); false after the report.
bool ReplacementFileExists(const char* name) {
    char path[kImageLoadPathCapacity];
    // A web address is accepted without a check on disk. The mapped path serves only this test;
    // the callers hand the original name to the replace functions.
    if (ImageLoad_IsWebAddress(name) || ImageLoad_MapExisting(name, path)) return true;
    Code_Error_Report("File does not exist.", false);
    return false;
}
QM_BUILTIN(F_ActionReplaceSprite) {
    const int32_t index = Round(args, 0);
    const CSprite* s = Sprite_Get(index);
    // The sprite must already exist, because its settings are reused below. This and a missing
    // file both return before anything is replaced.
    if (s == nullptr) {
        Code_Error_Report("Trying to replace non-existing resource.", false);
        return;
    }
    if (!ReplacementFileExists(Text(args, 1))) return;
    // Only the file and the rounded third argument come from the action; the collision, display
    // and origin settings are carried over from the current sprite.
    Sprite_Replace(index, Text(args, 1), Round(args, 2), s->m_precise, s->m_transparent, s->m_smooth, s->m_preload,
                   s->m_xOrigin, s->m_yOrigin);
}
QM_BUILTIN(F_ActionReplaceBackground) {
    const int32_t index = Round(args, 0);
    const CBackground* b = Background_Get(index);
    if (b == nullptr) {
        Code_Error_Report("Trying to replace non-existing resource.", false);
        return;
    }
    if (!ReplacementFileExists(Text(args, 1))) return;
    // As with sprites, the current background's own settings go into the replacement.
    Background_Replace(index, Text(args, 1), b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

// Order is free here because the registrar searches by name, but each spelling must match its row
// there. BUILTIN_WAITS marks the three actions that hold the caller up: the sleep, the message and
// the question.
const BuiltinEntry kEntries[] = {
    {"action_another_room", F_ActionAnotherRoom, 2},
    {"action_current_room", F_ActionCurrentRoom, 1},
    {"action_previous_room", F_ActionPreviousRoom, 1},
    {"action_next_room", F_ActionNextRoom, 1},
    {"action_if_previous_room", F_ActionIfPreviousRoom, 0},
    {"action_if_next_room", F_ActionIfNextRoom, 0},
    {"action_set_alarm", F_ActionSetAlarm, 2},
    {"action_sleep", F_ActionSleep, 2, BUILTIN_WAITS},
    {"action_set_timeline", F_ActionSetTimeline, 2},
    {"action_set_timeline_position", F_ActionSetTimelinePosition, 1},
    {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1},
    {"action_timeline_set", F_ActionTimelineSet, 4},
    {"action_timeline_start", F_ActionTimelineStart, 0},
    {"action_timeline_pause", F_ActionTimelinePause, 0},
    {"action_timeline_stop", F_ActionTimelineStop, 0},
    {"action_message", F_ActionMessage, 1, BUILTIN_WAITS},
    {"action_show_info", F_ActionShowInfo, 0},
    {"action_show_video", F_ActionShowVideo, 3},
    {"action_end_game", F_ActionEndGame, 0},
    {"action_restart_game", F_ActionRestartGame, 0},
    {"action_save_game", F_ActionSaveGame, 1},
    {"action_load_game", F_ActionLoadGame, 1},
    {"action_replace_sprite", F_ActionReplaceSprite, 3},
    {"action_replace_background", F_ActionReplaceBackground, 2},
    {"action_if_empty", F_ActionIfEmpty, 3},
    {"action_if_collision", F_ActionIfCollision, 3},
    {"action_if", F_ActionIf, 1},
    {"action_if_number", F_ActionIfNumber, 3},
    {"action_if_object", F_ActionIfObject, 3},
    {"action_if_question", F_ActionIfQuestion, 1, BUILTIN_WAITS},
    {"action_if_dice", F_ActionIfDice, 1},
    {"action_if_mouse", F_ActionIfMouse, 1},
    {"action_if_aligned", F_ActionIfAligned, 2},
    {"action_execute_script", F_ActionExecuteScript, 6},
    {"action_inherited", F_ActionInherited, 0},
    {"action_if_variable", F_ActionIfVariable, 3},
};

}  // namespace

// Stands outside the unnamed namespace so that the registrar can link to it; the extern
// declaration in the header gives this const external linkage. The count follows the array by
// itself.
const BuiltinTable Function_Action_ControlTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
