// Binary buffers. Offsets and sizes come from scripts: each is brought into
// range (or refused) before any byte is touched, sizes stay below 2 GiB, and
// long wrapping runs are cut to the bytes that survive them.
#include "data/Buffer.h"

#include "base/Base64.h"
#include "base/Convert.h"
#include "base/LoadSave.h"
#include "base/MD5.h"
#include "base/MemoryManager.h"
#include "base/SHA1.h"
#include "data/Data_State.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

// A value encoded for storage: up to 8 bytes inline, or a text.
struct Encoded {
    // Eight bytes hold the widest number, a 64-bit float.
    uint8_t inlineBytes[8];
    // Points either at inlineBytes of this same struct or at the text of the value. A copied
    // Encoded would still point into the original, and a string one is usable only while its value
    // lives.
    const uint8_t* bytes;
    // For a text this counts the closing zero as well.
    int64_t length;
};

bool Encode(int32_t type, const CValue* value, Encoded* out) {
    // A value that is not a real is stored as 0 by the numeric types rather than refused. False
    // comes back only for a type that cannot be stored, and then length is not set, so callers
    // must stop there.
    const double r = value->Kind() == VALUE_REAL ? value->real : 0.0;
    uint8_t* b = out->inlineBytes;
    out->bytes = b;
    switch (type) {
        case BUFFER_U8:
        case BUFFER_S8:
            // Signed and unsigned share the code because only the low byte is kept: 300 is stored
            // as 44, and -1 as 255.
            b[0] = static_cast<uint8_t>(Convert_RealToInt32(r));
            out->length = 1;
            return true;
        case BUFFER_U16:
        case BUFFER_S16: {
            const auto v = static_cast<uint16_t>(Convert_RealToInt32(r));
            // memcpy stores the bytes in the machine's own order and puts no alignment demand on
            // the target.
            memcpy(b, &v, 2);
            out->length = 2;
            return true;
        }
        case BUFFER_U32: {
            // Goes through 64 bits because the upper half of the unsigned range, 3000000000 for
            // instance, does not fit an int32_t.
            const auto v = static_cast<uint32_t>(Convert_RealToInt64(r));
            memcpy(b, &v, 4);
            out->length = 4;
            return true;
        }
        case BUFFER_S32: {
            const int32_t v = Convert_RealToInt32(r);
            memcpy(b, &v, 4);
            out->length = 4;
            return true;
        }
        case BUFFER_F32: {
            const float v = Convert_RealToFloat(r);
            memcpy(b, &v, 4);
            out->length = 4;
            return true;
        }
        case BUFFER_F64:
            memcpy(b, &r, 8);
            out->length = 8;
            return true;
        case BUFFER_BOOL:
            // The limit is above one half, not non-zero: 0.5 is stored as 0 and 0.6 as 1.
            b[0] = r > 0.5 ? 1 : 0;
            out->length = 1;
            return true;
        case BUFFER_STRING: {
            // A real has no text to store: it goes as the empty text.
            const char* text = value->Kind() == VALUE_STRING && value->text ? value->text : "";
            // The text is borrowed, not copied.
            out->bytes = reinterpret_cast<const uint8_t*>(text);
            // The closing zero is stored too, so "abc" takes 4 bytes; Read needs it to find where
            // the text ends.
            out->length = static_cast<int64_t>(strlen(text)) + 1;
            return true;
        }
        default:
            return false;  // 16-bit floats and unknown types
    }
}

// Types 1 to 10 other than 7.
bool Decode(int32_t type, const uint8_t* b, double* out) {
    // The caller has to supply as many bytes as IBuffer_SizeOf names for the type. Strings and
    // unknown types return false and leave out untouched.
    switch (type) {
        case BUFFER_U8: *out = b[0]; return true;
        // The cast restores the sign: a stored 255 reads as -1.
        case BUFFER_S8: *out = static_cast<int8_t>(b[0]); return true;
        case BUFFER_U16: { uint16_t v; memcpy(&v, b, 2); *out = v; return true; }
        case BUFFER_S16: { int16_t v; memcpy(&v, b, 2); *out = v; return true; }
        case BUFFER_U32: { uint32_t v; memcpy(&v, b, 4); *out = v; return true; }
        case BUFFER_S32: { int32_t v; memcpy(&v, b, 4); *out = v; return true; }
        case BUFFER_F32: { float v; memcpy(&v, b, 4); *out = v; return true; }
        case BUFFER_F64: memcpy(out, b, 8); return true;
        // The stored byte comes back as it is, so a 7 placed there by another type reads as 7, not
        // 1.
        case BUFFER_BOOL: *out = b[0]; return true;
        default: return false;
    }
}

