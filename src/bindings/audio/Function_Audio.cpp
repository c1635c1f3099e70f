// The audio_ built-ins over the audio engine. Numbers naming sounds, voices,
// emitters, counts, times and flags are rounded; gains, pitches, positions,
// distances and priorities are used as reals; a loop is on above 0.
#include "audio/Audio.h"
#include "bindings/audio/Function_Sound.h"
#include "script/Builtin_Args.h"

namespace {

using BuiltinArgs::F32;
using BuiltinArgs::Round;

// Widens what the engine returns to a real, the number type scripts get. The yes/no handlers pass
// 1 or 0 themselves; handlers with nothing to tell do not touch result.
void Answer(CValue* result, double value) { CValue::SetReal(result, value); }

// No handler in this file looks at argc, so the count in the table row must cover the highest
// index read: here args[2], hence 3.
QM_BUILTIN(F_AudioListenerPosition) { Audio_SetListenerPosition(F32(args, 0), F32(args, 1), F32(args, 2)); }
QM_BUILTIN(F_AudioListenerVelocity) { Audio_SetListenerVelocity(F32(args, 0), F32(args, 1), F32(args, 2)); }
// All six reals go over in one call, in the script's order, so the engine gets the whole
// orientation at once.
QM_BUILTIN(F_AudioListenerOrientation) {
    Audio_SetListenerOrientation(F32(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4), F32(args, 5));
}
// Argument 0 names the emitter and is rounded, while the coordinates keep their fractions: (2.6,
// 10.5, 0, 0) addresses emitter 3 with x at 10.5.
QM_BUILTIN(F_AudioEmitterPosition) {
    Audio_SetEmitterPosition(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3));
}
QM_BUILTIN(F_AudioEmitterVelocity) {
    Audio_SetEmitterVelocity(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3));
}
QM_BUILTIN(F_AudioSystem) { Answer(result, Audio_IsEnabled() ? 1 : 0); }
QM_BUILTIN(F_AudioEmitterCreate) { Answer(result, Audio_CreateEmitter()); }
QM_BUILTIN(F_AudioEmitterFree) { Audio_FreeEmitter(Round(args, 0)); }
// The loop number is passed on rounded, without a test here: 0.4 arrives as 0 and -1 as -1.
// F_AudioPlayMusic differs, as it makes the yes/no choice itself.
QM_BUILTIN(F_AudioPlaySound) { Answer(result, Audio_PlaySimpleSound(Round(args, 0), F32(args, 1), Round(args, 2))); }
// The real comes last here, after three rounded numbers; in F_AudioPlaySound it stands between two
// rounded ones. The two argument orders cannot be swapped.
QM_BUILTIN(F_AudioPlaySoundOn) {
    Answer(result, Audio_PlaySound(Round(args, 0), Round(args, 1), Round(args, 2), F32(args, 3)));
}
// Arguments 0 and 7 are rounded, 1 to 6 and 8 stay real. The last read is args[8], so the row's
// count must stay 9.
QM_BUILTIN(F_AudioPlaySoundAt) {
    Answer(result, Audio_PlaySoundAt(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3), F32(args, 4),
                                     F32(args, 5), F32(args, 6), Round(args, 7), F32(args, 8)));
}
QM_BUILTIN(F_AudioFalloffSetModel) { Audio_SetFalloffModel(Round(args, 0)); }
QM_BUILTIN(F_AudioStopSound) { Audio_StopSound(Round(args, 0)); }
QM_BUILTIN(F_AudioPauseSound) { Audio_PauseSound(Round(args, 0)); }
QM_BUILTIN(F_AudioResumeSound) { Audio_ResumeSound(Round(args, 0)); }
QM_BUILTIN(F_AudioPauseAll) { Audio_PauseAll(); }
QM_BUILTIN(F_AudioResumeAll) { Audio_ResumeAll(); }
QM_BUILTIN(F_AudioIsPlaying) { Answer(result, Audio_IsPlaying(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_AudioExists) { Answer(result, Audio_Exists(Round(args, 0)) ? 1 : 0); }
QM_BUILTIN(F_AudioMasterGain) { Audio_SetMasterGain(F32(args, 0)); }
QM_BUILTIN(F_AudioEmitterExists) { Answer(result, Audio_EmitterExists(Round(args, 0)) ? 1 : 0); }
// The engine's number goes back as it is, not reduced to 1 or 0 as in the yes/no handlers.
QM_BUILTIN(F_AudioGetType) { Answer(result, Audio_GetType(Round(args, 0))); }
QM_BUILTIN(F_AudioEmitterGain) { Audio_SetEmitterGain(Round(args, 0), F32(args, 1)); }
QM_BUILTIN(F_AudioEmitterPitch) { Audio_SetEmitterPitch(Round(args, 0), F32(args, 1)); }
QM_BUILTIN(F_AudioEmitterFalloff) {
    Audio_SetEmitterFalloff(Round(args, 0), F32(args, 1), F32(args, 2), F32(args, 3));
}
// Rounded but not limited here, so zero or a negative count reaches the engine.
QM_BUILTIN(F_AudioChannelNum) { Audio_SetChannelCount(Round(args, 0)); }
// Rounding comes before the test: a loop of 0.4 becomes 0 and is off, 0.6 becomes 1 and is on, and
// -1 is off.
QM_BUILTIN(F_AudioPlayMusic) { Audio_PlayMusic(Round(args, 0), Round(args, 1) > 0); }
QM_BUILTIN(F_AudioStopMusic) { Audio_StopMusic(); }
QM_BUILTIN(F_AudioPauseMusic) { Audio_PauseMusic(); }
QM_BUILTIN(F_AudioResumeMusic) { Audio_ResumeMusic(); }
QM_BUILTIN(F_AudioMusicIsPlaying) { Answer(result, Audio_MusicIsPlaying() ? 1 : 0); }
// Music calls carry no index, so the gain is argument 0 and the rounded time argument 1;
// F_AudioSoundGain has both one place later, behind its sound number.
QM_BUILTIN(F_AudioMusicGain) { Audio_SetMusicGain(F32(args, 0), Round(args, 1)); }
QM_BUILTIN(F_AudioSoundGain) { Audio_SetGain(Round(args, 0), F32(args, 1), Round(args, 2)); }
QM_BUILTIN(F_AudioSoundPitch) { Audio_SetPitch(Round(args, 0), F32(args, 1)); }
QM_BUILTIN(F_AudioStopAll) { Audio_StopAll(); }
QM_BUILTIN(F_AudioSoundLength) { Answer(result, Audio_GetSoundLength(Round(args, 0))); }

}  // namespace

// Registered after the 23 legacy and 19 CD rows, so the first row here comes 42 places after
// sound_play. Inserting or moving a row shifts the ids behind it. The extern declaration in the
// included header gives this const array external linkage; without it the array would be private
// to this file.
const BuiltinEntry Function_Sound_AudioEntries[] = {
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_system", F_AudioSystem, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_play_sound", F_AudioPlaySound, 3},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_exists", F_AudioExists, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_play_music", F_AudioPlayMusic, 2},
    {"audio_stop_music", F_AudioStopMusic, 0},
    {"audio_pause_music", F_AudioPauseMusic, 0},
    {"audio_resume_music", F_AudioResumeMusic, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_AudioMusicGain, 2},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", F_AudioSoundLength, 1},
};
// Counted here because the header declares the array without a size, and sizeof needs the complete
// array.
const int32_t Function_Sound_AudioEntryCount =
    static_cast<int32_t>(sizeof Function_Sound_AudioEntries / sizeof Function_Sound_AudioEntries[0]);
