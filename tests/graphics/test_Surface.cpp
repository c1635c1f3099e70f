// Surfaces: the target stack on the recording device (binds that never
// nest, slots beside the screen, the view saved and restored, freeing and
// forgetting a bound surface, targets the frame end abandoned), the table,
// drawing through the textured quads, and pixels drawn, copied, read and
// saved on the OpenGL device.
#include "support/ProgramHooks.h"
#include "app/App_WireParts.h"
#include "graphics/Graphics_State.h"
#include "graphics/TextureDrawFixture.h"
#include "graphics/Surface.h"

#include "base/Bitmap.h"
#include "base/MemoryManager.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"
#include "host/window/HostWindow.h"
#include "support/OffscreenWindow.h"
#include "script/Code_Error.h"
#include "base/Paths.h"
#include "support/PngFile.h"
#include "support/RecordingGpu.h"
#include "support/TestScript.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Base of the surface tests: two surfaces, a_ of 100 x 30 and b_ of 40 x 20, made while a frame's
// screen target is bound. The view origin 5, 6 is deliberately not zero, so a view that was truly
// restored can be told from one that was merely cleared.
class SurfaceTest : public TextureDrawFixture {
protected:
    void SetUp() override {
        TextureDrawFixture::SetUp();
        device_ = RecordingGpu_Device();
        ASSERT_NE(device_, nullptr);
        screen_ = Graphics_State.device.screen->renderSurface;
        // The stack already holds the frame's own entry here, so the tests compare depths with
        // this value and not with zero: one surface binding means frameDepth_ + 1.
        frameDepth_ = Graphics::RenderTargetDepth();
        GR_D3D_SetViewPort(0, 0, 320, 240);
        GR_D3D_SetViewProjection(5.0f, 6.0f, 320.0f, 240.0f, 0.0f);
        a_ = GR_Surface_Create(100, 30);
        b_ = GR_Surface_Create(40, 20);
        ASSERT_GE(a_, 0);
        ASSERT_GE(b_, 0);
    }
    void TearDown() override {
        // The surfaces go before the base fixture is torn down, so a test may end with one still
        // bound or alive.
        GR_Surface_Shutdown();
        TextureDrawFixture::TearDown();
    }
    // Asks the recording device what is bound, not the engine's own bookkeeping, so a bind that
    // was noted but not sent to the device shows up.
    IGpuSurface* Target(int32_t slot) const { return device_->BoundRenderTarget(uint32_t(slot)); }
    // The record is followed without a check, so the id must exist; for a missing surface
    // GR_Surface_GetRecord answers null.
    static IGpuSurface* SurfaceOf(int32_t id) { return GR_Surface_GetRecord(id)->renderSurface; }
    // The screen's view and viewport as SetUp left them.
    void ExpectScreenView() const {
        // Target, view and viewport are separate pieces of state, and a reset that restored just
        // one of them would still draw in the wrong place. All three are compared with what SetUp
        // put there.
        EXPECT_EQ(Target(0), screen_);
        EXPECT_EQ(Graphics_State.view.viewX, 5.0f);
        EXPECT_EQ(Graphics_State.view.viewY, 6.0f);
        EXPECT_EQ(Graphics_State.view.viewW, 320.0f);
        EXPECT_EQ(Graphics_State.view.viewH, 240.0f);
        EXPECT_EQ(Graphics_State.device.viewport.width, 320u);
        EXPECT_EQ(Graphics_State.device.viewport.height, 240u);
    }

    // Borrowed from the recording device, as is screen_ from the screen's record; the fixture
    // releases neither.
    IGpuRecordingDevice* device_ = nullptr;
    IGpuSurface* screen_ = nullptr;
    int32_t frameDepth_ = 0;
    // Table ids, with -1 for no surface. SetUp fills both, and tests may free them early because
    // freeing a missing id does nothing.
    int32_t a_ = -1, b_ = -1;
};

