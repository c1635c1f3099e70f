// The virtual-key table, its options.ini reader, the touch step and its
// saved-game block.
#include "shell/IO_VirtualKeys.h"

#include "base/IniFile.h"
#include "base/MemoryManager.h"
#include "base/String.h"
#include "script/Code_Constant.h"
#include "script/SaveIO.h"
#include "shell/IO_Main.h"
#include "shell/Shell_State.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t kBlockMarker = 851;
VirtualKeysState& T() { return Shell_State.virtualKeys; }

// Low 8 bits of a constant's value; 0 when there is no such constant.
int32_t ConstantByte(const char* name) {
    // Takes only real-valued constants. The value is truncated to a whole number and cut to its
    // low byte, so 269.7 becomes 269 and then 13. The result is therefore within 0..255 whatever
    // the constant holds.
    const CValue* v = Code_Constant_Lookup(name);
    if (!v || v->Kind() != VALUE_REAL) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(v->real)) & 0xFF;
}

// A "VK_" name is looked up as a constant. A "MB_" name, a leading space or no text gives 0,
// meaning no key. Otherwise the first byte is the code, without case folding: "A" gives 65 and "a"
// gives 97.
int32_t KeyCode(const char* text) {
    if (!text || !*text) return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return ConstantByte(text);
    if (std::strncmp(text, "MB_", 3) == 0 || text[0] == ' ') return 0;
    return static_cast<unsigned char>(text[0]);
}

// May answer up to 255, so IO_UpdateVirtualKeys checks the range before using the code as an
// index.
int32_t ButtonCode(const char* text) {
    if (!text || std::strncmp(text, "MB_", 3) != 0) return 0;
    return ConstantByte(text);
}

}  // namespace

SVirtualKey* IO_VirtualKey(int32_t slot) {
    return slot >= 0 && slot < kVirtualKeySlots ? &T().keys[slot] : nullptr;
}

// The flags alone decide whether a slot is free, so a slot that is only visible still counts as
// taken.
int32_t IO_FindFreeVirtualKey() {
    for (int32_t i = 0; i < kVirtualKeySlots; ++i)
        if (T().keys[i].flags == 0) return i;
    return -1;
}

// Only the flags are cleared; the rectangle and codes stay until the slot is filled again. A slot
// out of range is ignored.
void IO_DeleteVirtualKey(int32_t slot) {
    if (SVirtualKey* key = IO_VirtualKey(slot)) key->flags = 0;
}

void IO_ClearVirtualKeys() {
    for (SVirtualKey& key : T().keys) key.flags = 0;
}

void IO_ResetVirtualKeys() {
    // The texture name is freed first, because the assignment below overwrites the only pointer to
    // it.
    MEM_FREE(T().texture);
    T() = VirtualKeysState{};
}

void IO_ClearVirtualTouches() {
    T().touches = {};
    T().previousMask = 0;
}

void IO_ReadVirtualKeyIni(const CIniFile* ini) {
    if (!ini) return;
    const int32_t count = ini->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    if (const char* texture = ini->ReadString("IO_VIRTUAL_BUTTONS", "TEXTURE", nullptr)) {
        MEM_FREE(T().texture);
        T().texture = String_Duplicate(texture);
    }
    for (int32_t i = 0; i < count; ++i) {
        // The slot need not equal i: with slots 0 and 1 in use, section IO_BUTTON_0 lands in slot
        // 2.
        const int32_t slot = IO_FindFreeVirtualKey();
        if (slot < 0) break;  // every later entry would be skipped too
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        SVirtualKey& key = T().keys[slot];
        key.x = ini->ReadInt(section, "X", 0);
        key.y = ini->ReadInt(section, "Y", 0);
        key.w = ini->ReadInt(section, "W", 0);
        key.h = ini->ReadInt(section, "H", 0);
        key.u = ini->ReadInt(section, "U", 0);
        key.v = ini->ReadInt(section, "V", 0);
        // Right and bottom are exclusive: X 10 with W 50 gives right 60, which covers 10 to 59.
        key.right = key.x + key.w;
        key.bottom = key.y + key.h;
        key.key = KeyCode(ini->ReadString(section, "KEY", nullptr));
        key.button = ButtonCode(ini->ReadString(section, "BUTTON", nullptr));
        // Non-zero flags mark the slot as taken, so the next search moves on. Keys read here are
        // active but not visible.
        key.flags = VIRTUAL_KEY_ACTIVE;
    }
}

