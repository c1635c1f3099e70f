// Trimming and the helper library's program-end hook.
#include "base/VCL.h"

#include <cstdint>
#include <cstring>

#include "base/MemoryManager.h"
#include "base/String.h"

namespace {

// Trims a text at both ends into a tracked copy that replaces the holder's block; the shutdown
// hook does nothing.
bool IsBlank(char c) { return static_cast<uint8_t>(c) <= 32; }

}  // namespace

void VCL_Trim(char** holder, const char* text) {
    char* result = nullptr;
    if (text != nullptr) {
        const char* begin = text;
        const char* end = text + strlen(text);
        while (begin < end && IsBlank(*begin)) ++begin;
        while (end > begin && IsBlank(end[-1])) --end;
        // For "  hi " begin stops at offset 2 and end at 4, so two bytes are copied.
        result = String_DuplicateN(begin, static_cast<uint32_t>(end - begin));
    }
    MEM_FREE(*holder);
    *holder = result;
}

void VCL_Shutdown() {}