TEST_F(SurfaceTest, TheTableReusesFreedEntriesAndAnswersMinusOneForMissingSurfaces) {
    EXPECT_EQ(GR_Surface_GetWidth(a_), 100);
    EXPECT_EQ(GR_Surface_GetHeight(a_), 30);
    EXPECT_EQ(GR_Surface_GetRecord(a_)->Width(), 100) << "a render target keeps its exact size";
    EXPECT_EQ(GR_Surface_GetRecord(a_)->Height(), 30);
    EXPECT_TRUE(GR_Texture_Exists(GR_Surface_GetTexture(a_)));

    // The texture id has to be read before the surface is freed, since afterwards
    // GR_Surface_GetTexture answers -1 and the texture entry could no longer be looked up.
    const int32_t texture = GR_Surface_GetTexture(a_);
    GR_Surface_Free(a_);
    EXPECT_FALSE(GR_Surface_Exists(a_));
    EXPECT_FALSE(GR_Texture_Exists(texture)) << "the texture-table entry goes with it";
    // Three ways for an id to be missing: freed but inside the array, negative, and past the end.
    // They must all give the same answers.
    for (int32_t id : {a_, -1, 99}) {
        EXPECT_EQ(GR_Surface_GetWidth(id), -1) << id;
        EXPECT_EQ(GR_Surface_GetHeight(id), -1) << id;
        EXPECT_EQ(GR_Surface_GetTexture(id), -1) << id;
        EXPECT_FALSE(GR_Surface_SetTarget(id)) << id;
        EXPECT_FALSE(GR_Surface_Draw(id, 0, 0)) << id;
    }
    GR_Surface_Free(a_);  // twice: nothing

    EXPECT_EQ(GR_Surface_Create(8, 8), a_) << "the first free entry is taken";
    EXPECT_EQ(GR_Surface_Create(8, 8), 2) << "the array grows by one";
    EXPECT_EQ(Graphics_State.surfaces.count, 3);
    // A zero side and an oversized one are both refused. Between them the two failures add one
    // entry, taking the count from 3 to 4, and the next good creation fills that entry and gets id
    // 3.
    EXPECT_EQ(GR_Surface_Create(0, 8), -1);
    EXPECT_EQ(GR_Surface_Create(9000, 8), -1) << "larger than a render target may be";
    EXPECT_EQ(Graphics_State.surfaces.count, 4) << "a failed creation leaves its new entry free";
    EXPECT_EQ(GR_Surface_Create(8, 8), 3);

    // With error display off, the failed Require further down leaves its message in
    // Script_State.error, where the test can read it. The state is cleared first so that an older
    // error cannot be mistaken for this one.
    Script_ApplySettings(ScriptSettings{.showErrors = false});
    Test_ClearScriptError();
    EXPECT_TRUE(GR_Surface_Require(b_));
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_FALSE(GR_Surface_Require(77));
    EXPECT_TRUE(Script_State.error.occurred && Script_State.error.last && strstr(Script_State.error.last, "Trying to use non-existing surface."));
    Test_ClearScriptError();
}

TEST_F(SurfaceTest, BindingSwitchesViewAndViewportAndResettingBringsThemBack) {
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    EXPECT_EQ(Target(0), SurfaceOf(a_));
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);
    // The surface gets a view of its own that starts at 0, 0 and spans its exact size, in place of
    // the screen's origin of 5, 6.
    EXPECT_EQ(Graphics_State.view.viewX, 0.0f);
    EXPECT_EQ(Graphics_State.view.viewW, 100.0f);
    EXPECT_EQ(Graphics_State.view.viewH, 30.0f);
    EXPECT_EQ(Graphics_State.device.viewport.width, 100u);
    EXPECT_EQ(Graphics_State.device.viewport.height, 30u);
    EXPECT_TRUE(Graphics_State.projectionOverride) << "sprites are not culled against the room view";

    // Counting device calls shows that binding the same surface again is answered from the
    // bookkeeping: it reports success, yet sends nothing to the device and pushes no entry.
    const size_t sets = RecordingGpu_Log().Count(GPU_CALL_SET_RENDER_TARGET);
    EXPECT_TRUE(GR_Surface_SetTarget(a_)) << "already bound";
    EXPECT_EQ(RecordingGpu_Log().Count(GPU_CALL_SET_RENDER_TARGET), sets);
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);

    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    ExpectScreenView();
    EXPECT_FALSE(Graphics_State.projectionOverride);
    // -1 marks a slot that holds no surface.
    EXPECT_EQ(Graphics_State.surfaceTargets.bound[0], -1);

    // Nothing is bound: the frame's own entry must stay.
    EXPECT_FALSE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    EXPECT_EQ(Target(0), screen_);

    // Slots run from 0 to 3; the numbers just outside that range are refused before anything is
    // pushed.
    for (int32_t slot : {-1, 4}) EXPECT_FALSE(GR_Surface_SetTargetExt(slot, a_)) << slot;
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);

    // A bind the device refuses leaves no entry behind.
    RecordingGpu_FailNext(GPU_CALL_SET_RENDER_TARGET, GPU_E_INVALIDCALL);
    // The injected failure hits the next render target call, which is this bind. It must undo its
    // own entry and leave the view alone, or the later reset would pop a level that was not bound.
    EXPECT_FALSE(GR_Surface_SetTarget(a_));
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    ExpectScreenView();
    // False again: the refused bind must not count as a bound surface, otherwise this would take
    // off the frame's entry.
    EXPECT_FALSE(GR_Surface_ResetTarget());
}