// The % of C++ keeps the sign of x, so -3 % 10 is -3; adding m makes it 7, a usable index. m must
// be positive, which callers ensure by dealing with empty data first.
int64_t Mod(int64_t x, int64_t m) {
    const int64_t r = x % m;
    return r < 0 ? r + m : r;
}

// Takes 64-bit values so that sums of two script-given int32_t numbers can be clamped without
// overflowing first.
int64_t Clamp(int64_t x, int64_t lo, int64_t hi) { return x < lo ? lo : (x > hi ? hi : x); }

// Gives a result value text it can take over: the digests build their hex in a local array that
// ends with the call.
char* NewText(const char* text) {
    const size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC(n, false));
    memcpy(copy, text, n);
    return copy;
}

// Compares the prefix without regard to case; Load uses it to refuse such names.
bool IsWebAddress(const char* name) {
    return strncasecmp(name, "http://", 7) == 0 || strncasecmp(name, "https://", 8) == 0;
}

DataBufferSlots& State() { return Data_State.buffers; }

}  // namespace

int32_t IBuffer_SizeOf(int32_t type) {
    // Indexed by type. A 0 means no fixed size, and Peek treats it as a refusal; entry 0 is only
    // there to make the index match.
    static const int32_t kSizes[] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0};
    return (type >= 1 && type <= 11) ? kSizes[type] : 0;
}

int32_t Buffer_AlignmentFor(int32_t requested) {
    // Rounds up to a power of two, capped at 1024: 5 gives 8, 0 or a negative gives 1, 5000 gives
    // 1024. The masks built from alignment - 1 are only right for powers of two.
    int32_t a = 1;
    while (a < requested && a < 1024) a <<= 1;
    return a;
}

// ---- Buffer_Standard: life and layout ----------------------------------------------

Buffer_Standard::Buffer_Standard() { Allocate(0); }

Buffer_Standard::Buffer_Standard(int32_t size, int32_t kind, int32_t requestedAlignment) {
    m_kind = kind;
    // Has to be set before Allocate, which uses it for both the block size and the start of the
    // data.
    m_alignment = Buffer_AlignmentFor(requestedAlignment);
    Allocate(static_cast<int32_t>(Clamp(size, 0, kBufferMaxSize)));
}

// Wraps a block made elsewhere as a fixed buffer. The data starts at the block's first byte, with
// no alignment shift, and a null block or a negative size gives an empty buffer. Only with owned
// set does the destructor free the block.
Buffer_Standard::Buffer_Standard(uint8_t* block, int32_t size, bool owned) {
    m_kind = BUFFER_FIXED;
    m_allocation = block;
    m_allocationSize = static_cast<uint32_t>(size < 0 ? 0 : size);
    m_data = block;
    m_size = block && size > 0 ? size : 0;
    m_owned = owned;
}

Buffer_Standard::~Buffer_Standard() {
    // Frees the allocation and not m_data, which may start some bytes further in.
    if (m_owned) MEM_FREE(m_allocation);
    CValue::Free(&m_scratch);
}

// A new zero-filled owned block; the old one is left to the caller.
void Buffer_Standard::Allocate(int32_t size) {
    // The extra alignment bytes leave room to move the start forward and still have size bytes
    // behind it.
    m_allocationSize = static_cast<uint32_t>(size) + static_cast<uint32_t>(m_alignment);
    m_allocation = static_cast<uint8_t*>(MEM_ALLOC(m_allocationSize, true));
    const auto address = reinterpret_cast<uintptr_t>(m_allocation);
    const auto mask = static_cast<uintptr_t>(m_alignment - 1);
    // Moves the data to the next multiple of the alignment: with 16 and a block at 0x1008 the
    // shift is 8, giving 0x1010.
    m_data = m_allocation + (((address + mask) & ~mask) - address);
    m_size = size;
    m_owned = true;
}

