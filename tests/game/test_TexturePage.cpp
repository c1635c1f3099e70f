// Texture pages: textures made in page order, page fields of listed entries
// rewritten to texture ids, page images bounded by their chunk, and damaged
// "TPAG" / "TXTR" bodies refused before anything is made.
#include "ListChunkBuilder.h"

#include "base/Console.h"
#include "game/GameData.h"
#include "game/TexturePage.h"
#include "graphics/GR_TextureTable.h"

#include "support/EngineFixture.h"
#include "support/RecordingDevice.h"

#include "support/TestGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const uint8_t* g_fileStart = nullptr;

// The textures of the texture table in use.
int32_t TexturesInTable() {
    int32_t made = 0;
    for (int32_t i = 0; i < Graphics_State.textureTable.count; ++i) made += GR_Texture_Exists(i) ? 1 : 0;
    return made;
}

// The page's texture as the table holds it: its size and format type.
struct Made {
    int32_t width, height, type;
};
Made MadeOf(int32_t page) {
    const STextureEntry* entry = GR_Texture_GetEntry(Test_PageTexture(page));
    if (entry == nullptr || entry->texture == nullptr) return {-1, -1, -1};
    return {entry->width, entry->height, entry->texture->type};
}

struct PageSpec {
    uint32_t flags;
    std::string image;  // empty: no image (reference 0)
};

// A file holding texture-page entries, a "TPAG" list over them and a "TXTR"
// body with its entries and images, every offset kept for damaging.
struct PageFile {
    ByteBuilder f;
    std::vector<uint32_t> tpes;
    GameChunk tpag{}, txtr{};
    std::vector<uint32_t> pageEntries, images;

    uint32_t Tpe(int16_t page, int16_t w = 8, int16_t h = 6) {
        const uint32_t at = f.Here();
        const int16_t v[11] = {4, 5, w, h, 0, 0, w, h, w, h, page};
        const auto* b = reinterpret_cast<const uint8_t*>(v);
        f.bytes.insert(f.bytes.end(), b, b + sizeof v);
        tpes.push_back(at);
        return at;
    }
    // refs index tpes; -1 writes an empty slot.
    void Tpag(const std::vector<int32_t>& refs) {
        const uint32_t body = f.U32(uint32_t(refs.size()));
        for (int32_t r : refs) f.U32(r < 0 ? 0 : tpes[size_t(r)]);
        tpag = {GameData_Tag("TPAG"), body, f.Here() - body};
    }
    void Txtr(const std::vector<PageSpec>& pages, const std::string& trailer = "") {
        const uint32_t body = f.U32(uint32_t(pages.size()));
        const uint32_t list = f.Here();
        for (size_t i = 0; i < pages.size(); ++i) f.U32(0);
        for (size_t i = 0; i < pages.size(); ++i) {
            pageEntries.push_back(f.Here());
            f.Patch(list + 4 * uint32_t(i), f.Here());
            f.U32(pages[i].flags);
            f.U32(0);
        }
        for (size_t i = 0; i < pages.size(); ++i) {
            images.push_back(pages[i].image.empty() ? 0 : f.Here());
            if (pages[i].image.empty()) continue;
            f.Patch(pageEntries[i] + 4, f.Here());
            f.bytes.insert(f.bytes.end(), pages[i].image.begin(), pages[i].image.end());
        }
        f.bytes.insert(f.bytes.end(), trailer.begin(), trailer.end());
        txtr = {GameData_Tag("TXTR"), body, f.Here() - body};
    }
    GameFile File() {
        g_fileStart = f.bytes.data();
        return f.File();
    }
    int16_t PageField(size_t tpe) const {
        int16_t v;
        memcpy(&v, &f.bytes[tpes[tpe] + 20], 2);
        return v;
    }
};

std::string Raw(uint32_t w, uint32_t h, uint32_t format, size_t pixelBytes) {
    std::string s = "RAW ";
    for (uint32_t v : {w, h, format}) s.append(reinterpret_cast<const char*>(&v), 4);
    return s + std::string(pixelBytes, '\x7f');
}

