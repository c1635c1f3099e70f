// Virtual keys: on-screen rectangles that stand for a key or a mouse button.
// For now only their block in saved games exists; the table itself comes
// with the input module.
#pragma once

#include <cstdint>

class IBuffer;

// The table size the block is read against.
constexpr int32_t kVirtualKeySlots = 128;

// Writes the saved-game block: s32 851, s32 slot count, then per slot two
// 16-bit values and ten s32.
void IO_SaveVirtualKeys(IBuffer* buffer);
// Reads the block. False, and nothing taken, when the marker is not 851 or
// the block is cut short; a count of 0 or less reads no slot.
bool IO_LoadVirtualKeys(IBuffer* buffer);
