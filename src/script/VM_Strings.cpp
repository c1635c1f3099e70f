// The table of interned string operands: texts kept until the layer stops,
// found again by an open-addressed hash so recompiling code reuses its ids.
#include "script/VM_Strings.h"
#include "script/Script_State.h"

#include "base/MemoryManager.h"

#include <cstring>

namespace {

// Owned copies of the texts sit in texts in the order they were added, and slots maps a hash to a
// position plus one, with 0 for an empty slot. VM_StringIntern probes slots, appends a copy on a
// miss and answers its index with VM_STRING_INTERNED set; VM_StringGet turns that back into the
// text and hands other ids to fileString. Nothing is removed before VM_StringFree, so an id keeps
// naming the same text until then.
ScriptStrings& State() { return Script_State.tables.strings; }

// Ids carry the index in 31 bits.
constexpr uint32_t kMaxTexts = 0x7FFFFFFFu;

uint32_t HashText(const char* text, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(text[i])) * 16777619u;
    return h;
}

void Rehash(uint32_t slotCount) {
    MEM_FREE(State().slots);
    State().slots = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * slotCount, true));
    State().slotCount = slotCount;
    for (uint32_t i = 0; i < State().count; ++i) {
        // The mask replaces a modulo and needs slotCount to be a power of two: it starts at 128
        // and only doubles.
        uint32_t s = HashText(State().texts[i], strlen(State().texts[i])) & (slotCount - 1);
        while (State().slots[s] != 0) s = (s + 1) & (slotCount - 1);
        State().slots[s] = i + 1;
    }
}

}  // namespace

uint32_t VM_StringIntern(const char* text) {
    if (!text) return 0;
    const size_t n = strlen(text);
    const uint32_t h = HashText(text, n);
    if (State().slotCount) {
        for (uint32_t s = h & (State().slotCount - 1); State().slots[s] != 0; s = (s + 1) & (State().slotCount - 1)) {
            // The hash only picks where probing starts; equal hashes can belong to different
            // texts, so the text itself decides.
            const char* t = State().texts[State().slots[s] - 1];
            if (strcmp(t, text) == 0) return VM_STRING_INTERNED | (State().slots[s] - 1);
        }
    }
    // A full table answers 0, which reads back as the null string.
    if (State().count >= kMaxTexts) return 0;
    if (State().count == State().capacity) {
        State().capacity = State().capacity ? State().capacity * 2 : 64;
        State().texts = static_cast<char**>(MEM_REALLOC(State().texts, sizeof(char*) * State().capacity));
    }
    char* copy = static_cast<char*>(MEM_ALLOC(n + 1, false));
    memcpy(copy, text, n + 1);
    State().texts[State().count++] = copy;
    // Keep the table at most half full.
    if (State().count * 2 > State().slotCount) {
        // The count already includes the new text, so Rehash enters it too. The 65th text makes
        // 130 > 128 and the table grows to 256 slots.
        Rehash(State().slotCount ? State().slotCount * 2 : 128);
    } else {
        uint32_t s = h & (State().slotCount - 1);
        while (State().slots[s] != 0) s = (s + 1) & (State().slotCount - 1);
        State().slots[s] = State().count;
    }
    return VM_STRING_INTERNED | (State().count - 1);
}

const char* VM_StringGet(uint32_t id) {
    if (id == 0) return nullptr;
    if (id & VM_STRING_INTERNED) {
        const uint32_t index = id & ~VM_STRING_INTERNED;
        return index < State().count ? State().texts[index] : nullptr;
    }
    return Script_State.hooks.world.fileString(id);
}


// With slotCount back at 0 the next intern skips the lookup and builds the table afresh.
void VM_StringFree() {
    for (uint32_t i = 0; i < State().count; ++i) MEM_FREE(State().texts[i]);
    MEM_FREE(State().texts);
    MEM_FREE(State().slots);
    State().texts = nullptr;
    State().slots = nullptr;
    State().count = State().capacity = State().slotCount = 0;
}