// Moves the contents to a new block, so any pointer into the old data is invalid afterwards. Added
// bytes are zero, and a size out of range returns false with nothing changed.
bool Buffer_Standard::Resize(int32_t newSize) {
    if (newSize < 0 || newSize > kBufferMaxSize) return false;
    uint8_t* oldAllocation = m_allocation;
    const uint8_t* oldData = m_data;
    const int32_t keep = m_size < newSize ? m_size : newSize;
    const bool ownedOld = m_owned;
    // Overwrites the members, which is why the old pointers, the byte count and the ownership were
    // saved above. The old block must stay alive until the copy is done.
    Allocate(newSize);
    if (keep > 0) memcpy(m_data, oldData, static_cast<size_t>(keep));
    // A block the buffer was given stays with whoever gave it.
    if (ownedOld) MEM_FREE(oldAllocation);
    // A position that no longer lies inside the data starts over at the beginning.
    if (m_position >= newSize) {
        m_position = 0;
        m_phase = 0;
    }
    return true;
}

// Doubling from the current size, straight to the need from size 0, and
// never past the limit.
int64_t Buffer_Standard::GrowTarget(int64_t needed) const {
    int64_t size = m_size;
    // Doubling 0 would loop forever. Otherwise a size of 10 with a need of 25 goes 20, then 40.
    // Write refuses needs above the limit before asking, so the capped answer still covers them.
    if (size <= 0) return needed;
    while (size < needed) size *= 2;
    return size > kBufferMaxSize ? kBufferMaxSize : size;
}

void Buffer_Standard::AlignPosition() {
    const int64_t a = m_alignment;
    // m_phase records how far earlier wraps have shifted the alignment grid. With alignment 4,
    // position 5 moves to 8 at phase 0, but to 6 at phase 2, since 6 + 2 is a multiple of 4.
    m_position = static_cast<int32_t>(((int64_t{m_position} + m_phase + a - 1) & ~(a - 1)) - m_phase);
    // Other kinds may be left at or past the end here; Read and Write test for that right after
    // the call.
    if (!IsWrap() || m_size <= 0) return;
    while (m_position >= m_size) {
        // Size 10, alignment 4: position 9 aligns to 12, wraps to 2 and the phase becomes 2, so
        // position plus phase is still a multiple of 4.
        m_phase = static_cast<int32_t>((int64_t{m_phase} + m_size) % a);
        m_position -= m_size;
    }
}

// Advances one byte and updates the phase at the seam just as AlignPosition does, so alignment
// counts on as if the stream had no end.
void Buffer_Standard::StepWrapped() {
    if (++m_position >= m_size) {
        m_position = 0;
        m_phase = static_cast<int32_t>((int64_t{m_phase} + m_size) % m_alignment);
    }
}

// ---- typed access ----------------------------------------------------------------------

int32_t Buffer_Standard::Write(int32_t type, const CValue* value) {
    // Answers 0 when stored, -1 for a type that cannot be encoded and -2 when there is no room.
    // Alignment comes first, so even a refused write may have moved the position.
    AlignPosition();
    // This also turns away an empty wrap buffer, which has no byte for the loop below to write.
    if (m_position >= m_size && m_kind != BUFFER_GROW) return -2;
    Encoded e;
    if (!Encode(type, value, &e)) return -1;
    const int64_t end = int64_t{m_position} + e.length;
    if (end > m_size) {
        if (m_kind == BUFFER_GROW) {
            // Tested before growing, because GrowTarget caps its answer and a capped block would
            // be too small for this value.
            if (end > kBufferMaxSize) return -2;
            Resize(static_cast<int32_t>(GrowTarget(end)));
        } else if (!IsWrap()) {
            // A fixed buffer takes the whole value or none of it.
            return -2;
        }
    }
    if (IsWrap()) {
        // Goes byte by byte so that a value can cross the seam: its first bytes end the data and
        // the rest start it again.
        for (int64_t i = 0; i < e.length; ++i) {
            m_data[m_position] = e.bytes[i];
            StepWrapped();
        }
    } else {
        memcpy(m_data + m_position, e.bytes, static_cast<size_t>(e.length));
        m_position = static_cast<int32_t>(end);
    }
    // Single bytes grow a full grow buffer at once.
    if (m_kind == BUFFER_GROW && (type == BUFFER_U8 || type == BUFFER_S8) && m_position >= m_size)
        Resize(static_cast<int32_t>(GrowTarget(int64_t{m_size} + 1)));
    return 0;
}

