// The legacy sound_ built-ins and the group's registrar. They act only while
// the legacy layer plays the game's sounds (the audio engine off and sound
// on), except the last three sound_3d_ functions, which always look.
#include "bindings/audio/Function_Sound.h"

#include "audio/Audio.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "script/Builtin_Args.h"
#include "script/Code_Error.h"

namespace {

using BuiltinArgs::Round;

// Asked anew on each call. It stands first in the handlers' conditions, so while it is false the
// sound is not looked up and no error is reported.
bool LegacyActive() { return !Audio_IsEnabled() && !Sound_IsOff(); }

// The false makes the report non-fatal.
void Missing() { Code_Error_Report("Sound does not exist.", false); }

// The sound of argument 0 with its slot loaded, or null after the error.
CSound* SoundWithSlot(const CValue* args) {
    CSound* s = Sound_Get(Round(args, 0));
    if (s == nullptr) {
        Missing();
        return nullptr;
    }
    // Called for its loading; the slot it gives is not needed here.
    s->GetSlot();
    return s;
}

// The error needs both an active legacy layer and a failed play. With the audio engine on, even an
// unknown index passes silently.
QM_BUILTIN(F_SoundPlay) {
    if (LegacyActive() && !Sound_Play(Round(args, 0), false)) Missing();
}

QM_BUILTIN(F_SoundLoop) {
    if (LegacyActive() && !Sound_Play(Round(args, 0), true)) Missing();
}

QM_BUILTIN(F_SoundStop) {
    if (LegacyActive() && !Sound_Stop(Round(args, 0))) Missing();
}

QM_BUILTIN(F_SoundStopAll) {
    if (LegacyActive()) SoundSlot_StopAll();
}

// While the legacy layer is inactive result is left as the caller set it, not set to 0.
QM_BUILTIN(F_SoundIsplaying) {
    if (LegacyActive()) CValue::SetReal(result, Sound_IsPlaying(Round(args, 0)) ? 1.0 : 0.0);
}

// The volume is taken as a real: rounding would turn 0.4 into 0.
QM_BUILTIN(F_SoundVolume) {
    if (LegacyActive() && !Sound_SetVolume(Round(args, 0), args[1].real)) Missing();
}

// The target volume stays real, but argument 2 is rounded to a whole number.
QM_BUILTIN(F_SoundFade) {
    if (LegacyActive() && !Sound_Fade(Round(args, 0), args[1].real, Round(args, 2))) Missing();
}

// Pan, effects and 3D settings are not applied: the slot is loaded only.
QM_BUILTIN(F_SoundSlotOnly) {
    // The returned pointer can be dropped, since a missing sound has already been reported.
    if (LegacyActive()) SoundWithSlot(args);
}

// Keeps sound_background_tempo and sound_set_search_directory callable, and their places in the
// table filled, without any effect.
QM_BUILTIN(F_SoundNothing) {}

QM_BUILTIN(F_SoundGlobalVolume) {
    if (LegacyActive()) Sound_SetGlobalVolume(static_cast<float>(args[0].real));
}

// No LegacyActive test, so a missing sound is reported even while the audio engine is on.
QM_BUILTIN(F_Sound3dSlotOnly) { SoundWithSlot(args); }

}  // namespace

// Rows sharing a handler still differ in count: sound_pan has 2 and sound_effect_chorus 8, though
// F_SoundSlotOnly reads just argument 0.
const BuiltinEntry Function_Sound_LegacyEntries[] = {
    {"sound_play", F_SoundPlay, 1},
    {"sound_loop", F_SoundLoop, 1},
    {"sound_stop", F_SoundStop, 1},
    {"sound_stop_all", F_SoundStopAll, 0},
    {"sound_isplaying", F_SoundIsplaying, 1},
    {"sound_volume", F_SoundVolume, 2},
    {"sound_fade", F_SoundFade, 3},
    {"sound_pan", F_SoundSlotOnly, 2},
    {"sound_background_tempo", F_SoundNothing, 1},
    {"sound_global_volume", F_SoundGlobalVolume, 1},
    {"sound_set_search_directory", F_SoundNothing, 1},
    {"sound_effect_set", F_SoundSlotOnly, 2},
    {"sound_effect_chorus", F_SoundSlotOnly, 8},
    {"sound_effect_compressor", F_SoundSlotOnly, 7},
    {"sound_effect_echo", F_SoundSlotOnly, 6},
    {"sound_effect_flanger", F_SoundSlotOnly, 8},
    {"sound_effect_gargle", F_SoundSlotOnly, 3},
    {"sound_effect_equalizer", F_SoundSlotOnly, 4},
    {"sound_effect_reverb", F_SoundSlotOnly, 5},
    {"sound_3d_set_sound_position", F_SoundSlotOnly, 4},
    {"sound_3d_set_sound_velocity", F_Sound3dSlotOnly, 4},
    {"sound_3d_set_sound_distance", F_Sound3dSlotOnly, 3},
    {"sound_3d_set_sound_cone", F_Sound3dSlotOnly, 7},
};
const int32_t Function_Sound_LegacyEntryCount =
    static_cast<int32_t>(sizeof Function_Sound_LegacyEntries / sizeof Function_Sound_LegacyEntries[0]);

void Function_Sound_Init() {
    // The order of these three entries sets the ids: 23 legacy rows, then 19 CD rows, then 36
    // audio rows, 78 in all.
    const struct {
        const BuiltinEntry* rows;
        int32_t count;
    } tables[] = {{Function_Sound_LegacyEntries, Function_Sound_LegacyEntryCount},
                  {Function_Sound_CDEntries, Function_Sound_CDEntryCount},
                  {Function_Sound_AudioEntries, Function_Sound_AudioEntryCount}};
    for (const auto& table : tables)
        for (int32_t i = 0; i < table.count; ++i)
            Code_Function_Add(table.rows[i].name, table.rows[i].handler, table.rows[i].argCount);
}
