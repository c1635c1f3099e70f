// The sound rows of the "Resource..": the legacy sound table's queries and
// changes. While the game plays through the audio engine only sound_exists
// answers (for that engine) and the changing rows do nothing.
#include "bindings/game/Function_Resource.h"

#include "audio/Audio.h"
#include "audio/Sound_Legacy.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "game/ImageLoad.h"
#include "script/Code_Error.h"

#include <cstring>

namespace {

using namespace ResourceArgs;

bool Legacy() { return !Audio_IsEnabled(); }

// The file a sound loads from: where the other loaders would find the name
// (save area, then game folder), else the name as given.
const char* SoundFile(const char* name, char* path) {
    return ImageLoad_MapExisting(name, path) ? path : name;
}

QM_BUILTIN(F_SoundExists) {
    const int32_t index = Round(args, 0);
    Answer(result, (Legacy() ? Sound_Exists(index) : Audio_Exists(index)) ? 1 : 0);
}
QM_BUILTIN(F_SoundGetName) { AnswerText(result, Sound_GetName(Round(args, 0))); }
QM_BUILTIN(F_SoundGetKind) {
    const CSound* s = Sound_Get(Round(args, 0));
    Answer(result, s != nullptr ? s->kind : -1);
}
QM_BUILTIN(F_SoundGetPreload) {
    const CSound* s = Sound_Get(Round(args, 0));
    Answer(result, s != nullptr ? (s->preload ? 1 : 0) : -1);
}
QM_BUILTIN(F_SoundDiscard) {
    if (CSound* s = Legacy() ? Sound_Get(Round(args, 0)) : nullptr) s->FreeSlot();
}
QM_BUILTIN(F_SoundRestore) {
    if (CSound* s = Legacy() ? Sound_Get(Round(args, 0)) : nullptr) s->LoadSlot();
}
QM_BUILTIN(F_SoundAdd) {
    if (!Legacy()) return;
    char path[kImageLoadPathCapacity];
    Answer(result, Sound_Add(SoundFile(Text(args, 0), path), Round(args, 1), Flag(args, 2)));
}
QM_BUILTIN(F_SoundReplace) {
    if (!Legacy()) return;
    const int32_t index = Round(args, 0);
    if (!Sound_Exists(index)) {
        Code_Error_Report("Trying to replace non-existing sound.", false);
        return;
    }
    char path[kImageLoadPathCapacity];
    Answer(result, Sound_Replace(index, SoundFile(Text(args, 1), path), Round(args, 2), Flag(args, 3)) ? 1 : 0);
}
QM_BUILTIN(F_SoundDelete) {
    if (!Legacy()) return;
    const int32_t index = Round(args, 0);
    if (!Sound_Exists(index)) {
        Code_Error_Report("Trying to delete non-existing sound.", false);
        return;
    }
    Answer(result, Sound_Delete(index) ? 1 : 0);
}

const BuiltinEntry kEntries[] = {
    {"sound_name", F_SoundGetName, 1},       {"sound_exists", F_SoundExists, 1},
    {"sound_get_name", F_SoundGetName, 1},   {"sound_get_kind", F_SoundGetKind, 1},
    {"sound_get_preload", F_SoundGetPreload, 1}, {"sound_discard", F_SoundDiscard, 1},
    {"sound_restore", F_SoundRestore, 1},    {"sound_add", F_SoundAdd, 3},
    {"sound_replace", F_SoundReplace, 4},    {"sound_delete", F_SoundDelete, 1},
};

}  // namespace

const BuiltinTable Function_Resource_SoundTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
