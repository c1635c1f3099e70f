// string_format's number text: "%<width>.<decimals>f" built without a fixed
// area and independent of the locale.
#pragma once

#include <cstdint>

// Widths beyond this many characters (either sign) are held to it.
constexpr int32_t kStringFormatMaxWidth = 1000;
// Decimals are held to 0 .. this.
constexpr int32_t kStringFormatMaxDecimals = 100;

// The text printf's "%<width>.<decimals>f" gives for x in the "C" locale: a
// negative width pads on the right, as the '-' it becomes in the format
// would. Width and decimals are held to the limits above. A tracked block.
char* StringFormat_Fixed(double x, int32_t width, int32_t decimals);
