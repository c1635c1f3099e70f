// The texture built-ins: page handles and texture coordinates of game-file
// sprites, own textures of run-time images, the missing-resource reports,
// and handles a script passes back, which are looked up and refused when
// they name nothing.
#include "bindings/graphics/Function_Graphics.h"

#include "game/Background.h"
#include "game/Font.h"
#include "game/GameData.h"
#include "game/ListChunkBuilder.h"
#include "game/Sprite.h"
#include "game/Sprite_Main.h"
#include "game/TextureHandle.h"
#include "game/TexturePage.h"
#include "graphics/TextureDrawFixture.h"
#include "support/BuiltinCall.h"
#include "support/TestScript.h"
#include "world/Instance.h"

#include <vector>

namespace {

using test_support::Call;
using test_support::R;

// Unlike a fixture that keeps the built-ins between tests, this one empties the function table and
// registers the graphics built-ins anew each time. Sprite and background tables start empty, so
// GameSprite gets index 0 and any index is missing until a test makes something.
class FunctionTexture : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        Code_Function_Free();
        Function_Graphics_Register();
        Sprite_Init();
        Background_Init();
        Script_ApplySettings(ScriptSettings{.showErrors = false});
        ClearError();
    }
    void TearDown() override {
        ClearError();
        Sprite_Free();
        Background_Free();
        TexturePage_Init();
        Code_Function_Free();
        TextureDrawFixture::TearDown();
    }
    static void ClearError() {
        Test_ClearScriptError();
        MEM_FREE(Script_State.error.last);
        Script_State.error.last = nullptr;
    }

    // Sprite 0 of the game file: five 64 x 32 frames on a 1024 x 512 page,
    // frame i at (128 i, 128); every entry is in the page list.
    int32_t GameSprite() {
        m_page = Page(1024, 512);
        EXPECT_GE(m_page, 0);
        std::vector<uint32_t> tpes;
        for (int32_t i = 0; i < 5; i++) {
            tpes.push_back(m_file.Here());
            // Eleven 16-bit values, position and size first and the page index last, are written
            // low byte first. For frame 4, x is 512 and goes out as the bytes 0 and 2. The entry's
            // offset was noted before its first byte, because both lists below refer to it.
            const int16_t v[11] = {int16_t(128 * i), 128, 64, 32, 0, 0, 64, 32, 64, 32, int16_t(m_page)};
            for (int16_t x : v) {
                m_file.bytes.push_back(uint8_t(x));
                m_file.bytes.push_back(uint8_t(uint16_t(x) >> 8));
            }
        }
        while (m_file.Here() % 4) m_file.bytes.push_back(0);
        const uint32_t entry = m_file.U32(0);
        // width, height, box l r b t, transparent, smooth, preload, mode, precise, origin
        for (int32_t v : {64, 32, 0, 63, 31, 0, 1, 0, 1, 0, 0, 0, 0}) m_file.U32(uint32_t(v));
        m_file.U32(uint32_t(tpes.size()));
        for (uint32_t t : tpes) m_file.U32(t);
        m_file.U32(0);  // no masks
        // A list is its count followed by one offset per item, which gives the chunk sizes passed
        // below: 4 + 4 * 5 bytes for the five page entries and 8 for the single sprite. The sprite
        // and the page list hold the same offsets, so a handle can lead back to the sprite's own
        // entry.
        const uint32_t pageList = m_file.U32(uint32_t(tpes.size()));
        for (uint32_t t : tpes) m_file.U32(t);
        const uint32_t spriteList = m_file.U32(1);
        m_file.U32(entry);
        EXPECT_TRUE(TPAG_Load(m_file.File(), GameChunk{GameData_Tag("TPAG"), pageList, 4 + 4 * 5}));
        EXPECT_TRUE(Sprite_Load(m_file.File(), GameChunk{GameData_Tag("SPRT"), spriteList, 8}));
        // This points into the builder's own storage, so it comes after the last write; appending
        // more bytes could move the buffer and leave the pointer dangling.
        Game_State.data.data = m_file.bytes.data();
        Game_State.data.size = m_file.Here();
        EXPECT_TRUE(Sprite_Exists(0));
        return 0;
    }

    // Copies the first row as reals. Anything that is not an array with a row gives an empty
    // vector, so a wrong answer fails the comparison instead of reading through null.
    static std::vector<double> Array(const CValue& v) {
        std::vector<double> out;
        if (v.Kind() != VALUE_ARRAY || !v.array || v.array->rowCount < 1) return out;
        for (int32_t k = 0; k < v.array->rows[0].length; k++) out.push_back(v.array->rows[0].elements[k].real);
        return out;
    }

    int32_t m_page = -1;
    ByteBuilder m_file;
};