TEST_F(SurfaceTest, RepeatedBindsNeverGrowTheStack) {
    // Slot 1 again and again while slot 0 holds the screen.
    for (int32_t round = 0; round < 12; round++) {
        // Even rounds bind b_ and odd rounds a_, so the surface in slot 1 differs from the one
        // before and the early answer for an already bound surface cannot hide a growing stack.
        ASSERT_TRUE(GR_Surface_SetTargetExt(1, round % 2 ? a_ : b_)) << round;
        EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1) << round;
    }
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    const int32_t c = GR_Surface_Create(16, 16);
    // Every mix of slots and surfaces, far more binds than the stack holds.
    for (int32_t round = 0; round < 12; round++) {
        // The slot cycles through 0, 1, 2 while the surface alternates, so the six pairs each come
        // up twice in twelve rounds. Slot 3 gets c after each of them, also when a slot 0 bind has
        // just replaced the earlier set.
        ASSERT_TRUE(GR_Surface_SetTargetExt(round % 3, round % 2 ? a_ : b_)) << round;
        ASSERT_TRUE(GR_Surface_SetTargetExt(3, c)) << round;
        EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1) << round;
    }
    // A full stack is reported on the console, so the captured text is searched as well as the
    // depth being compared.
    EXPECT_EQ(s_console.find("Render target stack is full"), std::string::npos);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    ExpectScreenView();
    // One reset has to empty the extra slots on the device too; a surface left in slot 1 to 3
    // would go on receiving what is drawn to the screen.
    for (int32_t slot = 1; slot < 4; slot++) EXPECT_EQ(Target(slot), nullptr) << slot;
}

TEST_F(SurfaceTest, ASecondTargetBesideTheScreenKeepsTheViewAndTheFirstViewComesBack) {
    ASSERT_TRUE(GR_Surface_SetTargetExt(1, b_));
    // Binding to slot 1 pushes an entry but leaves slot 0 on the screen, so both targets are in
    // place at once.
    EXPECT_EQ(Target(0), screen_);
    EXPECT_EQ(Target(1), SurfaceOf(b_));
    EXPECT_EQ(Graphics_State.view.viewW, 320.0f) << "slot 1 leaves the view alone";
    EXPECT_EQ(Graphics_State.device.viewport.width, 320u);

    // Slot 0 joins the same saved entry; the reset must bring back the
    // screen's view, not the one in force at the second bind.
    ASSERT_TRUE(GR_Surface_SetTargetExt(0, a_));
    EXPECT_EQ(Graphics_State.view.viewW, 100.0f);
    // Both slots share one saved entry, which is why a single reset undoes them together.
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);
    EXPECT_EQ(Graphics_State.surfaceTargets.bound[0], a_);
    EXPECT_EQ(Graphics_State.surfaceTargets.bound[1], b_);

    // A new slot-0 surface replaces the old binds rather than nesting.
    const int32_t c = GR_Surface_Create(16, 16);
    ASSERT_TRUE(GR_Surface_SetTarget(c));
    EXPECT_EQ(Target(0), SurfaceOf(c));
    // Slot 1 is emptied when slot 0 changes surface, so b_ does not linger beside the new target.
    EXPECT_EQ(Target(1), nullptr);
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // The view that returns is the one saved at the first bind, 320 x 240 at 5, 6, although a_ and
    // c each set their own view in between.
    ExpectScreenView();
}