// Pages become textures of the recording device.
class TexturePageTest : public EngineFixture {
protected:
    static inline std::string s_log;
    void SetUp() override {
        EngineFixture::SetUp();
        RecordingDevice_Prepare(64, 64);
        s_log.clear();
        Console_SetStdoutHook([](const char* text) { s_log += text; });
        if (startDevice_) StartDevice();
    }
    void TearDown() override {
        TexturePage_Init();
        GR_Texture_Shutdown();
        RecordingDevice_Release();
        GpuRecording_Reset();
        EngineFixture::TearDown();
    }
    void StartDevice() {
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
        before_ = TexturesInTable();
    }
    // The textures made since the device started.
    int32_t TexturesMade() const { return TexturesInTable() - before_; }
    bool startDevice_ = true;
    int32_t before_ = 0;
    static size_t Count(const std::string& needle) {
        size_t n = 0;
        for (size_t at = s_log.find(needle); at != std::string::npos; at = s_log.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(TexturePageTest, PagesBecomeTexturesInOrderAndListedEntriesNameThem) {
    PageFile p;
    p.Tpe(2);   // 0: third page
    p.Tpe(0);   // 1 and 2 share the first page
    p.Tpe(0);
    p.Tpe(-1);  // 3: no such page
    p.Tpe(3);   // 4: one past the last page
    p.Tpag({0, -1, 1, 2, 3, 4});
    // Raw images of their exact length (a shorter one would make no
    // texture) and one the decoder refuses, made a 1 x 1 record.
    p.Txtr({{3, "PNGDATA-A"}, {2, Raw(2, 1, 0, 8)}, {0xFFFFFFFFu, Raw(3, 1, 0, 12)}});
    GameFile file = p.File();
    ASSERT_TRUE(TPAG_Load(file, p.tpag));
    ASSERT_TRUE(TXTR_Load(file, p.txtr));

    // Each image runs to the next one or the chunk's end; bit 0 of the flags
    // is the format type the texture is made in.
    const uint32_t sizes[] = {9, 16 + 8, 16 + 12};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(Test_PageImage(i), nullptr) << i;
        EXPECT_EQ(Test_PageImage(i)->data, g_fileStart + p.images[size_t(i)]) << i;
        EXPECT_EQ(Test_PageImage(i)->size, sizes[i]) << i;
    }
    EXPECT_EQ(MadeOf(0).width, 1);
    EXPECT_EQ(MadeOf(0).type, 1) << "bit 0 of the flags (3)";
    EXPECT_EQ(MadeOf(1).width, 2);
    EXPECT_EQ(MadeOf(2).width, 3);
    EXPECT_EQ(TexturesMade(), 3);
    EXPECT_EQ(Game_State.texturePages.count, 3);
    // Made in page order.
    EXPECT_LT(Test_PageTexture(0), Test_PageTexture(1));
    EXPECT_LT(Test_PageTexture(1), Test_PageTexture(2));
    EXPECT_EQ(Test_PageTexture(3), -1);
    EXPECT_EQ(Test_PageImage(1)->size, 24u);
    EXPECT_EQ(Test_PageImage(-1), nullptr);

    EXPECT_EQ(p.PageField(0), Test_PageTexture(2));
    EXPECT_EQ(p.PageField(1), Test_PageTexture(0));
    EXPECT_EQ(p.PageField(2), Test_PageTexture(0));
    // Out of range (-1 and 3 of 3 pages): marked invalid, never another
    // texture's id.
    EXPECT_EQ(p.PageField(3), -1);
    EXPECT_EQ(p.PageField(4), -1);
    EXPECT_EQ(Count("what!!!!\n"), 2u);

    // Lookups: by list index (slot 1 is empty) and by file offset.
    EXPECT_EQ(Game_State.textureEntries.count, 6);
    EXPECT_EQ(TexturePage_GetEntry(1), nullptr);
    EXPECT_EQ(TexturePage_GetEntry(2)->tp, Test_PageTexture(0));
    EXPECT_EQ(Test_EntryPage(0), 2) << "the file's page number is kept";
    EXPECT_EQ(TexturePage_FindEntry(p.tpes[2]), 3);
    EXPECT_EQ(TexturePage_FindEntry(p.tpes[2] + 1), -1);
    EXPECT_EQ(TexturePage_FindEntry(0), -1);
}

// Pages read while the device is down.
class TexturePageBeforeTheDevice : public TexturePageTest {
protected:
    void SetUp() override {
        startDevice_ = false;
        TexturePageTest::SetUp();
    }
};

TEST_F(TexturePageBeforeTheDevice, PagesWaitForTheDevice) {
    PageFile p;
    p.Tpe(1);
    p.Tpe(0);
    p.Tpag({0, 1});
    p.Txtr({{0, Raw(1, 1, 0, 4)}, {0, Raw(2, 2, 0, 16)}, {0, ""}});
    GameFile file = p.File();
    ASSERT_TRUE(TPAG_Load(file, p.tpag));
    ASSERT_TRUE(TXTR_Load(file, p.txtr));
    EXPECT_EQ(Test_PageTexture(0), -1);
    EXPECT_EQ(p.PageField(0), -1);
    EXPECT_EQ(Test_PageImage(2)->data, nullptr);
    EXPECT_EQ(TexturesInTable(), 0);

    // The device arrives (its start clears the table and makes the pages
    // waiting): textures for pages with an image, entries again.
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
    EXPECT_EQ(MadeOf(0).width, 1);
    EXPECT_EQ(MadeOf(1).width, 2);
    EXPECT_EQ(p.PageField(0), Test_PageTexture(1));
    EXPECT_EQ(p.PageField(1), Test_PageTexture(0));
    EXPECT_EQ(Test_PageTexture(2), -1);
    const int32_t first = Test_PageTexture(0);
    const int32_t inTable = TexturesInTable();
    TexturePage_InitTextures();
    EXPECT_EQ(TexturesInTable(), inTable) << "made once; a page without image gets none";
    EXPECT_EQ(Test_PageTexture(0), first);
}

TEST_F(TexturePageTest, RawImagesEndWithTheirPixels) {
    PageFile p;
    p.Txtr({{0, Raw(2, 3, 0, 24)}, {0, Raw(2, 3, 1, 12)}, {0, Raw(2, 3, 7, 5)}}, "tail");
    GameFile file = p.File();
    ASSERT_TRUE(TXTR_Load(file, p.txtr));
    EXPECT_EQ(Test_PageImage(0)->size, 16u + 24u);
    EXPECT_EQ(Test_PageImage(1)->size, 16u + 12u);
    EXPECT_EQ(Test_PageImage(2)->size, 16u + 5u + 4u) << "unknown pixel format: left to the device";
    EXPECT_EQ(MadeOf(0).height, 3);
    EXPECT_EQ(MadeOf(1).type, 11) << "16-bit pixels";
    EXPECT_EQ(Test_PageTexture(2), -1) << "a pixel format the device does not know makes no texture";
}

TEST_F(TexturePageTest, DamagedChunksAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        bool tpag;  // which reader must refuse
        std::function<void(PageFile&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"TPAG count beyond the chunk", true, [](PageFile& p) { p.f.Patch(p.tpag.bodyOffset, 3); },
         "TPAG chunk: the list runs past the chunk"},
        {"TPAG entry past the file's end", true, [](PageFile& p) { p.f.Patch(p.tpag.bodyOffset + 8, p.f.Here() - 10); },
         "TPAG chunk: the entry does not lie inside the file (entry 1)"},
        {"TPAG entry far outside", true, [](PageFile& p) { p.f.Patch(p.tpag.bodyOffset + 4, 0xFFFFFFF0u); },
         "TPAG chunk: the entry does not lie inside the file (entry 0)"},
        {"TXTR count beyond the chunk", false, [](PageFile& p) { p.f.Patch(p.txtr.bodyOffset, 0x40000000u); },
         "TXTR chunk: the list runs past the chunk"},
        {"TXTR entry outside the file", false, [](PageFile& p) { p.f.Patch(p.txtr.bodyOffset + 8, p.f.Here() - 6); },
         "TXTR chunk: the entry does not lie inside the file (entry 1)"},
        {"image before the chunk", false, [](PageFile& p) { p.f.Patch(p.pageEntries[0] + 4, p.tpes[0]); },
         "TXTR chunk: the image does not lie inside the chunk (entry 0)"},
        {"image at the chunk's end", false,
         [](PageFile& p) { p.f.Patch(p.pageEntries[1] + 4, p.txtr.bodyOffset + p.txtr.bodyLength); },
         "TXTR chunk: the image does not lie inside the chunk (entry 1)"},
        {"raw pixels beyond the chunk", false,
         [](PageFile& p) { p.f.Patch(p.images[1] + 4, 1000); },
         "TXTR chunk: the image runs past the chunk (entry 1)"},
        {"raw size that would wrap", false,
         [](PageFile& p) {
             p.f.Patch(p.images[1] + 4, 0xFFFFFFFFu);
             p.f.Patch(p.images[1] + 8, 0xFFFFFFFFu);
         },
         "TXTR chunk: the image runs past the chunk (entry 1)"},
        {"raw header cut short", false,
         [](PageFile& p) { p.f.Patch(p.pageEntries[1] + 4, p.txtr.bodyOffset + p.txtr.bodyLength - 12); },
         "TXTR chunk: the image runs past the chunk (entry 1)"},
    };
    for (const Case& c : cases) {
        TexturePage_Init();
        s_log.clear();
        PageFile p;
        p.Tpe(0);
        p.Tpe(1);
        p.Tpag({0, 1});
        p.Txtr({{0, "PNG-ish"}, {0, Raw(2, 2, 0, 16)}}, "RAW 12345678");
        p.f.U32(0);  // a few bytes after the chunk, still in the file
        c.damage(p);
        GameFile file = p.File();
        if (c.tpag) {
            EXPECT_FALSE(TPAG_Load(file, p.tpag)) << c.what;
            EXPECT_EQ(Game_State.textureEntries.count, 0) << c.what;
        } else {
            ASSERT_TRUE(TPAG_Load(file, p.tpag)) << c.what;
            EXPECT_FALSE(TXTR_Load(file, p.txtr)) << c.what;
            EXPECT_EQ(Game_State.texturePages.count, 0) << c.what;
            EXPECT_EQ(p.PageField(1), 1) << c.what << ": entries untouched";
        }
        EXPECT_EQ(TexturesMade(), 0) << c.what;
        EXPECT_NE(s_log.find(c.message), std::string::npos) << c.what << "\n" << s_log;
    }
}

TEST_F(TexturePageTest, SecondPassReadsTheChunksThroughTheirReaders) {
    // FORM, TPAG, TXTR as the packer writes them.
    std::vector<uint8_t> d = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
    };
    auto patch = [&](size_t at, uint32_t v) { memcpy(&d[at], &v, 4); };
    d.insert(d.end(), {'T', 'P', 'A', 'G'});
    u32(4 + 4 + 22);
    u32(1);
    u32(uint32_t(d.size() + 4));
    const size_t tpe = d.size();
    const int16_t v[11] = {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    d.insert(d.end(), reinterpret_cast<const uint8_t*>(v), reinterpret_cast<const uint8_t*>(v) + 22);
    d.insert(d.end(), {'T', 'X', 'T', 'R'});
    u32(4 + 4 + 8 + 5);
    u32(1);
    u32(uint32_t(d.size() + 4));
    u32(0);
    u32(uint32_t(d.size() + 4));
    d.insert(d.end(), {'I', 'M', 'A', 'G', 'E'});
    patch(4, uint32_t(d.size() - 8));

    GameData_Reset();
    TexturePage_Register();
    g_fileStart = d.data();
    ASSERT_TRUE(GameData_ProcessChunks(d.data(), uint32_t(d.size()))) << s_log;
    EXPECT_EQ(TexturesMade(), 1);
    EXPECT_EQ(Test_PageImage(0)->size, 5u);
    int16_t page;
    memcpy(&page, &d[tpe + 20], 2);
    EXPECT_EQ(page, Test_PageTexture(0));
    EXPECT_GE(page, 0);
    GameData_Reset();
}

}  // namespace
