// The game screen read back and compared pixel for pixel with a golden PNG,
// for tests that draw through the real device. The drawn frame is written
// beside the test program (OUT/NAME.png) whatever the outcome;
// QM_UPDATE_GOLDEN=1 in the environment rewrites the golden file from it
// instead (look at the images before keeping them).
#pragma once

#include "base/MemoryManager.h"
#include "graphics/Graphics_Device.h"
#include "graphics/Graphics_State.h"
#include "graphics/Graphics_View.h"
#include "graphics/Image_Decode.h"
#include "graphics/Image_PNG.h"

#include "support/PngFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Beside the test program, in the build folder.
inline std::filesystem::path GoldenScreen_OutputFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "golden_out";
}

inline ::testing::AssertionResult GoldenScreen_Matches(const std::filesystem::path& expectedPath,
                                                       const std::string& name, bool* updated) {
    namespace fs = std::filesystem;
    *updated = false;
    fs::create_directories(GoldenScreen_OutputFolder());
    const int32_t width = Graphics_State.device.drawWidth, height = Graphics_State.device.drawHeight;
    uint32_t* pixels = Graphics::ReadScreen(width, height, 0, 0, width, height);
    if (!pixels) return ::testing::AssertionFailure() << "the screen could not be read back";
    const std::vector<uint32_t> drawn(pixels, pixels + size_t(width) * size_t(height));
    Image_SwapRedBlue(reinterpret_cast<uint8_t*>(pixels), width, height);
    const fs::path out = GoldenScreen_OutputFolder() / (name + ".png");
    const bool written = write_png_file(out.c_str(), reinterpret_cast<uint8_t*>(pixels), width, height);
    MEM_FREE(pixels);
    if (!written) return ::testing::AssertionFailure() << "could not write " << out;

    const char* update = getenv("QM_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0) {
        fs::copy_file(out, expectedPath, fs::copy_options::overwrite_existing);
        *updated = true;
        return ::testing::AssertionSuccess();
    }
    int32_t ew = 0, eh = 0;
    const std::vector<uint32_t> expected = ReadPngFile(expectedPath.string(), &ew, &eh);
    if (expected.empty()) return ::testing::AssertionFailure() << expectedPath << " is missing or unreadable";
    if (ew != width || eh != height)
        return ::testing::AssertionFailure() << "size " << width << "x" << height << ", expected " << ew << "x" << eh;
    int32_t differ = 0, firstX = -1, firstY = -1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            if (drawn[at] == expected[at]) continue;
            if (differ++ == 0) firstX = x, firstY = y;
        }
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels differ from " << expectedPath << ", the first at "
                                         << firstX << "," << firstY << "; drawn: " << out;
}
