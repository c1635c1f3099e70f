// The virtual-key table: keys read from options.ini, touches turned into
// key and button flags, and the saved-game block.
#include "base/IniFile.h"
#include "support/TestShell.h"
#include "data/Buffer.h"
#include "script/Code_Constant.h"
#include "shell/Shell_State.h"
#include "shell/IO_Main.h"
#include "shell/IO_VirtualKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Each test gets the constant table and a started input module. The constants come up before the
// module and go down after it.
class VirtualKeys : public ::testing::Test {
protected:
    void SetUp() override {
        Code_Constant_Init();
        IO_Init();
    }
    void TearDown() override {
        IO_End();
        Code_Constant_Free();
    }
    // An ASSERT needs a void function and leaves only this helper, so after a parse failure the
    // calling test still runs on, with the table as it was.
    static void ReadIni(const std::string& text) {
        CIniFile ini;
        ASSERT_TRUE(ini.OpenFromString(text.c_str()));
        IO_ReadVirtualKeyIni(&ini);
    }
};

TEST_F(VirtualKeys, KeysAndButtonsFromOptionsIni) {
    ReadIni(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=4\nTEXTURE=pad.png\n"
        "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=VK_SPACE\n"
        "[IO_BUTTON_1]\nKEY=a\n"
        "[IO_BUTTON_2]\nKEY=MB_LEFT\nBUTTON=MB_LEFT\n"
        "[IO_BUTTON_3]\nKEY=VK_NOSUCHKEY\nBUTTON=left\n");
    // A named key gives its code (VK_SPACE is 32) and a single letter its character code (a is
    // 97). MB_LEFT counts as a button but gives 0 as a key. Unknown names, and "left" without its
    // prefix, give 0, yet the entry still becomes active.
    const struct {
        int32_t key, button;
    } expected[] = {{32, 0}, {97, 0}, {0, 1}, {0, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        const SVirtualKey* k = IO_VirtualKey(i);
        EXPECT_EQ(k->flags, VIRTUAL_KEY_ACTIVE) << i;
        EXPECT_EQ(k->key, expected[i].key) << i;
        EXPECT_EQ(k->button, expected[i].button) << i;
    }
    // The far edges are derived from position and size: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(IO_VirtualKey(0)->right, 40);
    EXPECT_EQ(IO_VirtualKey(0)->bottom, 60);
    EXPECT_STREQ(Shell_State.virtualKeys.texture, "pad.png");
    // Flags of 0 mark a free slot; NUM_BUTTONS=4 fills slots 0 to 3 only.
    EXPECT_EQ(IO_VirtualKey(4)->flags, 0);
}

TEST_F(VirtualKeys, TheTableIsThereBeforeTheInputModuleStartsAndSurvivesIt) {
    // SetUp has already started the module, so it is ended here to read the keys while it is down.
    // TearDown then pairs with the second IO_Init.
    IO_End();
    IO_ResetVirtualKeys();
    ReadIni("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nKEY=z\n");
    IO_Init();
    EXPECT_EQ(IO_VirtualKey(0)->key, 'z');
    EXPECT_EQ(IO_VirtualKey(0)->flags, VIRTUAL_KEY_ACTIVE);
}

TEST_F(VirtualKeys, EntriesBeyondTheFreeSlotsAreSkipped) {
    // Entries without a section of their own still take a slot, so 200 of them fill all 128 and
    // the other 72 are dropped.
    ReadIni("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=200\n");
    EXPECT_EQ(IO_FindFreeVirtualKey(), -1);
    IO_DeleteVirtualKey(5);
    IO_DeleteVirtualKey(128);  // outside: ignored
    EXPECT_EQ(IO_FindFreeVirtualKey(), 5);
    IO_ClearVirtualKeys();
    EXPECT_EQ(IO_FindFreeVirtualKey(), 0);
}

TEST_F(VirtualKeys, TouchesPressHoldAndReleaseOnlyTheFirst32Keys) {
    ReadIni(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n"
        "[IO_BUTTON_0]\nX=0\nY=0\nW=50\nH=50\nKEY=VK_SPACE\n"
        "[IO_BUTTON_1]\nX=100\nY=0\nW=50\nH=50\nBUTTON=MB_RIGHT\n");
    *IO_VirtualKey(40) = *IO_VirtualKey(0);  // a copy beyond the touch mask
    // Slot 40 shares slot 0's rectangle, so the same touch lies on both; a different key code
    // shows which of them reacted.
    IO_VirtualKey(40)->key = 'Q';
    // Runs one update with the key flags cleared first, so what is set afterwards comes from this
    // update alone. A negative x means no touch. A touch lasts for one update, so holding a key
    // means adding it again each frame.
    auto frame = [](int32_t x, int32_t y) {
        std::memset(Shell_State.input.game.keyPressed, 0, sizeof Shell_State.input.game.keyPressed);
        std::memset(Shell_State.input.game.keyDown, 0, sizeof Shell_State.input.game.keyDown);
        std::memset(Shell_State.input.game.keyReleased, 0, sizeof Shell_State.input.game.keyReleased);
        if (x >= 0) Test_AddVirtualTouch(x, y);
        IO_UpdateVirtualKeys(-1, -1, 200, 100);
    };
    frame(10, 10);
    EXPECT_TRUE(Shell_State.input.game.keyPressed[32]);
    EXPECT_FALSE(Shell_State.input.game.keyPressed['Q']);
    frame(10, 10);
    EXPECT_TRUE(Shell_State.input.game.keyDown[32]);
    EXPECT_FALSE(Shell_State.input.game.keyPressed[32]);
    frame(-1, -1);
    EXPECT_TRUE(Shell_State.input.game.keyReleased[32]);
    // A GUI twice the drawing size halves the touch's place in it.
    frame(60, 10);
    EXPECT_FALSE(Shell_State.input.game.buttonPressed[0][1]);
    // Unscaled, x = 60 falls in the gap between the keys (0 to 50 and 100 to 150). With a GUI 400
    // wide over 200 it becomes 60 * 400 / 200 = 120, inside the second key.
    Test_AddVirtualTouch(60, 10);
    IO_UpdateVirtualKeys(400, 200, 200, 100);
    EXPECT_TRUE(Shell_State.input.game.buttonPressed[0][1]);
}

// The buffer starts at 16 bytes and grows; the write position, not the allocated size, tells how
// long the block is. The bytes are copied out before the buffer is destroyed.
std::string SaveBlock() {
    IBuffer* b = Buffer_New(16, BUFFER_GROW, 1);
    IO_SaveVirtualKeys(b);
    std::string bytes(reinterpret_cast<const char*>(b->GetData()), size_t(b->GetPosition()));
    Buffer_Destroy(b);
    return bytes;
}

// The buffer is fixed at exactly the block's size, so a short block runs out of data instead of
// growing. The memcpy leaves the position at 0 for the load, and `after` receives where reading
// stopped, even on failure.
bool LoadBlock(const std::string& bytes, int32_t* after = nullptr) {
    Buffer_Standard b(int32_t(bytes.size()), BUFFER_FIXED, 1);
    std::memcpy(b.GetData(), bytes.data(), bytes.size());
    const bool ok = IO_LoadVirtualKeys(&b);
    if (after) *after = b.GetPosition();
    return ok;
}

// Overwrites four bytes in the host's byte order; at + 4 must not pass the end of the string.
void PutS32(std::string& s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }

// A block of 128 slots: 8 bytes of marker and count, 44 bytes a slot.
constexpr size_t kSlotBytes = 44;
// 8 + 128 * 44 = 5640 bytes.
constexpr size_t kBlockBytes = 8 + 128 * kSlotBytes;

TEST_F(VirtualKeys, SavedGamesWriteEverySlotAndALoadTakesTheSlotsItHolds) {
    ReadIni("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=1\n[IO_BUTTON_0]\nX=3\nY=4\nW=5\nH=6\nKEY=k\nU=7\n");
    // A flag the ini read does not set, so the round trip has to carry the whole flag word.
    IO_VirtualKey(0)->flags |= VIRTUAL_KEY_VISIBLE;
    IO_VirtualKey(2)->flags = VIRTUAL_KEY_ACTIVE;  // slot 1 free between two keys
    const std::string saved = SaveBlock();
    ASSERT_EQ(saved.size(), kBlockBytes) << "every slot, in use or not";
    int32_t count = 0;
    std::memcpy(&count, &saved[4], 4);
    EXPECT_EQ(count, 128);
    IO_ResetVirtualKeys();
    // In use now but free in the save, so the load must overwrite it with an empty slot.
    IO_VirtualKey(9)->flags = VIRTUAL_KEY_ACTIVE;
    ASSERT_TRUE(LoadBlock(saved));
    EXPECT_EQ(IO_VirtualKey(9)->flags, 0) << "the saved free slot";
    EXPECT_EQ(IO_VirtualKey(2)->flags, VIRTUAL_KEY_ACTIVE);
    const SVirtualKey* k = IO_VirtualKey(0);
    EXPECT_EQ(k->flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    EXPECT_EQ(k->x + k->y + k->w + k->h + k->u, 3 + 4 + 5 + 6 + 7);
    EXPECT_EQ(k->right, 8);
    EXPECT_EQ(k->key, 'k');
    EXPECT_EQ(SaveBlock(), saved);

    // Blocks of fewer slots fill the first ones and leave the rest.
    struct Case {
        int32_t count;
        uint16_t slot0, slot2;
    };
    // Counts of 0 and -5 both mean a bare 8-byte header. A count of 1 makes 52 bytes and restores
    // slot 0 only, so slot 2 keeps the reset's 0.
    for (const Case& c : {Case{0, 0, 0}, Case{-5, 0, 0}, Case{1, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE, 0}}) {
        // Without the max, -5 would turn into a huge unsigned length.
        std::string shorter = saved.substr(0, 8 + size_t(std::max(c.count, 0)) * kSlotBytes);
        PutS32(shorter, 4, c.count);
        IO_ResetVirtualKeys();
        // Set after the reset as a mark on a slot that none of these blocks reaches.
        IO_VirtualKey(9)->flags = VIRTUAL_KEY_VISIBLE;
        int32_t position = 0;
        ASSERT_TRUE(LoadBlock(shorter, &position)) << c.count;
        EXPECT_EQ(size_t(position), shorter.size()) << c.count;
        EXPECT_EQ(IO_VirtualKey(0)->flags, c.slot0) << c.count;
        EXPECT_EQ(IO_VirtualKey(2)->flags, c.slot2) << c.count;
        EXPECT_EQ(IO_VirtualKey(9)->flags, VIRTUAL_KEY_VISIBLE) << c.count;
    }

    // 130 slots and a marker after them: the two extra slots are read over,
    // so whatever follows the block is where its reader expects it.
    std::string bigger = saved + std::string(2 * kSlotBytes, '\x01') + "END!";
    PutS32(bigger, 4, 130);
    IO_ResetVirtualKeys();
    int32_t position = 0;
    ASSERT_TRUE(LoadBlock(bigger, &position));
    // 8 + 130 * 44 = 5728, just before "END!".
    EXPECT_EQ(position, int32_t(8 + 130 * kSlotBytes));
    EXPECT_EQ(bigger.substr(size_t(position)), "END!");
    EXPECT_EQ(IO_VirtualKey(0)->key, 'k');

    std::string wrong = saved;
    PutS32(wrong, 0, 850);
    EXPECT_FALSE(LoadBlock(wrong));
    // 60 bytes hold the header, slot 0 and 8 bytes of slot 1, while the count still promises 128
    // slots.
    EXPECT_FALSE(LoadBlock(saved.substr(0, 60))) << "a block cut short";
    EXPECT_EQ(IO_VirtualKey(0)->key, 'k') << "a failed load changes nothing";
}

}  // namespace
