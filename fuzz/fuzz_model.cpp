// libFuzzer target for the 3D model reader: any bytes load (or are refused)
// without reading past them, and a loaded model's own file reads back to the
// same records, whose file is then the same text again.
#include "graphics/GR_Model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // The reader gets exactly the bytes, with nothing after them.
    char* bytes = static_cast<char*>(malloc(size ? size : 1));
    if (size) memcpy(bytes, data, size);
    C3DModel model;
    const bool loaded = model.LoadText(bytes, size);
    free(bytes);
    if (!loaded) return 0;
    const std::string once = model.SaveText();
    C3DModel back;
    if (!back.LoadText(once.data(), once.size()) || back.Records().size() != model.Records().size()) {
        fprintf(stderr, "a written model did not read back:\n%s\n", once.c_str());
        abort();
    }
    const std::string twice = back.SaveText();
    if (twice != once) {
        fprintf(stderr, "first write:\n%s\nsecond write:\n%s\n", once.c_str(), twice.c_str());
        abort();
    }
    return 0;
}
