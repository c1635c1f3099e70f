// The sound and CD actions: the audio engine when the game chose it, else
// the legacy sound layer; and the one resource action that replaces a sound.
#include "bindings/world/Function_Action.h"

#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/CD_Audio.h"
#include "audio/Sound_Hardware.h"
#include "audio/Sound_Legacy.h"
#include "game/ImageLoad.h"
#include "script/Code_Error.h"
#include "bindings/world/Function_ActionArgs.h"

namespace {

using namespace ActionArgs;

QM_BUILTIN(F_ActionSound) {
    const int32_t index = Round(args, 0);
    // The setting is asked on each call, and a sound number is looked up only in the layer in use.
    // With the engine on, a missing sound is passed over silently; the legacy layer reports it.
    if (Audio_IsEnabled()) {
        if (Audio_Sounds_Exists(index)) Audio_PlaySimpleSound(index, 1.0f, Flag(args, 1) ? 1 : 0);
    } else if (CSound* s = Sound_Get(index)) {
        SoundSlot_Play(s->fileName.c_str(), s->GetSlot(), Flag(args, 1));
    } else {
        Code_Error_Report("Trying to play non-existing sound.", false);
    }
}
QM_BUILTIN(F_ActionEndSound) {
    const int32_t index = Round(args, 0);
    if (Audio_IsEnabled()) {
        if (Audio_Sounds_Exists(index)) Audio_StopSound(index);
    } else if (!Sound_Stop(index)) {
        Code_Error_Report("Trying to stop non-existing sound.", false);
    }
}
QM_BUILTIN(F_ActionIfSound) {
    const int32_t index = Round(args, 0);
    // A sound that is not playing answers 0 without a report, so scripts can ask at any time.
    Answer(result, (Audio_IsEnabled() ? Audio_IsPlaying(index) : Sound_IsPlaying(index)) ? 1 : 0);
}

// The file is looked for where the image replacements look, and the sound
// loads from exactly the path that was found.
QM_BUILTIN(F_ActionReplaceSound) {
    const int32_t index = Round(args, 0);
    const CSound* s = Sound_Get(index);
    // Must come first, as the kind and preload setting are read from this sound below.
    if (s == nullptr) {
        Code_Error_Report("Trying to replace non-existing resource.", false);
        return;
    }
    char path[kImageLoadPathCapacity];
    // Fills path only for a file that exists. On failure the action ends here and the old sound
    // stays in place.
    if (!ImageLoad_MapExisting(Text(args, 1), path)) {
        Code_Error_Report("File does not exist.", false);
        return;
    }
    // Only the file changes; the sound keeps its number, kind and preload setting.
    Sound_Replace(index, path, s->kind, s->preload);
}

QM_BUILTIN(F_ActionCdPlay) { CD_Play(Round(args, 0), Round(args, 1)); }
QM_BUILTIN(F_ActionCdStop) { CD_Stop(); }
QM_BUILTIN(F_ActionCdPause) { CD_Pause(); }
QM_BUILTIN(F_ActionCdResume) { CD_Resume(); }
// Any nonzero result is brought down to 1, so scripts may compare the answer with 1.
QM_BUILTIN(F_ActionCdPresent) { Answer(result, CD_Present() != 0 ? 1 : 0); }
QM_BUILTIN(F_ActionCdPlaying) { Answer(result, CD_Playing() != 0 ? 1 : 0); }

const BuiltinEntry kEntries[] = {
    {"action_sound", F_ActionSound, 2},
    {"action_end_sound", F_ActionEndSound, 1},
    {"action_if_sound", F_ActionIfSound, 1},
    {"action_replace_sound", F_ActionReplaceSound, 2},
    {"action_cd_play", F_ActionCdPlay, 2},
    {"action_cd_stop", F_ActionCdStop, 0},
    {"action_cd_pause", F_ActionCdPause, 0},
    {"action_cd_resume", F_ActionCdResume, 0},
    {"action_cd_present", F_ActionCdPresent, 0},
    {"action_cd_playing", F_ActionCdPlaying, 0},
};

}  // namespace

// Gives the rows to the rest of the program; the count is worked out from the array.
const BuiltinTable Function_Action_SoundTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
