// The tracked heap. Blocks come from the C library's malloc with a 16-byte
// header in front. A registry (a set of live payload pointers) decides
// whether a pointer is ours before its header is read. Freed blocks sit in
// a small quarantine before they go back to the C library (small ones to
// pools of their size class, for reuse), so that a second release of the
// same block is recognised for certain: while the memory is held back
// nobody else can be handed that address.
// Depends on: the message box (out-of-memory report), DebugConsole, the
// host's heap setting.
#include "base/MemoryManager.h"

#include "base/Console.h"
#include "base/MessageBox.h"
#include "host/os/HostOs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

// g++ names the sanitizer with a macro; clang (the fuzz targets' compiler)
// only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ASAN 1
#endif
#endif

#if defined(QM_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define QM_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
// The tracked heap accounts its own blocks (the totals and block count that
// tests compare). A registry of pointers also kept every live block in
// LeakSanitizer's sight; the bitmap does not, so blocks are exempted as
// they are made, as they always were in effect. What stays exempt for a
// reason: a script run that aborts on an error leaves the values of its
// half-done expression on the untyped operand stack, which the unwinding
// cannot tell from numbers; such a run ends the game or is a debugger
// evaluation.
#define QM_LEAK_EXEMPT(h) __lsan_ignore_object(h)
#else
#define QM_POISON(p, n) ((void)(p), (void)(n))
#define QM_UNPOISON(p, n) ((void)(p), (void)(n))
#define QM_LEAK_EXEMPT(h) ((void)(h))
#endif

namespace {

// Allocation belongs to the main thread, but a worker that allocates must not
// corrupt the registry; uncontended, this costs one atomic exchange.
class SpinLock {
public:
    void lock() {
        int spins = 0;
        while (m_flag.exchange(true, std::memory_order_acquire)) {
            while (m_flag.load(std::memory_order_relaxed)) {
                // A holder that lost its processor is better waited for asleep.
                if (++spins > 64) std::this_thread::yield();
                else Pause();
            }
        }
    }
    void unlock() { m_flag.store(false, std::memory_order_release); }

private:
    static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic<bool> m_flag{false};
};

// Set of live payload addresses, kept as one bit per 8-byte unit of each
// 2 KiB of address space that holds a live block: blocks made one after
// another (a decoded document's texts) share one entry, which stays in the
// cache, and the whole set is a fraction of the size of one slot per block.
// Entries are found by linear probing over the region number; base 0 marks
// an empty slot (no block lives in the first 2 KiB of memory). A region
// whose last block goes keeps its slot, since blocks made and dropped all
// the time would otherwise add and remove it at every turn: the regions
// left empty are dropped when the table is next rebuilt.
class Registry {
public:
    bool Insert(uintptr_t key) {
        if (key & kUnitMask) return false;  // every allocator aligns to 8 at least
        const uintptr_t base = key >> kRegionShift;
        size_t i = Locate(base);
        if (i == kNone) {
            if ((m_used + 1) * 2 > m_capacity && !Grow()) return false;
            i = Home(base);
            while (m_slots[i].base != 0) i = (i + 1) & (m_capacity - 1);
            m_slots[i] = Region{base, {}};
            ++m_used;
        }
        const size_t unit = Unit(key);
        m_slots[i].bits[unit >> 6] |= uint64_t{1} << (unit & 63);
        return true;
    }

    bool Contains(uintptr_t key) const {
        if (key & kUnitMask) return false;
        const size_t i = Locate(key >> kRegionShift);
        if (i == kNone) return false;
        const size_t unit = Unit(key);
        return (m_slots[i].bits[unit >> 6] >> (unit & 63)) & 1;
    }

