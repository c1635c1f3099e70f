// The '#' line-break convention.
#include "base/Text.h"

#include <cstring>

#include "base/UTF8.h"

int32_t Text_HashToNewline(char* text) {
    if (text == nullptr) return 0;
    const char* read = text;
    char* write = text;
    int32_t count = 0;
    uint16_t previous = 0;
    while (*read != 0) {
        const char* start = read;
        const uint16_t code = UTF8_DecodeChar(&read);
        if (code == '#' && previous == '\\' && write > text) {
            write[-1] = '#';  // the pair counts once: the '\' was already counted
        } else if (code == '#') {
            *write++ = 13;
            ++count;
        } else if (UTF8_EncodedSize(code) <= read - start) {
            UTF8_EncodeChar(&write, code);
            ++count;
        } else {
            // A sequence cut short by the terminator would grow when encoded:
            // its bytes are kept as they are.
            memmove(write, start, static_cast<size_t>(read - start));
            write += read - start;
            ++count;
        }
        previous = code;
    }
    *write = 0;
    return count;
}
