// The global built-in variables that describe the script call, the game,
// the room, the captions, the clock, the current event and the last error.
// They ignore the instance of the access. The registration order of
// Variable_BuiltIn_InitGlobal fixes the ids the debugger learns.
#include "world/Variable_BuiltIn.h"

#include "base/Console.h"
#include "base/File.h"
#include "base/LoadSave.h"
#include "base/Paths.h"
#include "base/Timing.h"
#include "game/Header.h"
#include "graphics/GR_Transition.h"
#include "host/os/HostOs.h"
#include "script/Code_Error.h"
#include "world/Event.h"
#include "script/VM.h"
#include "script/Variable_Main.h"
#include "world/Room.h"
#include "world/Run_Room.h"
#include "base/String.h"
#include "world/Run_Globals.h"
#include "world/Run_Main.h"
#include "world/Variable_BuiltIn_Rules.h"
#include "world/Variable_BuiltIn_Room.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using I = CGameInstance;

// Script arguments are slots 0 to 15. Reads and writes pass the same limit to BuiltIn_Slot, so an
// index names the same slot in both directions.
constexpr int32_t kArgumentSlots = 16;
// This number and the next are sub-events of EVENT_OTHER and mean something only together with it
// in PerformEventAll.
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;
// Read in place of an instance id when instance_id finds no instance at its index.
constexpr int32_t kNoone = -4;

// ---- script arguments ----------------------------------------------------------

bool GV_ArgumentRelative(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.event.argumentRelative ? 1 : 0); }

// The index passes through BuiltIn_Slot before the cast to unsigned, so Code_Arguments_Read gets a
// slot and not the raw script index.
bool GV_Argument(I*, int32_t index, CValue* r) {
    CValue::Copy(r, Code_Arguments_Read(static_cast<uint32_t>(BuiltIn_Slot(index, kArgumentSlots))));
    return true;
}
// The outcome of SetElement is the outcome of the access, so a store into an argument can fail,
// where most setters below end in a fixed true.
bool SV_Argument(I*, int32_t index, CValue* v) {
    return CValue::SetElement(Code_Arguments_Write(BuiltIn_Slot(index, kArgumentSlots)), v, -1);
}

bool GV_ArgumentCount(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.vm.args.count); }

// ---- game ----------------------------------------------------------------------

bool GV_DebugMode(I*, int32_t, CValue* r) { return BuiltIn_Real(r, (Game_State.header.debuggerOff & 1) == 0 ? 1 : 0); }

// Gives the room the game is in, not the one SV_Room has asked for: after room = 5 in room 2, a
// read still gives 2 until the change is carried out.
bool GV_Room(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.index); }
// The room change of room_goto: a pending room, or the fatal report for a
// room that does not exist.
bool SV_Room(I*, int32_t, CValue* v) {
    const int32_t index = BuiltIn_Rounded(v);
    // Cleared before the room is checked, so a refused change leaves no transition kind behind
    // either.
    World_State.room.transitionKind = 0;
    if (!Room_Exists(index)) {
        char message[64];
        // The text needs at most 36 bytes: 24 for the words, 11 for the longest number
        // (-2147483648) and the closing zero.
        snprintf(message, sizeof message, "Unexisting room number: %d", index);
        Code_Error_Report(message, true);
        // Takes the place of a room number in newRoom and so replaces a change asked for earlier.
        // The access itself still succeeds; the failure travels through the report and newRoom.
        World_State.run.newRoom = RUN_ROOM_FATAL;
        return true;
    }
    // Only the request is stored. A later assignment made before it is taken up replaces it: room
    // = 3 followed by room = 4 asks for room 4 alone.
    World_State.run.newRoom = index;
    return true;
}
bool GV_RoomFirst(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Room_First()); }
bool GV_RoomLast(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Room_Last()); }

