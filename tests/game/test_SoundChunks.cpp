// The "SOND" and "AUDO" readers: which table the options choose, the
// entries' fields, data bound by index, and damaged chunks refused before
// anything is sized from them.
#include "ListChunkBuilder.h"

#include "audio/Audio.h"
#include "audio/Audio_Sounds.h"
#include "audio/Sound_Legacy.h"
#include "game/GameData.h"
#include "game/Options.h"
#include "game/Sound_Chunks.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint32_t kSond = GameData_Tag("SOND");
const uint32_t kAudo = GameData_Tag("AUDO");

// Appends a sound entry; returns its offset.
uint32_t WriteSound(ByteBuilder* f, const char* name, int32_t kind, const char* file, float volume, int32_t data) {
    const uint32_t n = f->Str(name), x = f->Str(std::strrchr(file, '.')), fn = f->Str(file);
    while (f->Here() % 4) f->bytes.push_back(0);
    const uint32_t at = f->U32(n);
    f->U32(uint32_t(kind));
    f->U32(x);
    f->U32(fn);
    f->U32(3);  // effects
    f->F32(volume);
    f->F32(-0.5f);  // pan
    f->U32(1);      // preload
    f->U32(uint32_t(data));
    return at;
}

class SoundChunks : public EngineFixture {
protected:
    // Two sounds and one absent entry; the second sound's data is entry 1
    // of an AUDO chunk of two entries.
    void Build() {
        ListChunkBody sond(3);
        sond.Set(0, WriteSound(&sond.f, "snd_music", 100, "music.ogg", 0.5f, -1));
        sond.Set(2, WriteSound(&sond.f, "snd_jump", 101, "jump.wav", 1.0f, 1));
        m_sond = sond;
    }
    ListChunkBody m_sond{0};
};

TEST_F(SoundChunks, TheAudioEngineFindsSoundsByFileNameTheLegacyLayerByName) {
    Build();
    ListChunkBody& b = m_sond;
    // AUDO in the same file, after the sounds.
    const uint32_t list = b.f.U32(2);
    b.f.U32(0);
    b.f.U32(0);
    const uint32_t e0 = b.f.U32(3);
    b.f.bytes.insert(b.f.bytes.end(), {'a', 'b', 'c', 0});
    const uint32_t e1 = b.f.U32(2);
    b.f.bytes.insert(b.f.bytes.end(), {'x', 'y', 0, 0});
    b.f.Patch(list + 4, e0);
    b.f.Patch(list + 8, e1);
    const GameChunk audo{kAudo, list, 12};
    const GameFile file = b.f.File();

    Game_State.options.newAudio = true;
    ASSERT_TRUE(SoundChunk_ReadSounds(file, b.Chunk(kSond)));
    ASSERT_TRUE(SoundChunk_ReadAudio(file, audo));
    ASSERT_EQ(Audio_Sounds_Count(), 3);
    EXPECT_EQ(Audio_Sounds_Get(1), nullptr);
    EXPECT_EQ(Audio_Find("music"), 0);
    EXPECT_EQ(Audio_Find("snd_music"), -1);
    EXPECT_TRUE(Audio_Sounds_Get(0)->streamedFromFile);
    EXPECT_EQ(Audio_Sounds_Get(0)->gain, 0.5f);
    EXPECT_EQ(Audio_Sounds_Get(0)->data, nullptr);  // index -1: no data
    ASSERT_NE(Audio_Sounds_Get(2)->data, nullptr);
    EXPECT_EQ(Audio_Sounds_Get(2)->dataSize, 2);
    EXPECT_EQ(Audio_Sounds_Get(2)->data[0], 'x');

    Game_State.options.newAudio = false;
    ASSERT_TRUE(SoundChunk_ReadSounds(file, b.Chunk(kSond)));
    ASSERT_TRUE(SoundChunk_ReadAudio(file, audo));
    EXPECT_EQ(Sound_Find("snd_jump"), 2);
    EXPECT_EQ(Sound_Find("jump"), -1);
    const CSound* jump = Sound_Get(2);
    ASSERT_NE(jump, nullptr);
    EXPECT_EQ(jump->extension, ".wav");
    EXPECT_EQ(jump->fileName, "jump.wav");
    EXPECT_EQ(jump->effects, 3);
    EXPECT_EQ(jump->pan, -0.5);
    EXPECT_EQ(jump->dataSize, 2);
    EXPECT_STREQ(Sound_GetName(1), "<undefined>");
}

TEST_F(SoundChunks, DamagedChunksAreRefusedWithALine) {
    // Counts larger than the chunk or the file.
    ListChunkBody big(2);
    big.f.Patch(big.list, 0x40000000u);
    EXPECT_FALSE(SoundChunk_ReadSounds(big.f.File(), big.Chunk(kSond)));
    EXPECT_FALSE(SoundChunk_ReadAudio(big.f.File(), big.Chunk(kAudo)));
    // An entry that runs past the end of the file.
    ListChunkBody cut(1);
    cut.Set(0, cut.f.Here() - 8);
    EXPECT_FALSE(SoundChunk_ReadSounds(cut.f.File(), cut.Chunk(kSond)));
    // An entry whose string reference points nowhere.
    ListChunkBody bad(1);
    bad.Set(0, WriteSound(&bad.f, "a", 0, "a.wav", 1.0f, 0));
    bad.f.Patch(bad.f.Here() - 36, 0xFFFFFF00u);
    EXPECT_FALSE(SoundChunk_ReadSounds(bad.f.File(), bad.Chunk(kSond)));
    // AUDO sizes: negative, and past the end of the file.
    for (uint32_t size : {0xFFFFFFFFu, 0x7FFFFFF0u}) {
        ListChunkBody audo(1);
        audo.Set(0, audo.f.U32(size));
        EXPECT_FALSE(SoundChunk_ReadAudio(audo.f.File(), audo.Chunk(kAudo))) << size;
    }
}

TEST_F(SoundChunks, DataIndicesOutsideTheChunkLeaveASoundWithoutData) {
    ListChunkBody b(1);
    b.Set(0, WriteSound(&b.f, "a", 103, "a.ogg", 1.0f, 5));
    Game_State.options.newAudio = true;
    ASSERT_TRUE(SoundChunk_ReadSounds(b.f.File(), b.Chunk(kSond)));
    ListChunkBody audo(0);
    ASSERT_TRUE(SoundChunk_ReadAudio(audo.f.File(), audo.Chunk(kAudo)));
    EXPECT_EQ(Audio_Sounds_Get(0)->data, nullptr);
    EXPECT_TRUE(Audio_Sounds_Get(0)->decompressOnLoad);
    // A decompress-on-load sound without data gets no buffer and no error.
    Audio_SetWanted(true);
    Audio_Init(false);
    ASSERT_TRUE(Audio_IsEnabled());
    EXPECT_TRUE(Audio_Prepare());
    EXPECT_EQ(Audio_Sounds_Get(0)->buffer, 0u);
}

}  // namespace