TEST_F(SurfaceTest, FreeingABoundSurfaceRestoresThePreviousTarget) {
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    GR_Surface_Free(b_);  // not bound: the target stays
    EXPECT_EQ(Target(0), SurfaceOf(a_));

    // Freeing the bound surface does the work of a reset first, so the device is not left pointing
    // at a target that is gone.
    GR_Surface_Free(a_);
    EXPECT_FALSE(GR_Surface_Exists(a_));
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    ExpectScreenView();

    // The same through slot 1.
    const int32_t c = GR_Surface_Create(16, 16);
    ASSERT_TRUE(GR_Surface_SetTargetExt(1, c));
    GR_Surface_Free(c);
    // Slot 0 held the screen throughout, so the check is on slot 1 and on the depth: the entry
    // pushed for c must go with it.
    EXPECT_EQ(Target(1), nullptr);
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
}

TEST_F(SurfaceTest, ATargetTheFrameEndAbandonedIsBoundAgainNextFrame) {
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    // The frame ends with a_ still bound. Ending it drops the leftover entry, and the new frame
    // pushes its own, so the depth is back at its starting value without a surface reset.
    ASSERT_TRUE(GR_D3D_Finish_Frame(false));
    ASSERT_TRUE(GR_D3D_Begin_Frame());
    ASSERT_EQ(Graphics::RenderTargetDepth(), frameDepth_);

    // The depth alone does not tell whose entry is on top. A reset that trusted the old note about
    // a_ would pop the new frame's screen target.
    EXPECT_FALSE(GR_Surface_ResetTarget()) << "the frame's entry is not the surface's";
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    EXPECT_EQ(Target(0), Graphics_State.device.screen->renderSurface);

    // The same surface as before the frame end: if the stale note still counted, this would return
    // true without binding and drawing would land on the screen.
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    EXPECT_EQ(Target(0), SurfaceOf(a_)) << "bound for real, not taken as still bound";
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
}

TEST_F(SurfaceTest, ASurfaceForgottenWhileBoundStillEndsWithTheReset) {
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    // Kept because the flush empties the surface table but not the texture table; without the id
    // the texture could not be checked or freed at the end.
    const int32_t texture = GR_Surface_GetTexture(a_);
    GR_Texture_FlushAll();  // draw_texture_flush
    EXPECT_FALSE(GR_Surface_Exists(a_));
    EXPECT_FALSE(GR_Surface_Exists(b_));
    EXPECT_TRUE(GR_Texture_Exists(texture)) << "the textures stay in the table";
    // -2 stands for a slot whose surface was forgotten while bound. It differs from -1, so a reset
    // still knows there is an entry to take off, and it matches no id that a later surface could
    // get.
    EXPECT_EQ(Graphics_State.surfaceTargets.bound[0], -2);

    // A new surface under the same id is not the one bound.
    const int32_t c = GR_Surface_Create(16, 16);
    // The table is empty after the flush, so the first id is handed out again. Had the slot kept
    // the old number, the next bind would look like a repeat and be skipped.
    ASSERT_EQ(c, a_);
    ASSERT_TRUE(GR_Surface_SetTarget(c));
    EXPECT_EQ(Target(0), SurfaceOf(c));
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_ + 1);
    ASSERT_TRUE(GR_Surface_ResetTarget());
    ExpectScreenView();
    // The flush cut the link between surface and texture, so freeing surfaces no longer reaches
    // this one and the test frees it by its own id.
    GR_Texture_Free(texture);
}

TEST_F(SurfaceTest, ADisplayResetFreesEverySurface) {
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    ASSERT_TRUE(GR_D3D_ResetDisplay());
    EXPECT_FALSE(GR_Surface_Exists(a_));
    EXPECT_FALSE(GR_Surface_Exists(b_));
    // The screen's surface is read from the state again, not from screen_, so the check holds even
    // if the reset made a new one.
    EXPECT_EQ(Target(0), Graphics_State.device.screen->renderSurface);
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
}

// What the room drawing asks of a view's surface.
TEST_F(SurfaceTest, RoomDrawingFindsSurfacesAndEndsAScriptTarget) {
    EXPECT_NE(GR_Surface_GetRecord(b_), nullptr);
    EXPECT_EQ(GR_Surface_GetRecord(99), nullptr);
    ASSERT_TRUE(GR_Surface_SetTarget(a_));
    GR_Surface_ResetTarget();
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
    ExpectScreenView();
    GR_Surface_ResetTarget();  // nothing bound: the frame's entry stays
    EXPECT_EQ(Graphics::RenderTargetDepth(), frameDepth_);
}

