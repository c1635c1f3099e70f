// libFuzzer target for the image decoders: the first byte picks PNG, JPEG or
// GIF, the rest is the file. A decoder gives pixels of an allowed size or
// nothing.
#include "base/Console.h"
#include "base/MemoryManager.h"
#include "graphics/Image_Decode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (Console_SetStdoutHook([](const char*) {}), true);
    (void)quiet;
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t pick = data[0] % 3;
    ++data;
    --size;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;
    if (pick == 0) {
        PNGDecoder out{};
        if (ReadPNG(data, size, &out)) {
            pixels = out.pixels;
            width = out.width;
            height = out.height;
        }
    } else if (pick == 1) {
        pixels = JPEG_Decode(data, size, &width, &height);
    } else {
        pixels = GIF_Decode(data, size, &width, &height);
    }
    if (pixels != nullptr) {
        if (width <= 0 || height <= 0 || !Image_SizeAllowed(width, height)) abort();
        // Every pixel is readable: a short block shows here under the sanitizer.
        volatile uint32_t last = pixels[static_cast<size_t>(width) * static_cast<size_t>(height) - 1];
        (void)last;
        MEM_FREE(pixels);
    }
    return 0;
}
