// Access to the built-in image table and the hook that turns an entry into a
// texture once the graphics layer is up.
#include "base/EmbeddedImage.h"

#include "base/Base_State.h"

#include <cstddef>

namespace {

EmbeddedImageState& State() { return Base_State.embeddedImage; }

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Entries are 8 bytes each after the 4-byte count, so entry 2 starts at byte 20. The negative test
// must come before the unsigned cast.
const uint8_t* Entry(int32_t index) {
    const EmbeddedImageState& s = State();
    if (!s.table || index < 0 || static_cast<uint32_t>(index) >= s.count) return nullptr;
    return s.table + 4 + static_cast<size_t>(index) * 8;
}

}  // namespace

bool EmbeddedImage_SetTable(const void* table, uint32_t length) {
    State() = EmbeddedImageState{};
    if (!table || length < 4) return false;
    const auto* bytes = static_cast<const uint8_t*>(table);
    const uint64_t count = Le32(bytes);
    // Done in 64 bits, because a huge count times 8 would wrap in 32 bits and pass the check.
    if (4 + count * 8 > length) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + 4 + i * 8;
        // The size is at e and the offset at e + 4; their 64-bit sum cannot wrap either.
        if (uint64_t{Le32(e + 4)} + Le32(e) > length) return false;
    }
    // Only the pointer is kept, so the caller's memory must stay in place while the table is in
    // use.
    State().table = bytes;
    State().count = static_cast<uint32_t>(count);
    return true;
}

const uint8_t* EmbeddedImage_GetData(int32_t index) {
    const uint8_t* e = Entry(index);
    return e ? State().table + Le32(e + 4) : nullptr;
}

uint32_t EmbeddedImage_GetSize(int32_t index) {
    const uint8_t* e = Entry(index);
    return e ? Le32(e) : 0;
}

int32_t EmbeddedImage_CreateTexture(int32_t index) {
    const uint8_t* data = EmbeddedImage_GetData(index);
    // A bad index or an unset table ends here, before the hook is called.
    if (!data) return -1;
    return Base_State.hooks.imageTexture(data, EmbeddedImage_GetSize(index));
}
