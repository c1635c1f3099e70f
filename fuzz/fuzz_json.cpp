// libFuzzer target for json_decode texts. A text is refused or becomes a
// tree of maps and lists; the tree's printed text decodes to a tree that
// prints the same again, and destroying the top map leaves no container.
#include "data/DS_Index.h"
#include "data/Json.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
    fprintf(stderr, "%s\nfirst:\n%s\nsecond:\n%s\n", what, a.c_str(), b.c_str());
    abort();
}

int32_t LiveContainers() {
    int32_t n = 0;
    for (int32_t i = 0; i < DS_Maps().Count(); ++i) n += DS_Maps().Get(i) != nullptr;
    for (int32_t i = 0; i < DS_Lists().Count(); ++i) n += DS_Lists().Get(i) != nullptr;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the text ends at its first zero byte, as script strings do
    const int32_t map = Json_Decode(text.c_str());
    if (map < 0) {
        if (LiveContainers() != 0) Fail("a refused text left containers", text, "");
        return 0;
    }
    std::string once, twice;
    if (!Json_Encode(map, &once)) Fail("a decoded map does not encode", text, "");
    const int32_t again = Json_Decode(once.c_str());
    if (again < 0) Fail("a printed text does not decode", text, once);
    Json_Encode(again, &twice);
    if (once != twice) Fail("a round trip changed the text", once, twice);
    DS_MapDestroy(map);
    DS_MapDestroy(again);
    if (LiveContainers() != 0) Fail("destroying the top maps left containers", text, once);
    return 0;
}