bool GV_TransitionKind(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.transitionKind); }
bool SV_TransitionKind(I*, int32_t, CValue*) {
    World_State.room.transitionKind = 0;
    DebugConsole->Failure(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    return true;
}
bool GV_TransitionSteps(I*, int32_t, CValue* r) { return BuiltIn_Real(r, GR_Transition_GetSteps()); }
bool SV_TransitionSteps(I*, int32_t, CValue* v) {
    GR_Transition_SetSteps(BuiltIn_Rounded(v));
    return true;
}

bool GV_Score(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.score); }
// Kept as a whole number. Unlike lives and health, no value of the score performs an event.
bool SV_Score(I*, int32_t, CValue* v) {
    World_State.room.score = BuiltIn_Rounded(v);
    return true;
}
bool GV_Lives(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.lives); }
bool SV_Lives(I*, int32_t, CValue* v) {
    // The old count is kept because the event belongs to the crossing from above zero to zero or
    // below, not to the state: 3 to 0 performs it, 0 to -1 does not, and 1 to 0.4 does, since 0.4
    // rounds to 0.
    const int32_t old = World_State.room.lives;
    World_State.room.lives = BuiltIn_Rounded(v);
    // The new count is stored before the event runs, so handlers read it, and a handler that sets
    // lives to 0 again starts from 0 and does not perform the event a second time.
    if (old > 0 && World_State.room.lives <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreLives);
    return true;
}
bool GV_Health(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.health); }
bool SV_Health(I*, int32_t, CValue* v) {
    const double old = World_State.room.health;
    // Health keeps its fraction where lives are rounded: going from 1 to 0.4 stays above zero and
    // performs nothing.
    World_State.room.health = BuiltIn_Number(v);
    // Further damage from 0 to -10 is silent; raising health above zero arms the event again.
    if (old > 0 && World_State.room.health <= 0) PerformEventAll(EVENT_OTHER, kEventNoMoreHealth);
    return true;
}

bool GV_GameId(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Game_State.header.gameId); }
bool GV_GameGuid(I*, int32_t, CValue* r) { return BuiltIn_String(r, ""); }
bool GV_WorkingDirectory(I*, int32_t, CValue* r) { return BuiltIn_String(r, LoadSave_GetWorkingDirectory()); }
bool GV_TempDirectory(I*, int32_t, CValue* r) {
    CValue::TakeText(r, File_GetTempDirectory());
    // When the lookup yields no text, the result is set a second time, to an empty string, so that
    // a script gets a string in that case too.
    if (r->text == nullptr) return BuiltIn_String(r, "");
    return true;
}
// The program's folder, without the separator that ends it.
bool GV_ProgramDirectory(I*, int32_t, CValue* r) {
    const char* path = Quillmere_GetProgramPath();
    const char* slash = path ? strrchr(path, '/') : nullptr;
    const char* backslash = path ? strrchr(path, '\\') : nullptr;
    // A path may mix both separators, so the later of the two last ones ends the folder.
    if (backslash > slash) slash = backslash;
    // Reached for a missing path and for a bare program name without any separator.
    if (!slash) return BuiltIn_String(r, "");
    // The length is the offset of the last separator, which is itself left out: for
    // /games/demo/run that is 11, giving /games/demo.
    CValue::TakeText(r, String_DuplicateN(path, uint32_t(slash - path)));
    return true;
}

// ---- room ----------------------------------------------------------------------

