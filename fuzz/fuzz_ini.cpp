// libFuzzer target for the INI reader and writer: any text parses, and the
// text Flush writes reads back to the same INI. Lists are front-first, so
// each flush reverses them: two round trips give the first text again.
#include "base/IniFile.h"
#include "base/MemoryManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* FlushOf(const char* text) {
    CIniFile ini;
    ini.OpenFromString(text);
    return ini.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    auto* text = static_cast<char*>(MEM_ALLOC(size + 1, false));
    memcpy(text, data, size);
    text[size] = '\0';
    char* once = FlushOf(text);
    char* reversed = FlushOf(once);
    char* twice = FlushOf(reversed);
    if (strcmp(once, twice) != 0) {
        fprintf(stderr, "first flush:\n%s\nafter two round trips:\n%s\n", once, twice);
        abort();
    }
    MEM_FREE(twice);
    MEM_FREE(reversed);
    MEM_FREE(once);
    MEM_FREE(text);
    return 0;
}
