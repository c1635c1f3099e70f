// Placeholder tracked heap; replaced by the full manager.
#include "base/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int32_t g_totals[3];
int32_t g_blocks;

MemBlockHeader* HeaderOf(const void* p) {
    return reinterpret_cast<MemBlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(MemBlockHeader));
}
}  // namespace

namespace MemoryManager {

void* Alloc(size_t size, const char*, int, bool clear) {
    if (size == 0) return nullptr;
    if (size >= 0x80000000u) OutOfMemoryHandler();
    auto* h = static_cast<MemBlockHeader*>(clear ? calloc(1, size + 16) : malloc(size + 16));
    if (!h) OutOfMemoryHandler();
    h->size = static_cast<uint32_t>(size);
    h->magic1 = kMagic1;
    h->magic2 = kMagic2;
    h->reserved = 0;
    for (auto& t : g_totals) t += static_cast<int32_t>(size);
    ++g_blocks;
    return h + 1;
}

bool IsTracked(const void* p) {
    if (!p) return false;
    const MemBlockHeader* h = HeaderOf(p);
    return h->magic1 == kMagic1 && h->magic2 == kMagic2;
}

void Free(void* p) {
    if (!p) return;
    if (!IsTracked(p)) { free(p); return; }
    MemBlockHeader* h = HeaderOf(p);
    for (auto& t : g_totals) t -= static_cast<int32_t>(h->size & 0x7FFFFFFFu);
    --g_blocks;
    h->magic1 = h->magic2 = 0;
    free(h);
}

void* ReAlloc(void* p, size_t size, const char* file, int line) {
    if (!p) return size ? Alloc(size, file, line, true) : nullptr;
    if (!IsTracked(p)) abort();
    uint32_t old = GetSize(p);
    if (old >= size) return p;
    void* n = Alloc(size, file, line, true);
    memcpy(n, p, old);
    Free(p);
    return n;
}

void* SetLength(void** holder, size_t size, const char* file, int line) {
    *holder = ReAlloc(*holder, size, file, line);
    return *holder;
}

uint32_t GetSize(const void* p) { return p ? (HeaderOf(p)->size & 0x7FFFFFFFu) : 0; }
void PrintTotal() {}
void DumpMemory(int, const char*) {}
void Tick() {}
void Startup() {}
void Shutdown() {}
int32_t TotalBytes(int which) { return g_totals[which]; }
int32_t BlockCount() { return g_blocks; }

}  // namespace MemoryManager

void OutOfMemoryHandler() {
    fprintf(stderr, "Fatal Memory Error: Out of Memory!\n");
    _Exit(255);
}