bool GV_InstanceCount(I*, int32_t, CValue* r) {
    return BuiltIn_Real(r, World_State.room.current ? World_State.room.current->activeList.count : 0);
}
// The index is a place in the active list at the moment of the read, not a lasting name: once the
// list changes, the same index may give another instance.
bool GV_InstanceId(I*, int32_t index, CValue* r) {
    // A negative index is caught here, because the loop below would not move for it and the first
    // instance would be returned.
    const CGameInstance* instance = World_State.room.current && index >= 0 ? World_State.room.current->activeList.first : nullptr;
    // The list is linked, so a read costs as many steps as the index: visiting 1000 instances by
    // index takes 499500 steps in all. Running off the end leaves a null instance, which reads as
    // kNoone.
    for (int32_t n = 0; instance && n < index; ++n) instance = instance->next;
    return BuiltIn_Real(r, instance ? instance->i_id : kNoone);
}
// From here to the background colour, a numeric reader gives 0 when no room is current, and a
// setter drops an accepted value yet reports success.
bool GV_RoomWidth(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.current ? World_State.room.current->width : 0); }
bool GV_RoomHeight(I*, int32_t, CValue* r) {
    return BuiltIn_Real(r, World_State.room.current ? World_State.room.current->height : 0);
}
bool GV_RoomCaption(I*, int32_t, CValue* r) {
    return BuiltIn_String(r, World_State.room.current ? World_State.room.current->caption : nullptr);
}
bool SV_RoomCaption(I*, int32_t, CValue* v) {
    if (World_State.room.current) String_Assign(&World_State.room.current->caption, BuiltIn_Text(v));
    return true;
}
bool GV_RoomSpeed(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.current ? World_State.room.current->speed : 0); }
bool SV_RoomSpeed(I*, int32_t, CValue* v) {
    // Rounding comes before the test, so 0.4 becomes 0 and is refused although it is above zero.
    const int32_t speed = BuiltIn_Rounded(v);
    if (speed < 1) {
        // The report is not fatal, but the false return marks the access as failed and the old
        // speed stays. The test stands before the room check, so a bad speed is reported even when
        // no room is current.
        Code_Error_Report("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (World_State.room.current) World_State.room.current->speed = speed;
    return true;
}
bool GV_RoomPersistent(I*, int32_t, CValue* r) {
    return BuiltIn_Real(r, World_State.room.current && World_State.room.current->persistent ? 1 : 0);
}
bool SV_RoomPersistent(I*, int32_t, CValue* v) {
    if (World_State.room.current) World_State.room.current->persistent = BuiltIn_Flag(v);
    return true;
}
bool GV_BackgroundColor(I*, int32_t, CValue* r) {
    // Read as unsigned, so a colour held as -1 gives 4294967295 and not a negative number.
    return BuiltIn_Real(r, World_State.room.current ? static_cast<uint32_t>(World_State.room.current->colour) : 0u);
}
bool SV_BackgroundColor(I*, int32_t, CValue* v) {
    if (World_State.room.current) World_State.room.current->colour = BuiltIn_Rounded(v);
    return true;
}
bool GV_BackgroundShowColor(I*, int32_t, CValue* r) {
    return BuiltIn_Real(r, World_State.room.current && World_State.room.current->showColour ? 1 : 0);
}
bool SV_BackgroundShowColor(I*, int32_t, CValue* v) {
    if (World_State.room.current) World_State.room.current->showColour = BuiltIn_Flag(v);
    return true;
}

// ---- captions ------------------------------------------------------------------

bool GV_ShowScore(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.showScore ? 1 : 0); }
bool SV_ShowScore(I*, int32_t, CValue* v) {
    World_State.room.showScore = BuiltIn_Flag(v);
    // Raised whatever value is written, even false, and by caption_score as well. It records that
    // a script has touched the score caption, not what it chose; lives and health have no such
    // mark.
    World_State.room.scoreCaptionSet = true;
    return true;
}
bool GV_ShowLives(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.showLives ? 1 : 0); }
bool SV_ShowLives(I*, int32_t, CValue* v) {
    World_State.room.showLives = BuiltIn_Flag(v);
    return true;
}
bool GV_ShowHealth(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.room.showHealth ? 1 : 0); }
bool SV_ShowHealth(I*, int32_t, CValue* v) {
    World_State.room.showHealth = BuiltIn_Flag(v);
    return true;
}
bool GV_CaptionScore(I*, int32_t, CValue* r) { return BuiltIn_String(r, World_State.room.captionScore); }
bool SV_CaptionScore(I*, int32_t, CValue* v) {
    String_Assign(&World_State.room.captionScore, BuiltIn_Text(v));
    World_State.room.scoreCaptionSet = true;
    return true;
}
bool GV_CaptionLives(I*, int32_t, CValue* r) { return BuiltIn_String(r, World_State.room.captionLives); }
bool SV_CaptionLives(I*, int32_t, CValue* v) {
    String_Assign(&World_State.room.captionLives, BuiltIn_Text(v));
    return true;
}
bool GV_CaptionHealth(I*, int32_t, CValue* r) { return BuiltIn_String(r, World_State.room.captionHealth); }
bool SV_CaptionHealth(I*, int32_t, CValue* v) {
    String_Assign(&World_State.room.captionHealth, BuiltIn_Text(v));
    return true;
}

