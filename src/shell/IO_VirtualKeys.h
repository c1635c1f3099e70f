// Virtual keys: on-screen rectangles that stand for a keyboard key or a
// mouse button when touched. The table of 128 slots is the shell record's
// (fresh from program start, emptied by the input devices' start and stop),
// fills from the game's options.ini or the virtual_key_* built-ins, reacts to touch points
// during the frame's input step (this platform delivers none) and travels in
// saved games. Coordinates are in GUI space.
#pragma once

#include <array>
#include <cstdint>

class CIniFile;
class IBuffer;

constexpr int32_t kVirtualKeySlots = 128;
// The keys that react to touches: the touch mask has 32 bits.
constexpr int32_t kVirtualKeyTouchable = 32;

enum : uint16_t {
    VIRTUAL_KEY_ACTIVE = 1,
    VIRTUAL_KEY_VISIBLE = 2,
};

struct SVirtualKey {
    uint16_t flags;
    uint16_t index;
    int32_t x, y, right, bottom, w, h, u, v;
    int32_t key;
    int32_t button;
    bool operator==(const SVirtualKey&) const = default;
};

constexpr int32_t kVirtualTouchSlots = 128;

struct VirtualTouch {
    bool present;
    int32_t x, y;
    bool operator==(const VirtualTouch&) const = default;
};

// Every slot zero but its index.
constexpr std::array<SVirtualKey, kVirtualKeySlots> VirtualKeys_Fresh() {
    std::array<SVirtualKey, kVirtualKeySlots> keys{};
    for (int32_t i = 0; i < kVirtualKeySlots; ++i) keys[i].index = static_cast<uint16_t>(i);
    return keys;
}

struct VirtualKeysState {
    std::array<SVirtualKey, kVirtualKeySlots> keys = VirtualKeys_Fresh();
    std::array<VirtualTouch, kVirtualTouchSlots> touches{};  // consumed by the next update
    uint32_t previousMask = 0;
    char* texture = nullptr;  // options.ini's TEXTURE, owned; null when none
    bool operator==(const VirtualKeysState&) const = default;
};

// The slot, or null outside 0..127.
SVirtualKey* IO_VirtualKey(int32_t slot);
// The first slot whose flags are 0; -1 when none.
int32_t IO_FindFreeVirtualKey();
void IO_DeleteVirtualKey(int32_t slot);
// Every slot's flags 0 (each room end).
void IO_ClearVirtualKeys();
// Every slot back to zero but its index, touches and the mask cleared.
void IO_ResetVirtualKeys();
// The input module's start: no touch carried in, none held from before.
void IO_ClearVirtualTouches();
// Reads the keys an options.ini lists (section IO_VIRTUAL_BUTTONS and one
// IO_BUTTON_n section each); entries beyond the free slots are skipped.
void IO_ReadVirtualKeyIni(const CIniFile* ini);

// Per-frame touch step. gui: the GUI size (-1 when the game set none);
// drawing: the room drawing size.
void IO_UpdateVirtualKeys(int32_t guiWidth, int32_t guiHeight, int32_t drawWidth, int32_t drawHeight);
bool IO_AnyVirtualKeyVisible();

// The saved-game block: s32 851, s32 slot count (the table's 128), then per
// slot two 16-bit values and ten s32.
void IO_SaveVirtualKeys(IBuffer* buffer);
// False, and nothing taken, when the marker is not 851 or the block is cut
// short. The count's slots fill slots 0, 1, ... and the rest stay as they
// are (a count of 0 or less takes none); slots past the table are read over
// and dropped so that what follows the block stays in step.
bool IO_LoadVirtualKeys(IBuffer* buffer);