    bool Erase(uintptr_t key) {
        if (key & kUnitMask) return false;
        size_t i = Locate(key >> kRegionShift);
        if (i == kNone) return false;
        const size_t unit = Unit(key);
        uint64_t& word = m_slots[i].bits[unit >> 6];
        const uint64_t bit = uint64_t{1} << (unit & 63);
        if (!(word & bit)) return false;
        word &= ~bit;
        return true;
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    static constexpr size_t kFirstCapacity = 256;
    static constexpr unsigned kRegionShift = 11;
    static constexpr uintptr_t kUnitMask = 7;

    struct Region {
        uintptr_t base;     // address >> kRegionShift; 0: free slot
        uint64_t bits[4];   // one per 8-byte unit of the region
    };

    static size_t Unit(uintptr_t key) { return (key >> 3) & 255; }

    size_t Home(uintptr_t base) const {
        return static_cast<size_t>((base * 0x9E3779B97F4A7C15ull) >> m_shift);
    }

    size_t Locate(uintptr_t base) const {
        if (m_capacity == 0) return kNone;
        for (size_t i = Home(base);; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i].base == base) return i;
            if (m_slots[i].base == 0) return kNone;
        }
    }

    static bool IsEmpty(const Region& r) { return (r.bits[0] | r.bits[1] | r.bits[2] | r.bits[3]) == 0; }

    // Rehashes the regions that hold blocks into a table with room for as
    // many again (empty ones are dropped here).
    bool Grow() {
        size_t live = 0;
        for (size_t k = 0; k < m_capacity; ++k) live += m_slots[k].base != 0 && !IsEmpty(m_slots[k]);
        size_t capacity = kFirstCapacity;
        while ((live + 1) * 4 > capacity) capacity *= 2;
        auto* slots = static_cast<Region*>(calloc(capacity, sizeof(Region)));
        if (!slots) return false;
        Region* old = m_slots;
        size_t oldCapacity = m_capacity;
        m_slots = slots;
        m_capacity = capacity;
        m_shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
        for (size_t k = 0; k < oldCapacity; ++k) {
            if (old[k].base == 0 || IsEmpty(old[k])) continue;
            size_t i = Home(old[k].base);
            while (m_slots[i].base != 0) i = (i + 1) & (capacity - 1);
            m_slots[i] = old[k];
        }
        m_used = live;
        free(old);
        return true;
    }

    Region* m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_used = 0;
    unsigned m_shift = 64;
};

// Small blocks past the quarantine, kept by size class for the next
// allocation of their class instead of going back to the C library: the
// texts and short rows a script makes and drops all the time then cost no
// trip through malloc and free. Small requests are rounded up to their
// class, so any block of a class holds any request of it.
class BlockPool {
public:
    static constexpr size_t kMaxSize = 256;  // largest pooled payload
    static constexpr size_t kStep = 16;
    // The payload room of a pooled request's class.
    static size_t RoomOf(size_t size) { return (size + kStep - 1) / kStep * kStep; }

    MemBlockHeader* Take(size_t room) {
        const size_t c = room / kStep - 1;
        MemBlockHeader* h = m_heads[c];
        if (h) {
            QM_UNPOISON(h, room + sizeof(MemBlockHeader));
            m_heads[c] = Next(h);
            --m_counts[c];
        }
        return h;
    }

    // False when the class is full: the caller gives the block back.
    bool Put(MemBlockHeader* h, uint32_t size) {
        if (size == 0 || size > kMaxSize) return false;
        const size_t c = RoomOf(size) / kStep - 1;
        if (m_counts[c] >= kMaxPerClass) return false;
        QM_UNPOISON(h, sizeof(MemBlockHeader));
        SetNext(h, m_heads[c]);
        QM_POISON(h, sizeof(MemBlockHeader));
        m_heads[c] = h;
        ++m_counts[c];
        return true;
    }

    void ReleaseAll() {
        for (size_t c = 0; c < kClasses; ++c) {
            while (MemBlockHeader* h = Take((c + 1) * kStep)) free(h);
        }
    }

private:
    static constexpr size_t kClasses = kMaxSize / kStep;
    static constexpr uint32_t kMaxPerClass = 2048;

