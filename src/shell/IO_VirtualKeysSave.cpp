// The virtual-key block of saved games. Until the key table exists there are
// no keys to write, so the block is written empty; a block with keys (from a
// build that had them) is read through and checked whole, then dropped.
// Fields go through the buffer's typed reads and writes, failing for good at
// the first one missing, as every section of a saved game does.
#include "shell/IO_VirtualKeys.h"

#include "base/Convert.h"
#include "script/IBuffer.h"

namespace {

constexpr int32_t kBlockMarker = 851;
constexpr int32_t kSlotFields = 10;
// A count larger than the table is never written: such a block is damaged.
constexpr int32_t kSlotLimit = kVirtualKeySlots;

void Put(IBuffer* buffer, int32_t type, int32_t v) {
    CValue value = {};
    value.real = v;
    buffer->Write(type, &value);
}

class FieldReader {
public:
    explicit FieldReader(IBuffer* buffer) : m_buffer(buffer) {}
    int32_t Get(int32_t type) {
        if (!m_ok) return 0;
        CValue value = {};
        if (m_buffer->Read(type, &value) != 0) m_ok = false;
        const double r = m_ok && value.Kind() == VALUE_REAL ? value.real : 0.0;
        CValue::Free(&value);
        return Convert_RealToInt32(r);
    }
    bool Ok() const { return m_ok; }

private:
    IBuffer* m_buffer;
    bool m_ok = true;
};

}  // namespace

void IO_SaveVirtualKeys(IBuffer* buffer) {
    Put(buffer, BUFFER_S32, kBlockMarker);
    Put(buffer, BUFFER_S32, 0);
}

bool IO_LoadVirtualKeys(IBuffer* buffer) {
    FieldReader in(buffer);
    if (in.Get(BUFFER_S32) != kBlockMarker || !in.Ok()) return false;
    const int32_t count = in.Get(BUFFER_S32);
    if (!in.Ok()) return false;
    if (count <= 0) return true;
    if (count > kSlotLimit) return false;
    for (int32_t slot = 0; slot < count && in.Ok(); ++slot) {
        in.Get(BUFFER_S16);
        in.Get(BUFFER_S16);
        for (int32_t f = 0; f < kSlotFields; ++f) in.Get(BUFFER_S32);
    }
    return in.Ok();
}
