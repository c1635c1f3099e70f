// SOND entries: name, kind, extension, file name, effects, volume, pan,
// preload, audio data index (nine words). AUDO entries: a size and that many
// bytes of a sound file image.
#include "game/Sound_Chunks.h"

#include "audio/Audio_Sounds.h"
#include "audio/Sound_Legacy.h"
#include "base/Console.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "script/Code_Constant.h"

#include <vector>

namespace {

// Reads the two sound chunks into whichever sound layer the game's options select. The sound
// reader stages all entries in a local list and resizes the chosen table only when every one has
// been read. The audio reader likewise collects pointer and size pairs, stores them in the game's
// record and hands the layer a lookup function for them. Both readers and the layer must see the
// same newAudio setting, or sounds and their data end up in different tables.
constexpr uint32_t kSoundEntryBytes = 0x24;


bool Fail(const char* tag, uint32_t index, const char* why) {
    DebugConsole->Failure("chunk %s: entry %u %s\n", tag, index, why);
    return false;
}

// One sound as read from the file, held until the whole list is known to be good. It owns none of
// its strings.
struct SoundEntry {
    const char* name = nullptr;
    int32_t kind = 0;
    const char* extension = nullptr;
    const char* fileName = nullptr;
    int32_t effects = 0;
    float volume = 1.0f;
    float pan = 0.0f;
    int32_t preload = 0;
    int32_t dataIndex = -1;
};

// The size check covers the nine words; the string references among them are checked one by one,
// and the first failure ends the chain.
bool ReadEntry(const GameFile& file, uint32_t e, SoundEntry* out) {
    if (!file.Contains(e, kSoundEntryBytes)) return false;
    return file.StringAt(e + 0x00, &out->name) && file.I32(e + 0x04, &out->kind) &&
           file.StringAt(e + 0x08, &out->extension) && file.StringAt(e + 0x0C, &out->fileName) &&
           file.I32(e + 0x10, &out->effects) && file.F32(e + 0x14, &out->volume) && file.F32(e + 0x18, &out->pan) &&
           file.I32(e + 0x1C, &out->preload) && file.I32(e + 0x20, &out->dataIndex);
}

// The lookup function bound to both sound layers. An index out of range gives null and leaves size
// unwritten; an empty list entry gives null with size 0.
const uint8_t* Entry(int32_t index, int32_t* size) {
    if (index < 0 || index >= static_cast<int32_t>(Game_State.audioEntries.size())) return nullptr;
    *size = Game_State.audioEntries[static_cast<size_t>(index)].size;
    return Game_State.audioEntries[static_cast<size_t>(index)].bytes;
}

void ResetTables() {
    Game_State.audioEntries.clear();
    Sound_Clear();
    Audio_Sounds_Reset(0);
}


}  // namespace

bool SoundChunk_ReadSounds(const GameFile& file, const GameChunk& chunk) {
    if (!GameData_CheckList(file, chunk)) return false;
    uint32_t count = 0;
    file.List(chunk.bodyOffset, &count);
    const bool engine = Game_State.options.newAudio;
    DebugConsole->Output(engine ? "Audio_Load()\n" : "Sound_Init()\n");
    // Every entry is checked before the table is sized.
    std::vector<SoundEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = file.ListEntry(chunk.bodyOffset, i);
        if (e != 0 && !ReadEntry(file, e, &entries[i])) return Fail("SOND", i, "runs past the end of the file");
        // An empty list entry is marked by this kind, and the second loop skips it, so the sound's
        // number stays taken without being set.
        if (e == 0) entries[i].kind = INT32_MIN;
    }
    if (engine) Audio_Sounds_Reset(static_cast<int32_t>(count));
    else Sound_Table_Reset(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const SoundEntry& s = entries[i];
        if (s.kind == INT32_MIN) continue;
        const int32_t index = static_cast<int32_t>(i);
        if (engine) Audio_Sounds_Set(index, s.fileName, s.kind, s.volume, s.dataIndex);
        else
            Sound_Table_Set(index, s.name, s.kind, s.extension, s.fileName, s.effects, s.volume, s.pan, s.preload != 0,
                            s.dataIndex);
    }
    return true;
}

bool SoundChunk_ReadAudio(const GameFile& file, const GameChunk& chunk) {
    if (!GameData_CheckList(file, chunk)) return false;
    uint32_t count = 0;
    file.List(chunk.bodyOffset, &count);
    DebugConsole->Output(Game_State.options.newAudio ? "Audio_WAVs()\n" : "Wave_Init()\n");
    std::vector<GameAudioEntry> entries(count, GameAudioEntry{nullptr, 0});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = file.ListEntry(chunk.bodyOffset, i);
        if (e == 0) continue;
        int32_t size = 0;
        // A negative size must be refused before the cast below, which would turn -1 into
        // 4294967295.
        if (!file.I32(e, &size) || size < 0) return Fail("AUDO", i, "has no valid size");
        const uint8_t* bytes = file.Bytes(e + 4, static_cast<uint32_t>(size));
        if (bytes == nullptr) return Fail("AUDO", i, "runs past the end of the file");
        entries[i] = GameAudioEntry{bytes, size};
    }
    // The stored list is replaced only after every entry passed, so a failed read leaves the
    // previous one in place. Binding comes after the move because Entry reads the stored list.
    Game_State.audioEntries = std::move(entries);
    const int32_t n = static_cast<int32_t>(Game_State.audioEntries.size());
    if (Game_State.options.newAudio) Audio_Sounds_BindData(n, Entry);
    else Sound_Table_BindData(n, Entry);
    return true;
}

void SoundChunk_Register() {
    GameData_RegisterReader(GameData_Tag("SOND"), SoundChunk_ReadSounds);
    GameData_RegisterReader(GameData_Tag("AUDO"), SoundChunk_ReadAudio);
    GameData_RegisterInit(ResetTables);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_SOUND, Sound_Find);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_AUDIO, Audio_Find);
}