TEST_F(FunctionTexture, GameSpritesAnswerPageHandlesOfTheFoldedFrameAndItsRectangle) {
    const int32_t s = GameSprite();
    const CSprite* sprite = Sprite_Get(s);
    const double frame2 = Call("sprite_get_texture", {R(s), R(2)}).Real();
    EXPECT_GE(frame2, 2048.0);
    // The handle must resolve to the very entry the sprite holds, so pointers are compared, not
    // contents.
    EXPECT_EQ(TextureHandle_ToTPE(int32_t(frame2)), sprite->GetTPE(2));
    EXPECT_EQ(Call("sprite_get_texture", {R(s), R(7)}).Real(), frame2) << "7 folds to frame 2 of 5";
    EXPECT_EQ(Call("sprite_get_texture", {R(s), R(1.6)}).Real(), frame2) << "the subimage is rounded";
    EXPECT_NE(Call("sprite_get_texture", {R(s), R(1)}).Real(), frame2);

    // A negative subimage is the caller's frame, rounded down.
    CGameInstance self(0, 0, 100001, -1);
    // 2.7 tells the two rules apart: rounded down it is frame 2, but rounded to nearest, as an
    // explicit subimage is, it would be 3.
    self.i_imageindex = 2.7f;
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("sprite_get_texture", &id));
    CValue args[2] = {R(s), R(-1)};
    CValue result = {};
    // The handler is called directly so that it can be given the instance whose frame it should
    // use.
    Code_Function_Get(id)->handler(&result, &self, nullptr, 2, args);
    EXPECT_EQ(result.real, frame2);

    // The rectangle of (256, 128), 64 x 32, on the 1024 x 512 page.
    Call uvs("sprite_get_uvs", {R(s), R(2)});
    // 256 / 1024 and 128 / 512 are both 0.25; the far corner is 320 / 1024 and 160 / 512, both
    // 0.3125. These fractions are exact in binary, so plain equality works.
    EXPECT_EQ(Array(uvs.Value()), (std::vector<double>{0.25, 0.25, 0.3125, 0.3125}));
    EXPECT_FALSE(Script_State.error.occurred);
}

TEST_F(FunctionTexture, RunTimeImagesAnswerTheirOwnTextureAndItsUsedPart) {
    std::vector<uint32_t> px(size_t(40) * 20, 0xFF00FF00u);
    const int32_t s = Sprite_AddEmpty();
    // The 40 x 20 image is split into two frames of 20 x 20, so subimage 3 in the next call folds
    // to frame 1.
    ASSERT_TRUE(Sprite_Get(s)->LoadFromImage(px.data(), 40, 20, 2, false, false, false, 0, 0, true));
    const double texture = Call("sprite_get_texture", {R(s), R(3)}).Real();
    EXPECT_EQ(texture, Sprite_Get(s)->GetTextureId(1));
    ASSERT_TRUE(GR_Texture_Exists(int32_t(texture)));
    // A 20 x 20 frame in its padded texture, from the top left corner.
    const STextureEntry* e = GR_Texture_GetEntry(int32_t(texture));
    Call uvs("sprite_get_uvs", {R(s), R(1)});
    // The product is made in single precision and only then widened, because the result is
    // compared for exact equality; computing it in double could differ in the last bits.
    const std::vector<double> expected = {0.0, 0.0, double(20.0f * e->invWidth), double(20.0f * e->invHeight)};
    EXPECT_EQ(Array(uvs.Value()), expected);
    EXPECT_LT(20.0f * e->invWidth, 1.0f) << "the texture is padded, so the fraction shows";
}

