// The tracked heap: every block of the program's own data comes from here.
// A block carries a 16-byte header (size, two magic words, 0) in front of the
// payload; the caller's file and line serve diagnostics only.
//
// The manager keeps a registry of its live blocks and looks a pointer up there
// before it touches any header, so a pointer from elsewhere (strdup, the C
// library) is never read in front of, and a block freed twice is caught and
// reported instead of corrupting the general heap.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct MemBlockHeader {
    uint32_t size;      // payload size; top bit masked off when read
    uint32_t magic1;    // 0xDEADC0DE
    uint32_t magic2;    // 0xBAADB00B
    uint32_t reserved;  // 0
};
static_assert(sizeof(MemBlockHeader) == 16);

namespace MemoryManager {

constexpr uint32_t kMagic1 = 0xDEADC0DEu;
constexpr uint32_t kMagic2 = 0xBAADB00Bu;
// The header's size word holds 31 bits: larger requests cannot be tracked.
constexpr size_t kMaxBlockSize = 0x7FFFFFFFu;

// size 0 gives null. Requests of 2 GiB and more take the out-of-memory path.
void* Alloc(size_t size, const char* file, int line, bool clear);
// Null is ignored; a pointer this manager did not hand out goes to free().
// A block released twice stops the process with a report.
void Free(void* p);
// Grows only: a block already large enough comes back unchanged; growth moves
// the block and zero-fills the new bytes. A null pointer allocates (cleared).
// A non-null pointer that is not a live block stops the process.
void* ReAlloc(void* p, size_t size, const char* file, int line);
// ReAlloc that leaves the new bytes as they come (a null pointer allocates
// uncleared): for a caller that writes each byte before reading it, as an
// array keeping room past its length does.
void* Grow(void* p, size_t size, const char* file, int line);
// ReAlloc of *holder, stored back into the holder.
void* SetLength(void** holder, size_t size, const char* file, int line);
template <typename T>
T* SetLength(T** holder, size_t size, const char* file, int line) {
    *holder = static_cast<T*>(ReAlloc(*holder, size, file, line));
    return *holder;
}
// Payload size of a live block; 0 for null and for anything else.
uint32_t GetSize(const void* p);
// True when p is a live block of this manager.
bool IsTracked(const void* p);

void PrintTotal();
void DumpMemory(int number, const char* title);
// Installs the out-of-memory handler (also as the new-handler). Runs by itself
// before the program's static objects are built; calling it again is harmless.
void Startup();
void Shutdown();

// The byte total (the reports' three totals are kept equal); read by the
// frame profiler's memory graph. which is 0, 1 or 2.
int32_t TotalBytes(int which);

}  // namespace MemoryManager

// The tracked heap's running totals: the process's, not an engine's (blocks
// made before the first start are freed after the last stop). Written under
// the heap's lock, read from any thread without it. Unsigned, so that the
// 32-bit wrap is defined.
struct HeapTotals {
    std::atomic<uint32_t> bytes{0};
    std::atomic<uint32_t> blocks{0};
    // The largest block handed out since it was last set to 0: shows that a
    // refused input never reached a large allocation.
    std::atomic<uint32_t> largestBlock{0};
};
extern HeapTotals MemoryManager_Totals;

// Shows "Out of Memory!" / "Fatal Memory Error" and ends the process through
// the exit set below (the program's one way out, status 255); without one,
// with exit(-1).
[[noreturn]] void OutOfMemoryHandler();
using OutOfMemoryExit = void (*)();
void OutOfMemory_SetExit(OutOfMemoryExit handler);

// Typed helpers so call sites keep their own file and line.
#define MEM_ALLOC(size, clear) MemoryManager::Alloc((size), __FILE__, __LINE__, (clear))
#define MEM_REALLOC(p, size) MemoryManager::ReAlloc((p), (size), __FILE__, __LINE__)
#define MEM_SETLENGTH(holder, size) MemoryManager::SetLength((holder), (size), __FILE__, __LINE__)
#define MEM_FREE(p) MemoryManager::Free(p)