int32_t Buffer_Standard::Read(int32_t type, CValue* result) {
    AlignPosition();
    // The result is a valid real from here on, whichever way the call ends. When the data runs
    // out, -3 is both returned and left in the result.
    CValue::SetReal(result, 0.0);
    if (m_position >= m_size) {
        result->real = -3.0;
        return -3;
    }
    // Texts stop at the end of the data even in a wrap buffer, unlike numbers, which run across
    // the seam.
    if (type == BUFFER_STRING) {
        // Up to the next zero, or the end of the data: never across it.
        const uint8_t* start = m_data + m_position;
        const size_t left = static_cast<size_t>(m_size - m_position);
        const auto* zero = static_cast<const uint8_t*>(memchr(start, 0, left));
        const size_t length = zero ? static_cast<size_t>(zero - start) : left;
        auto* text = static_cast<char*>(MEM_ALLOC(length + 1, false));
        memcpy(text, start, length);
        text[length] = '\0';
        CValue::TakeText(result, text);
        // Steps over the closing zero as well: "abc" read at 0 leaves the position at 4.
        m_position += static_cast<int32_t>(length) + 1;
        return 0;
    }
    // An unknown type has size 0: nothing is read, and Decode then turns the call into -1.
    const int32_t n = IBuffer_SizeOf(type);
    if (int64_t{m_position} + n > m_size && !IsWrap()) {
        result->real = -3.0;
        return -3;
    }
    uint8_t bytes[8];
    if (IsWrap()) {
        for (int32_t i = 0; i < n; ++i) {
            bytes[i] = m_data[m_position];
            StepWrapped();
        }
    } else {
        memcpy(bytes, m_data + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    return Decode(type, bytes, &result->real) ? 0 : -1;
}

// Reads at an absolute offset without alignment and without moving the position. A refused call
// leaves 0 in the result and gives no other sign.
void Buffer_Standard::Peek(int32_t offset, int32_t type, CValue* result) {
    CValue::SetReal(result, 0.0);
    const int32_t n = IBuffer_SizeOf(type);
    // The 16-bit float is named here because it has a size, so n == 0 does not catch it, yet
    // Decode cannot read it.
    if (offset < 0 || n == 0 || type == BUFFER_F16 || m_size <= 0) return;
    uint8_t bytes[8];
    if (IsWrap()) {
        // With 10 bytes, offset 12 reads from 2. The offset is known not to be negative, so a
        // plain % is enough.
        int64_t at = offset % m_size;
        for (int32_t i = 0; i < n; ++i, at = (at + 1) % m_size) bytes[i] = m_data[at];
    } else {
        if (int64_t{offset} + n > m_size) return;
        memcpy(bytes, m_data + offset, static_cast<size_t>(n));
    }
    Decode(type, bytes, &result->real);
}

// The counterpart of Peek, also for texts. It does not grow a buffer: outside wrap buffers a value
// that would pass the end is dropped whole.
void Buffer_Standard::Poke(int32_t offset, int32_t type, const CValue* value) {
    Encoded e;
    if (offset < 0 || m_size <= 0 || !Encode(type, value, &e)) return;
    if (IsWrap()) {
        int64_t at = offset % m_size;
        for (int64_t i = 0; i < e.length; ++i, at = (at + 1) % m_size) m_data[at] = e.bytes[i];
    } else if (int64_t{offset} + e.length <= m_size) {
        memcpy(m_data + offset, e.bytes, static_cast<size_t>(e.length));
    }
}

// Base 0 counts from the start, 1 from the current position, 2 back from the last byte. Another
// base changes nothing, and the position is returned in every case.
int32_t Buffer_Standard::Seek(int32_t base, int32_t offset) {
    const int64_t size = m_size;
    switch (base) {
        case 0:
            // The last reachable position is the last byte, not the end of the data; an empty
            // buffer gives 0.
            m_position = static_cast<int32_t>(Clamp(offset, 0, size - 1 < 0 ? 0 : size - 1));
            m_phase = 0;
            break;
        case 1: {
            int64_t p = int64_t{m_position} + offset;
            if (IsWrap() && size > 0) {
                // The phase moves by the size modulo the alignment per wrap.
                const int64_t a = m_alignment;
                const int64_t step = size % a;
                // Counts the seams crossed, rounding up for negative positions: with 10 bytes, -3
                // and -10 cross one, -11 crosses two.
                const int64_t wraps = p < 0 ? (-p + size - 1) / size : p / size;
                const int64_t shift = (wraps % a) * step % a;
                // Backward wraps take the shift off again. Size 10, alignment 4, p = -3: one wrap
                // shifts by 2, the phase goes from 0 to 2 and the position becomes 7.
                m_phase = static_cast<int32_t>(Mod(p < 0 ? m_phase - shift : m_phase + shift, a));
                p = Mod(p, size);
            } else {
                p = Clamp(p, 0, size - 1 < 0 ? 0 : size - 1);
            }
            m_position = static_cast<int32_t>(p);
            break;
        }
        case 2: {
            // Offset 0 is the last byte and 3 is three bytes before it; a negative offset counts
            // as 0.
            int64_t back = offset < 0 ? 0 : offset;
            if (back >= size - 1) back = size - 2;
            m_position = static_cast<int32_t>(size - 1 - back);
            m_phase = 0;
            break;
        }
        default:
            break;
    }
    return m_position;
}

// ---- bulk operations --------------------------------------------------------------------

namespace {

// Save and base64 ranges: never wrapped, cut to the data.
void PlainRange(int32_t dataSize, int32_t offset, int32_t size, int64_t* start, int64_t* length) {
    *start = Clamp(offset, 0, dataSize > 0 ? dataSize - 1 : 0);
    // A negative size asks for all the data and is then cut by the offset: 10 bytes from offset 4
    // leave 6.
    int64_t n = size < 0 ? dataSize : size;
    if (*start + n > dataSize) n = dataSize - *start;
    *length = n < 0 ? 0 : n;
}

}  // namespace

// The common way in for Load, Base64Decode and Copy. It settles the source range, then the
// destination range, then copies. False means only that the growth would pass the size limit;
// having nothing to copy counts as success.
bool Buffer_Standard::PutBytes(const uint8_t* source, int64_t sourceLength, bool sourceWraps, int32_t sourceOffset,
                               int32_t count, int32_t destOffset) {
    if (sourceLength < 0) sourceLength = 0;
    int64_t a = sourceOffset;
    int64_t n = count < 0 ? sourceLength : count;
    int64_t c = destOffset;
    if (sourceWraps) {
        // An empty source has to leave here, since the modulo below would divide by zero.
        if (sourceLength == 0) return true;
        a = Mod(a, sourceLength);
    } else {
        a = Clamp(a, 0, sourceLength > 0 ? sourceLength - 1 : 0);
        if (a + n > sourceLength) n = sourceLength - a;
    }
    if (n <= 0) return true;
    bool destWraps = false;
    // An empty buffer of any kind is sized by what is put in, which also keeps the wrap branch
    // from taking a modulo by 0.
    if (m_kind == BUFFER_GROW || m_size == 0) {
        if (c < 0) c = 0;
        if (c + n > kBufferMaxSize) return false;
        // This may replace the block, so source must not point into this buffer's own data; Copy
        // takes a snapshot for that reason.
        if (c + n > m_size) Resize(static_cast<int32_t>(c + n));
    } else if (IsWrap()) {
        destWraps = true;
        c = Mod(c, m_size);
        if (n > m_size) {
            // Only the last m_size bytes of a longer run survive.
            const int64_t skip = n - m_size;
            a = sourceWraps ? (a + skip) % sourceLength : a + skip;
            // For 10 bytes and a run of 25 from 3, the first 15 are skipped and writing starts at
            // 18 % 10 = 8, where the 16th byte would have landed.
            c = (c + skip) % m_size;
            n = m_size;
        }
    } else {
        // A fixed buffer takes what fits and drops the rest, unlike Write, which refuses.
        c = Clamp(c, 0, m_size - 1);
        if (n > m_size - c) n = m_size - c;
    }
    while (n > 0) {
        int64_t chunk = n;
        // Each round stops at the nearer seam. Source and destination of 10 bytes, from 8 to 5, 6
        // bytes: chunks of 2, 3 and 1.
        if (sourceWraps && chunk > sourceLength - a) chunk = sourceLength - a;
        if (destWraps && chunk > m_size - c) chunk = m_size - c;
        memmove(m_data + c, source + a, static_cast<size_t>(chunk));
        n -= chunk;
        a += chunk;
        c += chunk;
        if (sourceWraps && a == sourceLength) a = 0;
        if (destWraps && c == m_size) c = 0;
    }
    return true;
}

// Works from the given range alone; the read and write position plays no part and stays put.
bool Buffer_Standard::Save(const char* name, int32_t offset, int32_t size) {
    if (!name) return false;
    int64_t start, length;
    PlainRange(m_size, offset, size, &start, &length);
    return LoadSave_WriteToSaveArea(name, m_data + start, static_cast<uint32_t>(length));
}

bool Buffer_Standard::Load(const char* name, int32_t sourceOffset, int32_t size, int32_t destOffset) {
    if (!name || IsWebAddress(name)) return false;
    uint32_t length = 0;
    // A file in the save area hides one of the same name in the game folder.
    void* file = LoadSave_ExistsInSaveArea(name) ? LoadSave_ReadFromSaveArea(name, &length)
                                                 : LoadSave_ReadFromGameFolder(name, &length);
    if (!file) return false;
    // The length is tested first, so an oversized file is not put in at all; the file block is
    // freed either way.
    const bool ok = length <= static_cast<uint32_t>(kBufferMaxSize) &&
                    PutBytes(static_cast<const uint8_t*>(file), length, false, sourceOffset, size, destOffset);
    MEM_FREE(file);
    return ok;
}

void Buffer_Standard::Base64Encode(CValue* result, int32_t offset, int32_t size) {
    int64_t start, length;
    PlainRange(m_size, offset, size, &start, &length);
    auto* text = static_cast<char*>(MEM_ALLOC(Base64_EncodedSize(static_cast<size_t>(length)), false));
    Base64_Encode(m_data + start, static_cast<size_t>(length), text);
    // The result takes the text over, so it is not freed here.
    CValue::TakeText(result, text);
}

bool Buffer_Standard::Base64Decode(const char* text, int32_t destOffset, int32_t size) {
    if (!text) return false;
    // The whole capacity goes in: decoded bytes, then zeros.
    const int64_t capacity = static_cast<int64_t>(strlen(text)) * 3 / 4 + 4;
    if (capacity > kBufferMaxSize) return false;
    // Zeroed on allocation, because the part past the decoded bytes is copied into the buffer as
    // well.
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(capacity), true));
    Base64_Decode(text, capacity, bytes, false);
    const bool ok = PutBytes(bytes, capacity, false, 0, size, destOffset);
    MEM_FREE(bytes);
    return ok;
}