TEST_F(SurfaceTest, DrawingPassesSizesScalesAndRadians) {
    // Starts the count of quads here, so that the first Drawn call returns just what the table
    // below draws.
    Mark();
    // The draws run while the array is being filled, and a braced list is evaluated in order, so
    // quads[k] belongs to cases[k]. For example, a_ scaled by 2 and 3 from 10, 20 ends at 10 + 200
    // = 210 and 20 + 90 = 110. At 90 degrees b_ turns counter-clockwise about 100, 100: its width
    // of 40 runs up to 60 and its height of 20 runs right to 120.
    const struct {
        const char* what;
        bool drawn;
        float left, top, right, bottom;
    } cases[] = {
        {"draw", GR_Surface_Draw(a_, 10, 20), 10, 20, 110, 50},
        {"ext x2 y3", GR_Surface_DrawExt(a_, 10, 20, 2, 3, 0, 0xFFFFFF, 1), 10, 20, 210, 110},
        {"ext 90 degrees", GR_Surface_DrawExt(b_, 100, 100, 1, 1, 90, 0xFFFFFF, 1), 100, 60, 120, 100},
        {"stretched", GR_Surface_DrawStretchedExt(a_, 10, 20, 50, 60, 0xFFFFFF, 1), 10, 20, 60, 80},
        {"part", GR_Surface_DrawPartExt(a_, 10, 5, 20, 10, 0, 0, 2, 2, 0xFFFFFF, 1), 0, 0, 40, 20},
        {"general", GR_Surface_DrawGeneral(b_, 0, 0, 40, 20, 50, 50, 1, 1, 0, 1, 2, 3, 4, 1), 50, 50, 90, 70},
    };
    const std::vector<DrawnQuad> quads = Drawn();
    ASSERT_EQ(quads.size(), std::size(cases));
    for (size_t k = 0; k < quads.size(); k++) {
        EXPECT_TRUE(cases[k].drawn) << cases[k].what;
        // A small tolerance is needed because the turned quad goes through sine and cosine, which
        // do not give exact zeros and ones at 90 degrees.
        EXPECT_NEAR(quads[k].Left(), cases[k].left, 1e-3) << cases[k].what;
        EXPECT_NEAR(quads[k].Top(), cases[k].top, 1e-3) << cases[k].what;
        EXPECT_NEAR(quads[k].Right(), cases[k].right, 1e-3) << cases[k].what;
        EXPECT_NEAR(quads[k].Bottom(), cases[k].bottom, 1e-3) << cases[k].what;
    }
    EXPECT_FLOAT_EQ(quads[0].URight(), 1.0f) << "the exact-size target is sampled whole";
    // The part starts at column 10 of a surface 100 wide, so its left texture coordinate is 10 /
    // 100.
    EXPECT_FLOAT_EQ(quads[4].ULeft(), 0.1f);

    // A zero or negative size is refused and adds no quad, which the tile count below would
    // reveal.
    EXPECT_FALSE(GR_Surface_DrawStretchedExt(a_, 0, 0, 0, 10, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Surface_DrawStretchedExt(a_, 0, 0, 10, -1, 0xFFFFFF, 1));
    EXPECT_TRUE(GR_Surface_DrawTiledExt(b_, 0, 0, 1, 1, true, true, 0, 0, 80, 40, 0xFFFFFF, 1));
    // Drawn returns the quads since its last call, so the six above are not counted again. The 80
    // x 40 area holds two tiles across and two down.
    EXPECT_EQ(Drawn().size(), 4u) << "2 x 2 tiles of 40 x 20";
}

TEST_F(SurfaceTest, ReadsCopiesAndRectanglesAreCutToTheSurface) {
    IGpuSurface* sa = SurfaceOf(a_);
    // The device stores ARGB words, while GR_Surface_GetPixel answers blue, green, red without
    // alpha: 0xFF112233 comes back as 0x332211. The two marked pixels are the first and the last
    // of the surface, so an error of one at either end is caught.
    RecordingGpu_WritePixel(sa, 0, 0, 0xFF112233u);
    RecordingGpu_WritePixel(sa, 99, 29, 0xFF445566u);
    EXPECT_EQ(GR_Surface_GetPixel(a_, 0, 0), 0x332211);
    EXPECT_EQ(GR_Surface_GetPixel(a_, 99, 29), 0x665544);
    // One step beyond each of the four edges; the answer is 0 and not an error.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {100, 0}, {0, 30}})
        EXPECT_EQ(GR_Surface_GetPixel(a_, x, y), 0) << x << "," << y << " lies outside";
    EXPECT_EQ(GR_Surface_GetPixel(77, 0, 0), 0);

    // A huge rectangle reads only what the surface holds.
    TBitmap* bitmap = GR_Surface_ToBitmap(a_, 98, 28, 1000000, 1000000);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetKind(), 7);
    // From 98 to the last column 99 leaves 2 pixels, and from 28 to the last row 29 leaves 2 rows.
    // The size must be cut before memory is taken for a million by a million.
    EXPECT_EQ(bitmap->GetWidth(), 2);
    EXPECT_EQ(bitmap->GetHeight(), 2);
    uint8_t* row = nullptr;
    int32_t rowSize = 0;
    // Row 1 of the bitmap is surface row 29, and byte 4 of it is the second 32-bit pixel, column
    // 99, where the second mark was written.
    bitmap->GetScanLine(1, &row, &rowSize);
    uint32_t last = 0;
    std::memcpy(&last, row + 4, 4);
    EXPECT_EQ(last, 0xFF445566u);
    // The bitmap belongs to the caller, so the test deletes it.
    bitmap->Delete();
    // Column 100 is the first one outside, so nothing remains after cutting and no bitmap is made.
    EXPECT_EQ(GR_Surface_ToBitmap(a_, 100, 0, 5, 5), nullptr);
    EXPECT_EQ(GR_Surface_ToBitmap(99, 0, 0, 5, 5), nullptr);

    // The source of 100 x 30 is larger than the 40 x 20 destination. Placed at 5, 5 it has room
    // for 35 x 15 pixels, and the copy still succeeds with its first pixel at that point.
    ASSERT_TRUE(GR_Surface_Copy(b_, 5, 5, a_));
    EXPECT_EQ(RecordingGpu_ReadPixel(SurfaceOf(b_), 5, 5), 0xFF112233u);
    ASSERT_TRUE(GR_Surface_CopyPart(b_, 0, 0, a_, 99, 29, 1, 1));
    EXPECT_EQ(RecordingGpu_ReadPixel(SurfaceOf(b_), 0, 0), 0xFF445566u);
    EXPECT_FALSE(GR_Surface_Copy(a_, 0, 0, a_)) << "no copy within one surface";
    EXPECT_FALSE(GR_Surface_Copy(b_, 0, 0, 99));
    EXPECT_FALSE(GR_Surface_Copy(99, 0, 0, a_));
    EXPECT_FALSE(GR_Surface_CopyPart(b_, 40, 0, a_, 0, 0, 5, 5)) << "nothing of it lands on the destination";
}