// ---- clock, event, error -------------------------------------------------------

bool GV_Fps(I*, int32_t, CValue* r) { return BuiltIn_Real(r, World_State.main.fps); }
bool GV_CurrentTime(I*, int32_t, CValue* r) { return BuiltIn_Real(r, double(Timing_Time() / 1000)); }

// Each read takes the clock anew.
struct tm LocalNow() {
    // Cleared first, so a field that HostOs_LocalFields leaves alone reads as 0 and not as stray
    // memory.
    struct tm local = {};
    HostOs_LocalFields(HostOs_WallClockSeconds(), &local);
    return local;
}
// tm_year counts from 1900, so 2024 is held as 124. As each variable takes its own time, a script
// reading hour and then minute around 10:59:59 can get 10 from the first and 0 from the second.
bool GV_CurrentYear(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_year + 1900); }
// tm_mon is 0 for January, so 1 is added to give 1 to 12; the day of the month already starts at
// 1.
bool GV_CurrentMonth(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_mon + 1); }
bool GV_CurrentDay(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_mday); }
// Passed on as the C library counts it: 0 is Sunday, 6 is Saturday.
bool GV_CurrentWeekday(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_wday); }
bool GV_CurrentHour(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_hour); }
bool GV_CurrentMinute(I*, int32_t, CValue* r) { return BuiltIn_Real(r, LocalNow().tm_min); }
// A leap second (60) reads as 59, inside the stated range.
bool GV_CurrentSecond(I*, int32_t, CValue* r) {
    // Held in a local so that the test and the result use the same reading of the clock.
    const int second = LocalNow().tm_sec;
    return BuiltIn_Real(r, second > 59 ? 59 : second);
}

// The event variables come from Script_State.event, while argument_relative comes from
// World_State.event, so both records matter to what a script sees of its event.
bool GV_EventType(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.event.type); }
bool GV_EventNumber(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.event.number); }
bool GV_EventObject(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.event.object); }
bool GV_EventAction(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.event.action); }
// secure_mode always reads 0.
bool GV_SecureMode(I*, int32_t, CValue* r) { return BuiltIn_Real(r, 0); }
bool GV_ErrorOccurred(I*, int32_t, CValue* r) { return BuiltIn_Real(r, Script_State.error.occurred ? 1 : 0); }
bool SV_ErrorOccurred(I*, int32_t, CValue* v) {
    // The threshold is 0.5: 0.4 and negative numbers clear the flag, 0.5 and 1 set it. Clearing it
    // leaves the text in error_last as it was.
    Script_State.error.occurred = BuiltIn_Number(v) >= 0.5;
    return true;
}
bool GV_ErrorLast(I*, int32_t, CValue* r) { return BuiltIn_String(r, Script_State.error.last); }
bool SV_ErrorLast(I*, int32_t, CValue* v) {
    String_Assign(&Script_State.error.last, BuiltIn_Text(v));
    return true;
}

}  // namespace

