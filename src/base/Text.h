// Preparing texts for display: the '#' line-break convention of drawn and
// shown texts.
#pragma once

#include <cstdint>

// Rewrites text in place: '#' becomes CR (13), "\#" becomes a literal '#',
// every other character is written back in its UTF-8 form. Returns the number
// of characters of the result. The result is never longer than the input.
int32_t Text_HashToNewline(char* text);