// ---- saving ----

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Adds a temporary directory of its own as the save area, so saved names land there and the files
// can be read back and removed.
class SurfaceSaveTest : public SurfaceTest {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qm_surface_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        saveArea = root_;
        SurfaceTest::SetUp();
        Script_ApplySettings(ScriptSettings{.showErrors = false});
    }
    void TearDown() override {
        // FTW_DEPTH reports a directory after its contents, which remove needs because it deletes
        // empty directories only. FTW_PHYS keeps the walk from following symbolic links out of the
        // tree.
        nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        SurfaceTest::TearDown();
    }
    // The file's pixels as ARGB words; empty when it cannot be read.
    std::vector<uint32_t> ReadPng(const char* name, int32_t* w, int32_t* h) {
        return ReadPngFile(root_ + "/" + name, w, h);
    }
    std::string root_;
};

TEST_F(SurfaceSaveTest, SavesTheWholeSurfaceOrAPartCutToIt) {
    // Written as ARGB, so the low byte is blue here, unlike the colours given to drawing calls. A
    // save that swapped red and blue would change both marked pixels.
    RecordingGpu_WritePixel(SurfaceOf(b_), 0, 0, 0xFF0000FFu);   // blue
    RecordingGpu_WritePixel(SurfaceOf(b_), 39, 19, 0x80FF0000u);  // red, half alpha
    ASSERT_TRUE(GR_Surface_Save(b_, "whole.png"));
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px = ReadPng("whole.png", &w, &h);
    // 40 x 20 pixels. The check stops the test on a short read, because the last pixel is indexed
    // below: 19 x 40 + 39 = 799.
    ASSERT_EQ(px.size(), 800u);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(px[0], 0xFF0000FFu) << "colours keep their channels";
    EXPECT_EQ(px[799], 0x80FF0000u);

    // Cut to columns 38 and 39 and rows 18 and 19, a 2 x 2 image whose last word is the surface's
    // pixel 39, 19.
    ASSERT_TRUE(GR_Surface_SavePart(b_, "part.png", 38, 18, 500, 500));
    px = ReadPng("part.png", &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[3], 0x80FF0000u);

    EXPECT_FALSE(GR_Surface_SavePart(b_, "none.png", 40, 0, 5, 5));
    EXPECT_FALSE(GR_Surface_Save(99, "missing.png"));
    // An empty part and a missing surface fail quietly with false; an empty file name is the case
    // that raises a script error.
    EXPECT_FALSE(Script_State.error.occurred);
    EXPECT_FALSE(GR_Surface_Save(b_, ""));
    EXPECT_TRUE(Script_State.error.occurred && Script_State.error.last &&
                strstr(Script_State.error.last, "Trying to save surface to empty image file name."));
}