TEST_F(FunctionTexture, MissingResourcesAreReportedAndAnswerZero) {
    struct Case {
        const char* name;
        int32_t argc;
        const char* message;
    };
    const Case cases[] = {
        {"sprite_get_texture", 2, "Trying to get texture from non-existing sprite."},
        {"sprite_get_uvs", 2, "Trying to get texture from non-existing sprite."},
        {"background_get_texture", 1, "Trying to get texture from non-existing background."},
        {"background_get_uvs", 2, "Trying to get texture from non-existing background."},
        {"font_get_texture", 1, "trying to get texture from non-existing font"},
        {"font_get_uvs", 2, "trying to get texture from non-existing font"},
    };
    for (const Case& c : cases) {
        ClearError();
        Call call(c.name, c.argc == 1 ? std::initializer_list<CValue>{R(99)}
                                      : std::initializer_list<CValue>{R(99), R(0)});
        EXPECT_EQ(call.Value().Kind(), uint32_t(VALUE_REAL)) << c.name;
        EXPECT_EQ(call.Value().real, 0.0) << c.name;
        // Stops the test before strstr could be handed a null message.
        ASSERT_TRUE(Script_State.error.occurred && Script_State.error.last) << c.name;
        EXPECT_NE(strstr(Script_State.error.last, c.message), nullptr) << c.name << ": " << Script_State.error.last;
        EXPECT_FALSE(Script_State.error.aborting) << c.name << ": the report is not fatal";
    }
}

TEST_F(FunctionTexture, HandlesFromScriptsAreLookedUpAndUnknownOnesRefused) {
    const int32_t s = GameSprite();
    const int32_t handle = int32_t(Call("sprite_get_texture", {R(s), R(2)}).Real());
    int32_t index = 0;
    const TPE* tpe = nullptr;
    // A page handle yields both the page's texture index and the entry, while a plain texture
    // index, as in the second call, yields itself and a null entry.
    ASSERT_TRUE(Function_Graphics_ResolveTexture(handle, &index, &tpe));
    EXPECT_EQ(index, m_page);
    EXPECT_EQ(tpe, Sprite_Get(s)->GetTPE(2));
    ASSERT_TRUE(Function_Graphics_ResolveTexture(m_page, &index, &tpe));
    EXPECT_EQ(index, m_page);
    EXPECT_EQ(tpe, nullptr);

    const int32_t freed = Page(8, 8);
    GR_Texture_Free(freed);
    for (int32_t unknown : {-1, freed, 2048, handle + 1000, TEXTURE_HANDLE_PAGE_BASE - 1, INT32_MAX, INT32_MIN}) {
        index = 7;
        // tpe is null on entry and again after each refusal, so this gives it a real entry before
        // every call. Together with the 7 in index, it proves that a refusal overwrites both
        // outputs.
        tpe = tpe ? nullptr : Sprite_Get(s)->GetTPE(0);
        EXPECT_FALSE(Function_Graphics_ResolveTexture(unknown, &index, &tpe)) << unknown;
        EXPECT_EQ(index, -1) << unknown;
        EXPECT_EQ(tpe, nullptr) << unknown;
    }
    // A page whose texture is gone names nothing either.
    GR_Texture_Free(m_page);
    // The handle still names an entry in the page list, so the refusal has to come from the check
    // on the page's texture.
    EXPECT_FALSE(Function_Graphics_ResolveTexture(handle, &index, &tpe));

    // The table queries take table indices only.
    EXPECT_EQ(Call("texture_exists", {R(handle)}).Real(), 0.0);
    EXPECT_EQ(Call("texture_exists", {R(freed)}).Real(), 0.0);
    EXPECT_EQ(Call("texture_get_width", {R(freed)}).Real(), 1.0) << "a missing texture is used whole";
}

}  // namespace