// Each registration takes the next id after the instance variables, so the first one here gets 78.
// A null setter marks a variable without a write. Inserting, removing or swapping a line shifts
// the ids of what follows.
void Variable_BuiltIn_InitGlobal() {
    Variable_BuiltIn_Add("argument_relative", GV_ArgumentRelative, nullptr);
    Variable_BuiltIn_Add("argument", GV_Argument, SV_Argument);
    // The script module registers its own variables at this point, so the ids it takes fall
    // between argument and argument_count.
    Code_Arguments_Register();
    Variable_BuiltIn_Add("argument_count", GV_ArgumentCount, nullptr);
    Variable_BuiltIn_Add("debug_mode", GV_DebugMode, nullptr);
    Variable_BuiltIn_Add("room", GV_Room, SV_Room);
    Variable_BuiltIn_Add("room_first", GV_RoomFirst, nullptr);
    Variable_BuiltIn_Add("room_last", GV_RoomLast, nullptr);
    Variable_BuiltIn_Add("transition_kind", GV_TransitionKind, SV_TransitionKind);
    Variable_BuiltIn_Add("transition_steps", GV_TransitionSteps, SV_TransitionSteps);
    Variable_BuiltIn_Add("score", GV_Score, SV_Score);
    Variable_BuiltIn_Add("lives", GV_Lives, SV_Lives);
    Variable_BuiltIn_Add("health", GV_Health, SV_Health);
    Variable_BuiltIn_Add("game_id", GV_GameId, nullptr);
    Variable_BuiltIn_Add("game_guid", GV_GameGuid, nullptr);
    Variable_BuiltIn_Add("working_directory", GV_WorkingDirectory, nullptr);
    Variable_BuiltIn_Add("temp_directory", GV_TempDirectory, nullptr);
    Variable_BuiltIn_Add("program_directory", GV_ProgramDirectory, nullptr);
    Variable_BuiltIn_Add("instance_count", GV_InstanceCount, nullptr);
    Variable_BuiltIn_Add("instance_id", GV_InstanceId, nullptr);
    Variable_BuiltIn_Add("room_width", GV_RoomWidth, nullptr);
    Variable_BuiltIn_Add("room_height", GV_RoomHeight, nullptr);
    Variable_BuiltIn_Add("room_caption", GV_RoomCaption, SV_RoomCaption);
    Variable_BuiltIn_Add("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    Variable_BuiltIn_Add("room_persistent", GV_RoomPersistent, SV_RoomPersistent);
    Variable_BuiltIn_Add("background_color", GV_BackgroundColor, SV_BackgroundColor);
    Variable_BuiltIn_Add("background_showcolor", GV_BackgroundShowColor, SV_BackgroundShowColor);
    // The layer and input families register in place from their own functions. A variable added to
    // either moves show_score and what follows it just as a line added here would.
    Variable_BuiltIn_InitRoomLayers();
    Variable_BuiltIn_InitInput();
    Variable_BuiltIn_Add("show_score", GV_ShowScore, SV_ShowScore);
    Variable_BuiltIn_Add("show_lives", GV_ShowLives, SV_ShowLives);
    Variable_BuiltIn_Add("show_health", GV_ShowHealth, SV_ShowHealth);
    Variable_BuiltIn_Add("caption_score", GV_CaptionScore, SV_CaptionScore);
    Variable_BuiltIn_Add("caption_lives", GV_CaptionLives, SV_CaptionLives);
    Variable_BuiltIn_Add("caption_health", GV_CaptionHealth, SV_CaptionHealth);
    Variable_BuiltIn_Add("fps", GV_Fps, nullptr);
    Variable_BuiltIn_Add("current_time", GV_CurrentTime, nullptr);
    Variable_BuiltIn_Add("current_year", GV_CurrentYear, nullptr);
    Variable_BuiltIn_Add("current_month", GV_CurrentMonth, nullptr);
    Variable_BuiltIn_Add("current_day", GV_CurrentDay, nullptr);
    Variable_BuiltIn_Add("current_weekday", GV_CurrentWeekday, nullptr);
    Variable_BuiltIn_Add("current_hour", GV_CurrentHour, nullptr);
    Variable_BuiltIn_Add("current_minute", GV_CurrentMinute, nullptr);
    Variable_BuiltIn_Add("current_second", GV_CurrentSecond, nullptr);
    Variable_BuiltIn_Add("event_type", GV_EventType, nullptr);
    Variable_BuiltIn_Add("event_number", GV_EventNumber, nullptr);
    Variable_BuiltIn_Add("event_object", GV_EventObject, nullptr);
    Variable_BuiltIn_Add("event_action", GV_EventAction, nullptr);
    Variable_BuiltIn_Add("secure_mode", GV_SecureMode, nullptr);
    Variable_BuiltIn_Add("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    Variable_BuiltIn_Add("error_last", GV_ErrorLast, SV_ErrorLast);
    // Stays the last call, so the platform variables take the ids after error_last.
    Nimb_Functions_InitVariables();
}

void Variable_BuiltIn_Init() {
    // Emptying the table first lets a repeated start count from id 0 again. The instance variables
    // then have to come before the globals, since their ids must be 0 to 77.
    Variable_BuiltIn_Reset();
    Variable_BuiltIn_InitInstance();
    Variable_BuiltIn_InitGlobal();
}