// ---- pixels on the OpenGL device ----

class SurfaceGLTest : public OffscreenWindowTest<64, 48> {
protected:
    void SetUp() override {
        // A skip returns from SetUp, but TearDown still runs, so the clean-up must cope with a
        // set-up that stopped at this point.
        if (!s_windowReady) GTEST_SKIP() << "no window: SDL's offscreen video driver did not start";
        Test_StartProgramDrawing();
        RecordingDevice_Prepare(64, 48);
        // The backend has to be chosen before GR_D3D_Init, which creates the device.
        Graphics::SetBackend(GPU_BACKEND_OPENGL, false);
        GR_3D_Reset();
        Test_StartScriptExit([](int) {});
        if (!GR_D3D_Init(HostWindow_Native(), 64, 48, 0) || !Graphics_State.device.device)
            GTEST_SKIP() << "no OpenGL device in this environment";
        // Set once a device exists, so that TearDown does not release things that were not made.
        started_ = true;
        ASSERT_TRUE(GR_D3D_Begin_Frame());
    }
    void TearDown() override {
        if (started_) {
            GR_Surface_Shutdown();
            // A test may have closed the frame itself, so it is finished here only if still open.
            // The surfaces, textures, batch and screen go next to the device's release, ahead of
            // it, since they hold device objects.
            if (Graphics_State.device.frameOpen) GR_D3D_Finish_Frame(false);
            GR_Texture_FreeAll();
            Graphics::ShutdownBatch();
            Graphics::ShutdownScreen();
            GR_D3D_Release();
            while (Graphics_State.textures.list) Graphics::FreeTexture(Graphics_State.textures.list);
        }
        // Done even after a skip, because SetUp may already have switched the backend, and the
        // tests that follow expect the recording one.
        Graphics::SetBackend(GPU_BACKEND_RECORDING, false);
    }
    bool started_ = false;
};

