// Byte-text helpers over the tracked heap.
#include "base/String.h"

#include <cstring>

#include "base/MemoryManager.h"

namespace {

// Joins, copies and trims zero-terminated byte texts in tracked heap blocks. The duplicating,
// trimming and assigning functions all end in String_DuplicateN, which allocates and terminates
// the copy, while String_Join sizes and fills its own block. The functions that replace a held
// text build the new one first and free the old one after.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }

// The test spans the block's whole size as the memory manager reports it, so a pointer into its
// middle counts too; the end is exclusive.
bool PointsInto(const char* text, const char* block) {
    if (text == nullptr || block == nullptr) return false;
    const char* end = block + MemoryManager::GetSize(block);
    return text >= block && text < end;
}

}  // namespace

char* String_Join(char* dest, const char* t1, const char* t2, const char* t3, const char* t4,
                  const char* t5, const char* t6, const char* t7, const char* t8, const char* t9,
                  const char* t10) {
    const char* texts[10] = {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10};
    size_t lengths[10];
    size_t total = 0;
    bool aliased = false;
    for (int i = 0; i < 10; ++i) {
        // Null and empty texts both get length 0, so the copy loop skips them with one test.
        lengths[i] = texts[i] != nullptr ? strlen(texts[i]) : 0;
        total += lengths[i];
        aliased = aliased || (lengths[i] != 0 && PointsInto(texts[i], dest));
    }
    if (total == 0) return nullptr;

    // When dest is also a source, growing it in place could move or overwrite
    // a text before it is copied, so the result is built in a fresh block.
    char* out = aliased ? static_cast<char*>(MEM_ALLOC(total + 1, false))
                        : static_cast<char*>(MEM_REALLOC(dest, total + 1));
    char* p = out;
    // For "ab", null, "cd" the lengths are 2, 0, 2: five bytes are requested and the terminator
    // lands at out[4].
    for (int i = 0; i < 10; ++i) {
        if (lengths[i] == 0) continue;
        memcpy(p, texts[i], lengths[i]);
        p += lengths[i];
    }
    *p = 0;
    // Without aliasing the reallocation has already taken over dest, so freeing it here would be
    // wrong.
    if (aliased) MEM_FREE(dest);
    return out;
}

char* String_DuplicateN(const char* text, uint32_t length) {
    auto* copy = static_cast<char*>(MEM_ALLOC(size_t{length} + 1, false));
    // With length 0 the text is not read, and the result is an empty text.
    if (length != 0) memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

char* String_Duplicate(const char* text) {
    if (text == nullptr) return nullptr;
    return String_DuplicateN(text, static_cast<uint32_t>(strlen(text)));
}

uint32_t String_WideLength(const char16_t* text) {
    uint32_t n = 0;
    if (text != nullptr) {
        while (text[n] != 0) ++n;
    }
    return n;
}

void String_Trim(char** holder, const char* text) {
    char* result = nullptr;
    if (text != nullptr) {
        const char* begin = text;
        const char* end = text + strlen(text);
        while (begin < end && IsBlank(*begin)) ++begin;
        while (end > begin && IsBlank(end[-1])) --end;
        result = String_DuplicateN(begin, static_cast<uint32_t>(end - begin));
    }
    MEM_FREE(*holder);
    *holder = result;
}

void String_Assign(char** holder, const char* text) {
    char* copy = String_Duplicate(text);
    if (*holder != nullptr) MEM_FREE(*holder);
    *holder = copy;
}