    // The link lives in the retired header.
    static MemBlockHeader* Next(const MemBlockHeader* h) {
        MemBlockHeader* next;
        memcpy(&next, h, sizeof next);
        return next;
    }
    static void SetNext(MemBlockHeader* h, MemBlockHeader* next) { memcpy(h, &next, sizeof next); }

    MemBlockHeader* m_heads[kClasses] = {};
    uint32_t m_counts[kClasses] = {};
};

// The process's, as the tracked heap below is (its blocks outlive engines).
BlockPool g_pool;

// The payload room a block of that payload size was made with.
size_t BlockRoom(size_t size) { return size <= BlockPool::kMaxSize ? BlockPool::RoomOf(size) : size; }

// Recently freed blocks, oldest first, held back from the C library.
class Quarantine {
public:
    // Takes a block whose header is already retired; releases the oldest ones
    // beyond the limits. The newest block always stays.
    void Push(MemBlockHeader* h, uint32_t size) {
        if (m_count == kSlots) ReleaseOldest();
        size_t at = (m_head + m_count) % kSlots;
        m_blocks[at] = h;
        m_sizes[at] = size;
        ++m_count;
        m_bytes += size;
        QM_POISON(h, size + sizeof(MemBlockHeader));
        while (m_bytes > kMaxBytes && m_count > 1) ReleaseOldest();
    }

    bool Holds(const void* payload) const {
        for (size_t k = 0; k < m_count; ++k) {
            if (m_blocks[(m_head + k) % kSlots] + 1 == payload) return true;
        }
        return false;
    }

    void ReleaseAll() {
        while (m_count > 0) ReleaseOldest();
    }

private:
    static constexpr size_t kSlots = 256;
    static constexpr size_t kMaxBytes = size_t{1} << 20;

    void ReleaseOldest() {
        MemBlockHeader* h = m_blocks[m_head];
        uint32_t size = m_sizes[m_head];
        m_head = (m_head + 1) % kSlots;
        --m_count;
        m_bytes -= size;
        if (g_pool.Put(h, size)) return;
        QM_UNPOISON(h, BlockRoom(size) + sizeof(MemBlockHeader));
        free(h);
    }

    MemBlockHeader* m_blocks[kSlots] = {};
    uint32_t m_sizes[kSlots] = {};
    size_t m_head = 0;
    size_t m_count = 0;
    size_t m_bytes = 0;
};

// Freed heap memory kept for reuse rather than given back to the system.
constexpr size_t kKeepFreedBytes = size_t{64} << 20;

// The tracked heap's state. Not in the base's record: it is the process's,
// not an engine's. Blocks made before the first start (static objects, the
// settings) are freed after the last stop, and Base_Stop's fresh record would
// forget blocks that are still live. All of it is constant-initialised, so
// it works before any static object of the program is built and after they
// are gone; the allocation path reads these directly.
SpinLock g_lock;
Registry g_registry;
Quarantine g_quarantine;
std::atomic<bool> g_inOutOfMemory{false};
std::atomic<OutOfMemoryExit> g_outOfMemoryExit{nullptr};

MemBlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<MemBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(MemBlockHeader));
}

uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Called with the lock held: only this thread writes, so plain loads and
// stores keep the counts (no locked instruction on the allocation path).
void Bump(std::atomic<uint32_t>& count, uint32_t delta) {
    count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

void AddToCounters(uint32_t size, int sign) {
    HeapTotals& t = MemoryManager_Totals;
    if (sign > 0) {
        Bump(t.bytes, size);
        Bump(t.blocks, 1);
        if (size > t.largestBlock.load(std::memory_order_relaxed))
            t.largestBlock.store(size, std::memory_order_relaxed);
    } else {
        Bump(t.bytes, 0u - size);
        Bump(t.blocks, 0u - 1u);
    }
}

void StampHeader(MemBlockHeader* h, size_t size) {
    h->size = static_cast<uint32_t>(size);
    h->magic1 = MemoryManager::kMagic1;
    h->magic2 = MemoryManager::kMagic2;
    h->reserved = 0;
}

[[noreturn]] void ReportMisuse(const char* what, const void* p) {
    fprintf(stderr, "MemoryManager: %s %p\n", what, p);
    fflush(stderr);
    abort();
}

__attribute__((constructor(101))) void StartBeforeStaticObjects() { MemoryManager::Startup(); }
__attribute__((destructor(101))) void ShutdownAfterStaticObjects() { MemoryManager::Shutdown(); }

}  // namespace

