// The asset queries of the "Resource.." group: one name looked up
// across every resource kind.
#include "bindings/game/Function_Resource.h"

#include "audio/Audio_Sounds.h"
#include "audio/Sound_Legacy.h"
#include "game/Background.h"
#include "game/Font.h"
#include "bindings/game/Function_ResourceArgs.h"
#include "game/Path.h"
#include "game/Script.h"
#include "game/Sprite_Main.h"
#include "game/TimeLine.h"
#include "script/Code_Constant.h"
#include "world/Object.h"
#include "world/Room.h"

namespace {

using namespace ResourceArgs;

// Both queries take their name through here. A wrong argument count or a non-string gives null,
// which the callers answer with -1; a string value without text becomes "", so the finders get a
// real pointer.
const char* NameArg(int32_t argc, const CValue* args) {
    if (argc != 1 || args[0].Kind() != VALUE_STRING) return nullptr;
    return args[0].text != nullptr ? args[0].text : "";
}

QM_BUILTIN(F_AssetGetIndex) {
    // Code_Constant_Find fills the result itself on a hit, so -1 is written only when the argument
    // is unusable or the name is unknown.
    const char* name = NameArg(argc, args);
    if (name == nullptr || !Code_Constant_Find(name, result)) Answer(result, -1);
}

// The kinds in the order they are tried.
QM_BUILTIN(F_AssetGetType) {
    // Set first, so that both the early return and a loop without a match leave -1.
    Answer(result, -1);
    const char* name = NameArg(argc, args);
    if (name == nullptr) return;
    const struct {
        int32_t (*find)(const char*);
        int32_t kind;
    } kinds[] = {
        {Object_FindByName, 0}, {Sprite_FindByName, 1}, {Sound_Find, 2},          {Audio_Find, 2},
        {Background_FindByName, 4}, {Path_FindByName, 5}, {Font_FindByName, 7}, {TimeLine_FindByName, 8},
        {Script_FindByName, 6}, {Room_FindByName, 3},
    };
    // The first hit wins: a name shared by a sprite and a room answers 1, not 3.
    for (const auto& k : kinds) {
        if (k.find(name) >= 0) {
            Answer(result, k.kind);
            return;
        }
    }
}

const BuiltinEntry kEntries[] = {
    {"asset_get_index", F_AssetGetIndex, 1},
    {"asset_get_type", F_AssetGetType, 1},
};

}  // namespace

const BuiltinTable Function_Resource_AssetTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};