namespace {

// Calls feed(bytes, length) over the digest range: wrap buffers run on from
// the start, others are cut to the data. False for an empty buffer.
template <typename Feed>
bool DigestRange(const IBuffer* b, int32_t offset, int32_t size, Feed feed) {
    const int64_t dataSize = b->GetSize();
    if (dataSize <= 0) return false;
    int64_t start, length;
    if (b->GetKind() == BUFFER_WRAP) {
        // A negative offset counts back from the end: -3 in 10 bytes starts at 7.
        start = Mod(offset, dataSize);
        length = size < 0 ? dataSize : size;
    } else {
        PlainRange(b->GetSize(), offset, size, &start, &length);
    }
    while (length > 0) {
        // A wrap range may be longer than the data: 10 bytes, offset 7, size 25 is fed as 3, 10,
        // 10 and 2. A plain range was already cut, so it goes through in one chunk.
        const int64_t chunk = length < dataSize - start ? length : dataSize - start;
        feed(b->GetData() + start, static_cast<size_t>(chunk));
        length -= chunk;
        start = 0;
    }
    return true;
}

}  // namespace

void Buffer_Standard::MD5(CValue* result, int32_t offset, int32_t size) {
    MD5Context ctx;
    // An empty buffer returns here and leaves the result as the caller set it, rather than giving
    // the digest of no bytes.
    if (!DigestRange(this, offset, size, [&](const uint8_t* p, size_t n) { MD5_Update(&ctx, p, n); })) return;
    MD5_Final(&ctx);
    // 32 hex digits and the closing zero.
    char hex[33];
    MD5_ToHex(&ctx, hex);
    CValue::TakeText(result, NewText(hex));
}