void IO_UpdateVirtualKeys(int32_t guiWidth, int32_t guiHeight, int32_t drawWidth, int32_t drawHeight) {
    VirtualKeysState& table = T();
    // Without a GUI size the drawing size stands in, which makes the scaling below 1:1.
    const int32_t gw = guiWidth > 0 ? guiWidth : drawWidth;
    const int32_t gh = guiHeight > 0 ? guiHeight : drawHeight;
    uint32_t mask = 0;
    for (VirtualTouch& t : table.touches) {
        if (!t.present) continue;
        // Cleared before the size check, so a touch is used up even when there is no drawing area
        // to map it from.
        t.present = false;
        if (drawWidth <= 0 || drawHeight <= 0) continue;
        // Multiplying first keeps the precision, and 64 bits keep the product from overflowing.
        // With a drawing width of 1280 and a GUI width of 640, x 300 becomes 150.
        const int64_t x = int64_t{t.x} * gw / drawWidth;
        const int64_t y = int64_t{t.y} * gh / drawHeight;
        for (int32_t i = 0; i < kVirtualKeyTouchable; ++i) {
            const SVirtualKey& key = table.keys[i];
            if ((key.flags & VIRTUAL_KEY_ACTIVE) && x >= key.x && x < key.right && y >= key.y && y < key.bottom)
                mask |= 1u << i;
        }
    }
    // A set bit means the key's touch state differs from the last update. With mask 0110 and
    // previous mask 0011, changed is 0101: key 0 is released, key 1 is held and key 2 is newly
    // pressed.
    const uint32_t changed = mask ^ table.previousMask;
    for (int32_t i = 0; i < kVirtualKeyTouchable; ++i) {
        const SVirtualKey& key = table.keys[i];
        if (!(key.flags & VIRTUAL_KEY_ACTIVE)) continue;
        const bool now = (mask >> i) & 1, change = (changed >> i) & 1;
        // A key code takes precedence; the button counts only when there is none. The results are
        // OR-ed in, so input already gathered from elsewhere is kept.
        if (key.key != 0) {
            Shell_State.input.game.keyPressed[key.key] |= now && change;
            Shell_State.input.game.keyDown[key.key] |= now && !change;
            Shell_State.input.game.keyReleased[key.key] |= !now && change;
        } else if (key.button >= 1 && key.button <= IO_BUTTON_COUNT) {
            // Button codes start at 1 and the array index at 0. Touches report as device 0.
            const int32_t b = key.button - 1;
            Shell_State.input.game.buttonPressed[0][b] |= now && change;
            Shell_State.input.game.buttonDown[0][b] |= now && !change;
            Shell_State.input.game.buttonReleased[0][b] |= !now && change;
        }
    }
    table.previousMask = mask;
}

bool IO_AnyVirtualKeyVisible() {
    for (const SVirtualKey& key : T().keys)
        if ((key.flags & VIRTUAL_KEY_VISIBLE) != 0) return true;
    return false;
}

// Every slot of the table, in use or not: the block's size is part of the
// saved-game layout.
void IO_SaveVirtualKeys(IBuffer* buffer) {
    // The texture name, the touches and the previous mask are not part of the block. The order of
    // the fields must match IO_LoadVirtualKeys.
    SaveWriter out(buffer);
    out.S32(kBlockMarker);
    out.S32(kVirtualKeySlots);
    for (int32_t slot = 0; slot < kVirtualKeySlots; ++slot) {
        const SVirtualKey& k = T().keys[slot];
        out.S16(static_cast<int16_t>(k.flags));
        out.S16(static_cast<int16_t>(k.index));
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.w, k.h, k.u, k.v, k.key, k.button}) out.S32(v);
    }
}

bool IO_LoadVirtualKeys(IBuffer* buffer) {
    SaveReader in(buffer);
    if (in.S32() != kBlockMarker || !in.Ok()) return false;
    const int32_t count = in.S32();
    if (!in.Ok()) return false;
    if (count <= 0) return true;
    // Read whole before taking anything, so a short block changes nothing.
    std::array<SVirtualKey, kVirtualKeySlots> loaded{};
    // Testing Ok in the loop ends it soon after the data runs out, even when a damaged block
    // claims a huge count.
    for (int32_t slot = 0; slot < count && in.Ok(); ++slot) {
        SVirtualKey k{};
        // Undoes the writer's signed cast: 65535 is stored as -1 and comes back as 65535.
        k.flags = static_cast<uint16_t>(in.S16());
        k.index = static_cast<uint16_t>(in.S16());
        int32_t* fields[] = {&k.x, &k.y, &k.right, &k.bottom, &k.w, &k.h, &k.u, &k.v, &k.key, &k.button};
        for (int32_t* f : fields) *f = in.S32();
        if (slot < kVirtualKeySlots) loaded[slot] = k;
    }
    if (!in.Ok()) return false;
    const int32_t kept = count < kVirtualKeySlots ? count : kVirtualKeySlots;
    for (int32_t slot = 0; slot < kept; ++slot) {
        SVirtualKey& k = loaded[slot];
        // A key stands for key codes 0..255 and buttons 1..3 only; others
        // from a damaged block would index past the input tables.
        k.key &= 0xFF;
        T().keys[slot] = k;
    }
    return true;
}