TEST_F(SurfaceGLTest, WhatIsDrawnIntoASurfaceReadsBackCopiesAndDrawsOnTheScreen) {
    const int32_t s = GR_Surface_Create(20, 10);
    const int32_t t = GR_Surface_Create(20, 10);
    ASSERT_GE(s, 0);
    ASSERT_GE(t, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(s));
    GR_Screen_Clear(0xFF0000FFu);  // red (BGR)
    // A green quad over the right half, drawn in the surface's own view.
    const int32_t green = GR_Texture_CreateFromPixels(1, 1, std::vector<uint32_t>{0xFF00FF00u}.data(), 4);
    ASSERT_GE(green, 0);
    // The single green pixel is scaled to 10 x 10 at x 10, covering columns 10 to 19. The reads at
    // 9 and 10 below sit on both sides of that edge.
    ASSERT_TRUE(GR_Texture_DrawExt(green, 0, 0, 10, 0, 10, 10, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(Graphics_State.device.viewport.width, 64u) << "the screen's viewport is back";

    EXPECT_EQ(GR_Surface_GetPixel(s, 0, 0), 0x0000FF);
    EXPECT_EQ(GR_Surface_GetPixel(s, 9, 9), 0x0000FF);
    EXPECT_EQ(GR_Surface_GetPixel(s, 10, 0), 0x00FF00);
    EXPECT_EQ(GR_Surface_GetPixel(s, 19, 9), 0x00FF00);

    ASSERT_TRUE(GR_Surface_CopyPart(t, 0, 0, s, 10, 0, 10, 10));
    EXPECT_EQ(GR_Surface_GetPixel(t, 0, 0), 0x00FF00);
    EXPECT_EQ(GR_Surface_GetPixel(t, 9, 9), 0x00FF00);

    // The surface drawn onto the screen at (30, 20).
    GR_Screen_Clear(0xFF000000u);
    ASSERT_TRUE(GR_Surface_Draw(s, 30, 20));
    // Screen pixel 30, 20 is the surface's red corner and 45, 29 is its pixel 15, 9 in the green
    // half. Column 50 is the first one past the 20 wide surface and stays black.
    EXPECT_EQ(GR_D3D_GetPixel(30, 20), 0x0000FF);
    EXPECT_EQ(GR_D3D_GetPixel(45, 29), 0x00FF00);
    EXPECT_EQ(GR_D3D_GetPixel(50, 20), 0x000000);
    GR_Texture_Free(green);
}

// A surface drawn onto itself reads itself as it stood when it became the
// target, however often it is drawn there.
TEST_F(SurfaceGLTest, ASurfaceDrawnOntoItselfReadsItselfAsItStoodWhenBound) {
    const int32_t s = GR_Surface_Create(20, 10);
    ASSERT_GE(s, 0);
    const int32_t green = GR_Texture_CreateFromPixels(1, 1, std::vector<uint32_t>{0xFF00FF00u}.data(), 4);
    ASSERT_GE(green, 0);
    ASSERT_TRUE(GR_Surface_SetTarget(s));
    GR_Screen_Clear(0xFF0000FFu);  // red, green over x 10 to 14
    ASSERT_TRUE(GR_Texture_DrawExt(green, 0, 0, 10, 0, 5, 10, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Surface_ResetTarget());

    // This bind fixes what the self-draws read: red in columns 0 to 9, green in 10 to 14, red in
    // 15 to 19.
    ASSERT_TRUE(GR_Surface_SetTarget(s));
    // Five pixels right, twice: both read the red-green-red surface.
    ASSERT_TRUE(GR_Surface_Draw(s, 5, 0));
    // It covers just pixel 0, 0, which is why the colours are compared on row 5.
    ASSERT_TRUE(GR_Texture_DrawExt(green, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));  // another texture between
    ASSERT_TRUE(GR_Surface_Draw(s, 5, 0));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    // Shifted by 5, the green lands on columns 15 to 19. If the second draw read the live surface
    // instead, the green would move on past the right edge and column 15 would be red.
    const struct {
        int32_t x;
        int32_t colour;
    } kPixels[] = {{0, 0x0000FF}, {9, 0x0000FF}, {14, 0x0000FF}, {15, 0x00FF00}, {19, 0x00FF00}};
    for (const auto& p : kPixels) EXPECT_EQ(GR_Surface_GetPixel(s, p.x, 5), p.colour) << "x " << p.x;

    // Bound again, it reads what the last binding drew.
    ASSERT_TRUE(GR_Surface_SetTarget(s));
    // Moved 15 to the left, the green that the last binding left in columns 15 to 19 arrives in 0
    // to 4. The older contents had red there, so an outdated copy would show.
    ASSERT_TRUE(GR_Surface_Draw(s, -15, 0));
    ASSERT_TRUE(GR_Surface_ResetTarget());
    EXPECT_EQ(GR_Surface_GetPixel(s, 0, 5), 0x00FF00);
    EXPECT_EQ(GR_Surface_GetPixel(s, 4, 5), 0x00FF00);
    GR_Texture_Free(green);
}

}  // namespace