void Buffer_Standard::SHA1(CValue* result, int32_t offset, int32_t size) {
    SHA1Context ctx;
    if (!DigestRange(this, offset, size, [&](const uint8_t* p, size_t n) { SHA1_Input(&ctx, p, n); })) return;
    // Without a finished digest the result also stays as it was.
    if (!SHA1_Result(&ctx)) return;
    char hex[41];
    SHA1_ToHex(&ctx, hex);
    CValue::TakeText(result, NewText(hex));
}

void Buffer_Standard::Copy(int32_t sourceOffset, int32_t size, IBuffer* dest, int32_t destOffset) {
    auto* target = dynamic_cast<Buffer_Standard*>(dest);
    // The cast gives null both for a null destination and for a buffer of another class; either
    // way nothing is copied.
    if (!target) return;
    if (target != this) {
        target->PutBytes(m_data, m_size, IsWrap(), sourceOffset, size, destOffset);
        return;
    }
    // Onto itself: the source bytes must outlive a growth of the block.
    auto* snapshot = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(m_size) + 1, false));
    if (m_size > 0) memcpy(snapshot, m_data, static_cast<size_t>(m_size));
    PutBytes(snapshot, m_size, IsWrap(), sourceOffset, size, destOffset);
    MEM_FREE(snapshot);
}

