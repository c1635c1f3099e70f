// The table of interned string operands: texts kept for the program's life,
// found again by an open-addressed hash so recompiling code reuses its ids.
#include "script/VM_Strings.h"

#include "base/MemoryManager.h"

#include <cstring>

namespace {

char** g_texts = nullptr;      // by index
uint32_t g_count = 0;
uint32_t g_capacity = 0;
uint32_t* g_slots = nullptr;   // hash slots: index + 1, 0 = empty
uint32_t g_slotCount = 0;      // power of two
VMFileStringResolver g_resolver = nullptr;

// Ids carry the index in 31 bits.
constexpr uint32_t kMaxTexts = 0x7FFFFFFFu;

uint32_t HashText(const char* text, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return h;
}

void Rehash(uint32_t slotCount) {
    MEM_FREE(g_slots);
    g_slots = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * slotCount, true));
    g_slotCount = slotCount;
    for (uint32_t i = 0; i < g_count; ++i) {
        uint32_t s = HashText(g_texts[i], strlen(g_texts[i])) & (slotCount - 1);
        while (g_slots[s] != 0) s = (s + 1) & (slotCount - 1);
        g_slots[s] = i + 1;
    }
}

}  // namespace

uint32_t VM_StringIntern(const char* text) {
    if (!text) return 0;
    const size_t n = strlen(text);
    const uint32_t h = HashText(text, n);
    if (g_slotCount) {
        for (uint32_t s = h & (g_slotCount - 1); g_slots[s] != 0; s = (s + 1) & (g_slotCount - 1)) {
            const char* t = g_texts[g_slots[s] - 1];
            if (strcmp(t, text) == 0) return VM_STRING_INTERNED | (g_slots[s] - 1);
        }
    }
    if (g_count >= kMaxTexts) return 0;
    if (g_count == g_capacity) {
        g_capacity = g_capacity ? g_capacity * 2 : 64;
        g_texts = static_cast<char**>(MEM_REALLOC(g_texts, sizeof(char*) * g_capacity));
    }
    char* copy = static_cast<char*>(MEM_ALLOC(n + 1, false));
    memcpy(copy, text, n + 1);
    g_texts[g_count++] = copy;
    // Keep the table at most half full.
    if (g_count * 2 > g_slotCount) {
        Rehash(g_slotCount ? g_slotCount * 2 : 128);
    } else {
        uint32_t s = h & (g_slotCount - 1);
        while (g_slots[s] != 0) s = (s + 1) & (g_slotCount - 1);
        g_slots[s] = g_count;
    }
    return VM_STRING_INTERNED | (g_count - 1);
}

const char* VM_StringGet(uint32_t id) {
    if (id == 0) return nullptr;
    if (id & VM_STRING_INTERNED) {
        const uint32_t index = id & ~VM_STRING_INTERNED;
        return index < g_count ? g_texts[index] : nullptr;
    }
    return g_resolver ? g_resolver(id) : nullptr;
}

void VM_SetFileStringResolver(VMFileStringResolver resolver) { g_resolver = resolver; }
VMFileStringResolver VM_FileStringResolver() { return g_resolver; }

void VM_StringFree() {
    for (uint32_t i = 0; i < g_count; ++i) MEM_FREE(g_texts[i]);
    MEM_FREE(g_texts);
    MEM_FREE(g_slots);
    g_texts = nullptr;
    g_slots = nullptr;
    g_count = g_capacity = g_slotCount = 0;
}
