// Backgrounds: the "BGND" reader on good and damaged bodies, the table's
// lookups and names, and the run-time slots. What rooms and named constants
// take from the table is tested with the rooms.
#include "BackgroundChunk.h"

#include "base/Console.h"
#include "game/Background.h"
#include "game/GameData.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Each test builds a small "BGND" body with BgFile, hands it to Background_Load, and then checks
// the global background table or the console text captured in s_log. Standard() is the common
// input: slot 0 is a full background, slot 1 is empty, and slot 2 has a name but no texture-page
// entry. The builder owns the bytes that the loaded table points into, so it has to stay alive
// while backgrounds are examined.
class BackgroundTest : public EngineFixture {
protected:
    // Static because the console hook is a lambda without captures and could not reach a member of
    // the fixture object.
    static inline std::string s_log;
    void SetUp() override {
        EngineFixture::SetUp();
        s_log.clear();
        Console_SetStdoutHook([](const char* text) { s_log += text; });
    }
    static BgFile Standard() {
        return BgFile({{"bg_sky", 1, 0, 7, 64, 32}, {nullptr, 0, 0, 0, 0, 0}, {"bg_blank", 0, 5, 0, 0, 0}});
    }
};

TEST_F(BackgroundTest, ReadsEntriesWithEmptySlotsSizesAndFlags) {
    BgFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(Background_Load(file, b.Chunk())) << s_log;
    ASSERT_EQ(Background_Number(), 3);

    const CBackground* sky = Background_Get(0);
    ASSERT_NE(sky, nullptr);
    // The texture-page entry also holds the trimmed size, 62 x 30; getting 64 x 32 shows that the
    // reader takes the full-size fields.
    EXPECT_EQ(sky->GetWidth(), 64);
    EXPECT_EQ(sky->GetHeight(), 32);
    EXPECT_TRUE(sky->GetTransparent());
    EXPECT_FALSE(sky->GetSmooth());
    EXPECT_TRUE(sky->GetPreload()) << "any non-zero word is true";
    // The background keeps a pointer into the file's bytes, not a copy of the entry.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(sky->GetTPE()), file.Data() + b.tpes[0]);
    EXPECT_EQ(sky->GetTextureId(), -1);

    const CBackground* blank = Background_Get(2);
    ASSERT_NE(blank, nullptr);
    // The entry's texture-page reference is 0, which means none: the background exists, but
    // without an entry and with size 0 x 0.
    EXPECT_EQ(blank->GetTPE(), nullptr);
    EXPECT_EQ(blank->GetWidth(), 0);
    EXPECT_EQ(blank->GetHeight(), 0);
    EXPECT_TRUE(blank->GetSmooth());

    struct Case {
        int32_t index;
        bool exists;
        const char* name;
    };
    // An empty slot (1), one past the end (3) and a negative index (-1) all get the same answers,
    // so callers need no range check first.
    const Case cases[] = {{0, true, "bg_sky"},     {1, false, "<undefined>"}, {2, true, "bg_blank"},
                          {3, false, "<undefined>"}, {-1, false, "<undefined>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Background_Exists(c.index), c.exists) << c.index;
        EXPECT_EQ(Background_Get(c.index) != nullptr, c.exists) << c.index;
        EXPECT_STREQ(Background_GetName(c.index), c.name) << c.index;
    }
    EXPECT_EQ(Background_FindByName("bg_blank"), 2);
    EXPECT_EQ(Background_FindByName("BG_BLANK"), -1);
    EXPECT_EQ(Background_FindByName(nullptr), -1);
}

TEST_F(BackgroundTest, RefusesDamagedBodies) {
    struct Case {
        const char* what;
        std::function<void(BgFile&)> damage;
        const char* message;
    };
    // Offsets used below: an entry is five words, with the name at +0 and the texture-page
    // reference at +16. The chunk is 16 bytes, a count and three offsets, so a count of 4 would
    // need 20. A name reference of 3 leaves no room for the length word before the characters. A
    // texture-page entry takes 22 bytes, so one starting 20 before the end is 2 short. 0xFFFFFFFE
    // + 22 wraps to 20 in 32 bits, so a plain end check would let it through.
    const Case cases[] = {
        {"count beyond the chunk", [](BgFile& b) { b.body.f.Patch(b.body.list, 4); },
         "BGND chunk: the list runs past the chunk"},
        {"entry past the file's end", [](BgFile& b) { b.body.Set(2, b.body.f.Here() - 4); },
         "BGND chunk: the entry does not lie inside the file (entry 2)"},
        {"bad name reference", [](BgFile& b) { b.body.f.Patch(b.entries[2], 3); },
         "BGND chunk: bad name reference (entry 2)"},
        {"texture-page entry past the file's end",
         [](BgFile& b) { b.body.f.Patch(b.entries[2] + 16, b.body.f.Here() - 20); },
         "BGND chunk: the entry does not lie inside the file (entry 2)"},
        {"texture-page entry far outside", [](BgFile& b) { b.body.f.Patch(b.entries[0] + 16, 0xFFFFFFFEu); },
         "BGND chunk: the entry does not lie inside the file (entry 0)"},
    };
    for (const Case& c : cases) {
        // Empties the log for each case; two cases expect the same text for entry 2, and an
        // earlier message must not satisfy a later one.
        SetUp();
        BgFile b = Standard();
        // Damage comes before File(), which takes the address and size of the bytes as they are
        // then.
        c.damage(b);
        GameFile file = b.File();
        EXPECT_FALSE(Background_Load(file, b.Chunk())) << c.what;
        EXPECT_NE(s_log.find(c.message), std::string::npos) << c.what << "\n" << s_log;
    }
}

TEST_F(BackgroundTest, RunTimeSlotsAppendCopyAndDelete) {
    BgFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(Background_Load(file, b.Chunk()));

    EXPECT_EQ(Background_AddEmpty(), 3);
    EXPECT_STREQ(Background_GetName(3), "__newbackground3");
    EXPECT_EQ(Background_Get(3)->GetWidth(), 0);
    EXPECT_EQ(Background_Get(3)->GetTPE(), nullptr);

    // Without the device a duplicate keeps drawing from the same entry.
    EXPECT_EQ(Background_Duplicate(1), -1);
    // Getting 4 also shows that the refused duplicate of empty slot 1 used up no number.
    ASSERT_EQ(Background_Duplicate(0), 4);
    EXPECT_STREQ(Background_GetName(4), "__newbackground4");
    EXPECT_EQ(Background_Get(4)->GetTPE(), Background_Get(0)->GetTPE());
    EXPECT_EQ(Background_Get(4)->GetWidth(), 64);
    EXPECT_TRUE(Background_Get(4)->GetPreload());

    EXPECT_FALSE(Background_Assign(5, 0)) << "one past the table";
    EXPECT_EQ(Background_Number(), 5);
    EXPECT_FALSE(Background_Assign(2, 1)) << "the source is an empty slot";
    ASSERT_TRUE(Background_Assign(1, 0)) << "an empty slot gets a background";
    EXPECT_EQ(Background_Get(1)->GetHeight(), 32);
    // The name is made from the slot's own number; "bg_sky" does not come along with the copy.
    EXPECT_STREQ(Background_GetName(1), "__newbackground1");
    // Source and target are the same object here, so releasing the target before copying would
    // lose the background.
    ASSERT_TRUE(Background_Assign(0, 0));
    EXPECT_EQ(Background_Get(0)->GetWidth(), 64) << "assigning to itself keeps the background";

    EXPECT_TRUE(Background_Delete(0));
    EXPECT_FALSE(Background_Delete(0));
    EXPECT_EQ(Background_Number(), 5) << "numbers are never reused";
    // Slot 0 is empty by now, yet the new background goes to the end, so an old index can't come
    // to mean another background.
    EXPECT_EQ(Background_AddEmpty(), 5);

    Background_DeleteAll();
    EXPECT_EQ(Background_Number(), 0);
    EXPECT_FALSE(Background_Exists(2));
}

}  // namespace