void Buffer_Standard::Fill(int32_t offset, int32_t size, int32_t type, const CValue* value, int32_t /*stride*/,
                           bool zeroPadding) {
    Encoded e;
    // Filling does not grow a buffer or move the position, and the alignment alone sets the
    // spacing of the values, as the stride is ignored.
    if (m_size <= 0 || !Encode(type, value, &e)) return;
    const int64_t dataSize = m_size;
    const int64_t a = m_alignment;
    int64_t count = size < 0 ? dataSize : size;
    int64_t p;
    if (IsWrap()) {
        // Only the start is folded into the data; p may run past the size later, and the writes
        // take it modulo the size.
        p = Mod(offset, dataSize);
    } else {
        if (offset < 0 || offset >= dataSize) return;
        p = offset;
        if (p + count > dataSize) count = dataSize - p;
    }
    const int64_t end = p + count;
    auto roundUp = [a](int64_t x) { return (x + a - 1) & ~(a - 1); };
    // Moves p up to target but not past the end of the run. The skipped bytes are cleared only
    // with zeroPadding and otherwise keep their contents.
    auto zeroTo = [&](int64_t target) {
        if (target > end) target = end;
        if (zeroPadding)
            for (int64_t q = p; q < target; ++q) m_data[q % dataSize] = 0;
        if (target > p) p = target;
    };
    zeroTo(roundUp(p));
    // The distance between two value starts: a one-byte value at alignment 4 steps by 4.
    const int64_t stepSize = roundUp(e.length);
    if (IsWrap() && zeroPadding && end - p > dataSize + stepSize) {
        // Values sit every stepSize bytes and the padding fills the rest, so
        // the last dataSize bytes of the run decide every byte: skip the
        // rounds before them.
        const int64_t rounds = (end - dataSize - stepSize - p) / stepSize;
        if (rounds > 0) p += rounds * stepSize;
    }
    // Stops when less than one whole value fits before the end.
    while (p + e.length <= end) {
        // The modulo matters only for wrap buffers, since other runs were cut to end inside the
        // data. Bytes too few for another value stay as they are: 10 bytes filled with 64-bit
        // floats keep their last two.
        for (int64_t i = 0; i < e.length; ++i) m_data[(p + i) % dataSize] = e.bytes[i];
        p += e.length;
        zeroTo(roundUp(p));
    }
}

// ---- Buffer_Fast -----------------------------------------------------------------------

int32_t Buffer_Fast::Write(int32_t type, const CValue* value) {
    // This class handles single unsigned bytes only and answers -4 for other types. There is no
    // alignment, growth or wrapping: at the end the call gives -2.
    if (type != BUFFER_U8) return -4;
    if (m_position < 0 || m_position >= m_size) return -2;
    const double r = value->Kind() == VALUE_REAL ? value->real : 0.0;
    m_data[m_position++] = static_cast<uint8_t>(Convert_RealToInt32(r));
    return 0;
}

int32_t Buffer_Fast::Read(int32_t type, CValue* result) {
    CValue::SetReal(result, 0.0);
    if (type != BUFFER_U8) return -4;
    // Running out gives -2 with a result of 0, where Buffer_Standard::Read gives -3 in both.
    if (m_position < 0 || m_position >= m_size) return -2;
    result->real = m_data[m_position++];
    return 0;
}