// Constant-initialised like the rest of the heap's state.
constinit HeapTotals MemoryManager_Totals;

namespace MemoryManager {

void* Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    if (size > kMaxBlockSize) OutOfMemoryHandler();
    const size_t room = BlockRoom(size);
    if (size <= BlockPool::kMaxSize) {
        // A pooled block is taken and registered under one hold of the lock.
        g_lock.lock();
        if (MemBlockHeader* h = g_pool.Take(room)) {
            StampHeader(h, size);
            void* p = h + 1;
            const bool registered = g_registry.Insert(Key(p));
            if (registered) AddToCounters(static_cast<uint32_t>(size), +1);
            g_lock.unlock();
            if (!registered) {
                free(h);
                OutOfMemoryHandler();
            }
            if (clear) memset(p, 0, size);
            if (room > size) QM_POISON(static_cast<char*>(p) + size, room - size);
            return p;
        }
        g_lock.unlock();
    }
    const size_t total = room + sizeof(MemBlockHeader);
    auto* h = static_cast<MemBlockHeader*>(clear ? calloc(1, total) : malloc(total));
    if (!h) OutOfMemoryHandler();
    QM_LEAK_EXEMPT(h);
    StampHeader(h, size);
    void* p = h + 1;
    // The class's room past the request stays out of bounds for the
    // sanitizer, as the end of an exact block would be.
    if (room > size) QM_POISON(static_cast<char*>(p) + size, room - size);

    g_lock.lock();
    bool registered = g_registry.Insert(Key(p));
    if (registered) AddToCounters(static_cast<uint32_t>(size), +1);
    g_lock.unlock();
    if (!registered) {
        free(h);
        OutOfMemoryHandler();
    }
    return p;
}

void Free(void* p) {
    if (!p) return;
    g_lock.lock();
    if (!g_registry.Erase(Key(p))) {
        bool freedBefore = g_quarantine.Holds(p);
        g_lock.unlock();
        if (freedBefore) ReportMisuse("block released twice:", p);
        free(p);  // not ours: the C library's own block
        return;
    }
    MemBlockHeader* h = HeaderOf(p);
    uint32_t size = h->size & 0x7FFFFFFFu;
    AddToCounters(size, -1);
    h->magic1 = 0;
    h->magic2 = 0;
    g_quarantine.Push(h, size);
    g_lock.unlock();
}

