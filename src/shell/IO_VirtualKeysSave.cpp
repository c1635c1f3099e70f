// The virtual-key block of saved games. Until the key table exists there are
// no keys to write, so the block is written empty; a block with keys (from a
// build that had them) is read through and checked whole, then dropped.
#include "shell/IO_VirtualKeys.h"

#include "script/SaveIO.h"

namespace {

constexpr int32_t kBlockMarker = 851;
constexpr int32_t kSlotFields = 10;
// A count larger than the table is never written: such a block is damaged.
constexpr int32_t kSlotLimit = kVirtualKeySlots;

}  // namespace

void IO_SaveVirtualKeys(IBuffer* buffer) {
    SaveWriter out(buffer);
    out.S32(kBlockMarker);
    out.S32(0);
}

bool IO_LoadVirtualKeys(IBuffer* buffer) {
    SaveReader in(buffer);
    if (in.S32() != kBlockMarker || !in.Ok()) return false;
    const int32_t count = in.S32();
    if (!in.Ok()) return false;
    if (count <= 0) return true;
    if (count > kSlotLimit) return false;
    for (int32_t slot = 0; slot < count && in.Ok(); ++slot) {
        in.S16();
        in.S16();
        for (int32_t f = 0; f < kSlotFields; ++f) in.S32();
    }
    return in.Ok();
}