void Buffer_Fast::Peek(int32_t offset, int32_t type, CValue* result) {
    CValue::SetReal(result, 0.0);
    // Another type or an offset outside the data reads as 0.
    if (type == BUFFER_U8 && offset >= 0 && offset < m_size) result->real = m_data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t type, const CValue* value) {
    // Refusals are silent, as in Peek.
    if (type != BUFFER_U8 || offset < 0 || offset >= m_size) return;
    const double r = value->Kind() == VALUE_REAL ? value->real : 0.0;
    m_data[offset] = static_cast<uint8_t>(Convert_RealToInt32(r));
}

// ---- the slot table ---------------------------------------------------------------------

Buffer_Standard* Buffer_NewStandard() { return new (MEM_ALLOC(sizeof(Buffer_Standard), true)) Buffer_Standard(); }

IBuffer* Buffer_New(int32_t size, int32_t kind, int32_t requestedAlignment) {
    // The fast kind has its own class; the others share Buffer_Standard, which tells them apart by
    // m_kind.
    if (kind == BUFFER_FAST)
        return new (MEM_ALLOC(sizeof(Buffer_Fast), true)) Buffer_Fast(size, requestedAlignment);
    return new (MEM_ALLOC(sizeof(Buffer_Standard), true)) Buffer_Standard(size, kind, requestedAlignment);
}

void Buffer_Destroy(IBuffer* buffer) {
    if (!buffer) return;
    // The objects are built with placement new in MEM_ALLOC memory, so the destructor is called by
    // hand and the block goes back through MEM_FREE; delete would not match.
    buffer->~IBuffer();
    MEM_FREE(buffer);
}

// Finds the lowest empty slot but does not reserve it: a second call before the slot is filled
// gives the same number.
int32_t Buffer_SlotAlloc() {
    DataBufferSlots& s = State();
    for (int32_t i = 0; i < s.count; ++i)
        if (!s.slots[i]) return i;
    const int32_t first = s.count;
    // 32 slots at first, then doubled; the answer is the first of the new ones, 32 when 32 were
    // full.
    const int32_t grown = s.count ? s.count * 2 : 32;
    s.slots = static_cast<IBuffer**>(MEM_REALLOC(s.slots, sizeof(IBuffer*) * static_cast<size_t>(grown)));
    s.count = grown;
    return first;
}

int32_t Buffer_Store(IBuffer* buffer) {
    const int32_t slot = Buffer_SlotAlloc();
    // State().slots is read after the allocation, since growing the table may have moved it.
    State().slots[slot] = buffer;
    return slot;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t requestedAlignment) {
    // Refused here, although the constructor would clamp: a script asking for a bad size gets -1
    // and no slot.
    if (size < 0 || size > kBufferMaxSize) return -1;
    return Buffer_Store(Buffer_New(size, kind, requestedAlignment));
}

int32_t Buffer_CreateFromData(uint8_t* block, int32_t size, bool owned) {
    // A null block is accepted only with size 0. On -1 the block stays with the caller; with owned
    // set it later goes to MEM_FREE, so it must come from that allocator.
    if (size < 0 || (!block && size > 0)) return -1;
    return Buffer_Store(new (MEM_ALLOC(sizeof(Buffer_Standard), true)) Buffer_Standard(block, size, owned));
}

// Null stands for both a number outside the table and an empty slot, so callers need one test.
IBuffer* Buffer_Get(int32_t slot) { return (slot >= 0 && slot < State().count) ? State().slots[slot] : nullptr; }

void Buffer_Delete(int32_t slot) {
    if (slot < 0 || slot >= State().count) return;
    Buffer_Destroy(State().slots[slot]);
    // Marks the slot as empty, so a second delete does nothing and Buffer_SlotAlloc can hand out
    // the number again. An old number kept by a script may then name a newer buffer.
    State().slots[slot] = nullptr;
}

void Buffer_FreeAll() {
    DataBufferSlots& s = State();
    for (int32_t i = 0; i < s.count; ++i) Buffer_Destroy(s.slots[i]);
    MEM_FREE(s.slots);
    // Back to an empty table, so the next Buffer_Store starts a new one instead of using the freed
    // array.
    s = DataBufferSlots{};
}
