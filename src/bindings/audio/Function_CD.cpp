// The cd_ built-ins and MCI_command.
#include "audio/CD_Audio.h"
#include "bindings/audio/Function_Sound.h"
#include "base/String.h"
#include "host/media/HostMedia.h"
#include "script/Builtin_Args.h"

namespace {

using BuiltinArgs::Round;

// Takes an integer, unlike the audio file's helper of the same name; both sit in unnamed
// namespaces, so they do not clash. Every int32_t fits a real exactly.
void Answer(CValue* result, int32_t value) { CValue::SetReal(result, value); }

QM_BUILTIN(F_CdInit) { CD_Init(); }
// This and the other queries hand on the CD layer's number without mapping it to 1 or 0 here.
QM_BUILTIN(F_CdPresent) { Answer(result, CD_Present()); }
QM_BUILTIN(F_CdNumber) { Answer(result, CD_Number()); }
QM_BUILTIN(F_CdPlaying) { Answer(result, CD_Playing()); }
QM_BUILTIN(F_CdPaused) { Answer(result, CD_Paused()); }
QM_BUILTIN(F_CdTrack) { Answer(result, CD_Track()); }
QM_BUILTIN(F_CdLength) { Answer(result, CD_Length()); }
QM_BUILTIN(F_CdTrackLength) { Answer(result, CD_TrackLength(Round(args, 0))); }
QM_BUILTIN(F_CdPosition) { Answer(result, CD_Position()); }
QM_BUILTIN(F_CdTrackPosition) { Answer(result, CD_TrackPosition()); }
// Both numbers are rounded and passed on without a range or order check here.
QM_BUILTIN(F_CdPlay) { CD_Play(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_CdStop) { CD_Stop(); }
QM_BUILTIN(F_CdPause) { CD_Pause(); }
QM_BUILTIN(F_CdResume) { CD_Resume(); }
QM_BUILTIN(F_CdSetPosition) { CD_SetPosition(Round(args, 0)); }
QM_BUILTIN(F_CdSetTrackPosition) { CD_SetTrackPosition(Round(args, 0)); }
QM_BUILTIN(F_CdOpenDoor) { CD_OpenDoor(); }
QM_BUILTIN(F_CdCloseDoor) { CD_CloseDoor(); }

QM_BUILTIN(F_MCICommand) {
    // Zeroed, so the reply is an empty text if nothing is written. The call is told 255 of the 256
    // bytes, which leaves the last one as terminator.
    char reply[256] = {};
    // An argument that is not a string, or a string without text, becomes the empty command, which
    // is still sent.
    const char* command = args[0].Kind() == VALUE_STRING && args[0].text ? args[0].text : "";
    HostMedia_SendString(command, reply, 255);
    // The reply lives on the stack, so result is given its own duplicate to keep.
    CValue::TakeText(result, String_Duplicate(reply));
}

}  // namespace

// These 19 rows are registered between the legacy and audio rows: adding one here moves the id of
// every audio_ function.
const BuiltinEntry Function_Sound_CDEntries[] = {
    {"cd_init", F_CdInit, 0},
    {"cd_present", F_CdPresent, 0},
    {"cd_number", F_CdNumber, 0},
    {"cd_playing", F_CdPlaying, 0},
    {"cd_paused", F_CdPaused, 0},
    {"cd_track", F_CdTrack, 0},
    {"cd_length", F_CdLength, 0},
    {"cd_track_length", F_CdTrackLength, 1},
    {"cd_position", F_CdPosition, 0},
    {"cd_track_position", F_CdTrackPosition, 0},
    {"cd_play", F_CdPlay, 2},
    {"cd_stop", F_CdStop, 0},
    {"cd_pause", F_CdPause, 0},
    {"cd_resume", F_CdResume, 0},
    {"cd_set_position", F_CdSetPosition, 1},
    {"cd_set_track_position", F_CdSetTrackPosition, 1},
    {"cd_open_door", F_CdOpenDoor, 0},
    {"cd_close_door", F_CdCloseDoor, 0},
    {"MCI_command", F_MCICommand, 1},
};
const int32_t Function_Sound_CDEntryCount =
    static_cast<int32_t>(sizeof Function_Sound_CDEntries / sizeof Function_Sound_CDEntries[0]);