namespace {

// Blocks past the pooled sizes grow through the C library's own
// reallocation, which extends a block into the free memory after it (the
// heap's top, where a row being filled usually sits) or a mapping, instead
// of copying it into fresh memory: a 2-D array grown row by row copied each
// row's bytes about once more and wrote them into cold lines. The old
// pointer is no longer ours afterwards; the quarantine is for freed blocks.

void* GrowInPlace(void* p, uint32_t old, size_t size, bool clear) {
    g_lock.lock();
    g_registry.Erase(Key(p));
    AddToCounters(old, -1);
    g_lock.unlock();
    QM_UNPOISON(HeaderOf(p), BlockRoom(old) + sizeof(MemBlockHeader));
    auto* h = static_cast<MemBlockHeader*>(realloc(HeaderOf(p), size + sizeof(MemBlockHeader)));
    if (!h) OutOfMemoryHandler();
    QM_LEAK_EXEMPT(h);
    h->size = static_cast<uint32_t>(size);
    void* n = h + 1;
    if (clear) memset(static_cast<uint8_t*>(n) + old, 0, size - old);
    g_lock.lock();
    const bool registered = g_registry.Insert(Key(n));
    if (registered) AddToCounters(static_cast<uint32_t>(size), +1);
    g_lock.unlock();
    if (!registered) OutOfMemoryHandler();
    return n;
}

void* Resize(void* p, size_t size, const char* file, int line, bool clear) {
    if (!p) return size ? Alloc(size, file, line, clear) : nullptr;
    g_lock.lock();
    bool tracked = g_registry.Contains(Key(p));
    uint32_t old = tracked ? (HeaderOf(p)->size & 0x7FFFFFFFu) : 0;
    g_lock.unlock();
    // Guessing a size for a foreign block would copy out of bounds.
    if (!tracked) ReportMisuse("ReAlloc of a block it did not allocate:", p);
    if (old >= size) return p;
    if (size > kMaxBlockSize) OutOfMemoryHandler();
    if (size <= BlockRoom(old)) {
        // Within the room of the block's size class: it grows where it is.
        char* payload = static_cast<char*>(p);
        QM_UNPOISON(payload + old, size - old);
        if (clear) memset(payload + old, 0, size - old);
        g_lock.lock();
        HeaderOf(p)->size = static_cast<uint32_t>(size);
        AddToCounters(old, -1);
        AddToCounters(static_cast<uint32_t>(size), +1);
        g_lock.unlock();
        return p;
    }
    if (size > BlockPool::kMaxSize) return GrowInPlace(p, old, size, clear);
    // Only the growth is cleared: the rest is the old block's bytes.
    void* n = Alloc(size, file, line, false);
    memcpy(n, p, old);
    if (clear) memset(static_cast<uint8_t*>(n) + old, 0, size - old);
    Free(p);
    return n;
}

}  // namespace

void* ReAlloc(void* p, size_t size, const char* file, int line) { return Resize(p, size, file, line, true); }

void* Grow(void* p, size_t size, const char* file, int line) { return Resize(p, size, file, line, false); }

void* SetLength(void** holder, size_t size, const char* file, int line) {
    *holder = ReAlloc(*holder, size, file, line);
    return *holder;
}

uint32_t GetSize(const void* p) {
    if (!p) return 0;
    g_lock.lock();
    uint32_t size = g_registry.Contains(Key(p)) ? (HeaderOf(p)->size & 0x7FFFFFFFu) : 0;
    g_lock.unlock();
    return size;
}

bool IsTracked(const void* p) {
    if (!p) return false;
    g_lock.lock();
    bool tracked = g_registry.Contains(Key(p));
    g_lock.unlock();
    return tracked;
}

void PrintTotal() {
    int32_t total = TotalBytes(0);
    DebugConsole->Output("Total memory used = %d(0x%08x) bytes\n", total, static_cast<uint32_t>(total));
}

void DumpMemory(int, const char*) {}

void Startup() {
    std::set_new_handler(OutOfMemoryHandler);
    // Arrays and texts are freed and rebuilt all the time (a script's array
    // rebuilt every pass); pages kept for reuse spare a fault per page.
    HostOs_KeepFreedHeap(kKeepFreedBytes);
}

void Shutdown() {
    g_lock.lock();
    g_quarantine.ReleaseAll();
    g_pool.ReleaseAll();
    g_lock.unlock();
}

int32_t TotalBytes(int which) {
    if (which < 0 || which > 2) return 0;
    return static_cast<int32_t>(MemoryManager_Totals.bytes.load(std::memory_order_relaxed));
}

}  // namespace MemoryManager

void OutOfMemory_SetExit(OutOfMemoryExit handler) { g_outOfMemoryExit.store(handler); }

void OutOfMemoryHandler() {
    // Exit handlers may allocate again; a second failure ends at once.
    if (g_inOutOfMemory.exchange(true)) _Exit(255);
    MessageBox_ShowFatal("Fatal Memory Error", "Out of Memory!");
    if (OutOfMemoryExit out = g_outOfMemoryExit.load()) out();
    exit(-1);
}
