// Backgrounds: the "BGND" reader on good and damaged bodies, the table's
// lookups and names, the run-time slots, and the services the background
// module installs for rooms, start-up and named constants.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "game/Background.h"
#include "game/GameData.h"
#include "script/Code_Constant.h"
#include "world/Room.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

struct BgSpec {
    const char* name;
    uint32_t transparent, smooth, preload;
    int16_t width, height;  // 0 x 0: no texture-page entry
};

// A "BGND" body over the given backgrounds (null name: empty slot), each
// with its entry and texture-page entry after the list.
struct BgFile {
    ListChunkBody body;
    std::vector<uint32_t> entries, tpes;

    explicit BgFile(const std::vector<BgSpec>& specs) : body(uint32_t(specs.size())) {
        for (size_t i = 0; i < specs.size(); ++i) {
            const BgSpec& s = specs[i];
            entries.push_back(0);
            tpes.push_back(0);
            if (!s.name) continue;
            const uint32_t name = body.f.Str(s.name);
            while (body.f.Here() % 4) body.f.bytes.push_back(0);
            uint32_t tpe = 0;
            if (s.width || s.height) {
                tpe = body.f.Here();
                // Trimmed on the page: only the full size is the background's.
                const int16_t w = int16_t(s.width - 2), h = int16_t(s.height - 2);
                const int16_t v[11] = {3, 4, w, h, 1, 1, w, h, s.width, s.height, 0};
                const auto* b = reinterpret_cast<const uint8_t*>(v);
                body.f.bytes.insert(body.f.bytes.end(), b, b + sizeof v);
                body.f.U32(0);  // room for damage past the entry
            }
            const uint32_t entry = body.f.U32(name);
            for (uint32_t w : {s.transparent, s.smooth, s.preload, tpe}) body.f.U32(w);
            body.Set(uint32_t(i), entry);
            entries.back() = entry;
            tpes.back() = tpe;
        }
    }
    GameChunk Chunk() const { return body.Chunk(GameData_Tag("BGND")); }
    GameFile File() { return body.f.File(); }
};

class BackgroundTest : public EngineFixture {
protected:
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
    EXPECT_EQ(sky->GetWidth(), 64);
    EXPECT_EQ(sky->GetHeight(), 32);
    EXPECT_TRUE(sky->GetTransparent());
    EXPECT_FALSE(sky->GetSmooth());
    EXPECT_TRUE(sky->GetPreload()) << "any non-zero word is true";
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(sky->GetTPE()), file.Data() + b.tpes[0]);
    EXPECT_EQ(sky->GetTextureId(), -1);

    const CBackground* blank = Background_Get(2);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->GetTPE(), nullptr);
    EXPECT_EQ(blank->GetWidth(), 0);
    EXPECT_EQ(blank->GetHeight(), 0);
    EXPECT_TRUE(blank->GetSmooth());

    struct Case {
        int32_t index;
        bool exists;
        const char* name;
    };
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
        SetUp();
        BgFile b = Standard();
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
    EXPECT_STREQ(Background_GetName(1), "__newbackground1");
    ASSERT_TRUE(Background_Assign(0, 0));
    EXPECT_EQ(Background_Get(0)->GetWidth(), 64) << "assigning to itself keeps the background";

    EXPECT_TRUE(Background_Delete(0));
    EXPECT_FALSE(Background_Delete(0));
    EXPECT_EQ(Background_Number(), 5) << "numbers are never reused";
    EXPECT_EQ(Background_AddEmpty(), 5);

    Background_DeleteAll();
    EXPECT_EQ(Background_Number(), 0);
    EXPECT_FALSE(Background_Exists(2));
}

TEST_F(BackgroundTest, RegistrationServesConstantsRoomsAndStartUp) {
    Background_Register();
    BgFile b = Standard();
    GameFile file = b.File();
    ASSERT_TRUE(GameData_FindReader(GameData_Tag("BGND"))(file, b.Chunk()));

    CValue out{};
    ASSERT_TRUE(Code_Constant_Find("bg_blank", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.real, 2.0);
    CValue::Free(&out);

    int32_t w = -1, h = -1;
    const RoomBackgroundSize size = Room_BackgroundSizeQuery();
    ASSERT_NE(size, nullptr);
    ASSERT_TRUE(size(0, &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_FALSE(size(1, &w, &h));

    Room_SetBackgroundSizeQuery(nullptr);
    Code_Constant_SetResourceFinder(CODE_RESOURCE_BACKGROUND, nullptr);
}

}  // namespace
