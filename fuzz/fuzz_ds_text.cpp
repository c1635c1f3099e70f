// libFuzzer target for the text forms of the ds containers. The first byte
// picks the kind (stack, queue, list, map, priority queue, grid); the rest
// is the text. A reader either refuses the text and leaves the container as
// it was, or takes it, and then what the container writes reads back and
// writes the same text again.
#include "base/MemoryManager.h"
#include "data/DS_Index.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Take(char* text) {
    std::string s(text);
    MEM_FREE(text);
    return s;
}

[[noreturn]] void Fail(const char* what, const std::string& a, const std::string& b) {
    fprintf(stderr, "%s\nfirst:\n%s\nsecond:\n%s\n", what, a.c_str(), b.c_str());
    abort();
}

// A container with something in it, so that an unchanged one is telling.
template <class T>
void Seed(T& container) {
    CValue v{};
    v.real = 42;
    container.Add(&v);
}
template <>
void Seed(CDS_Stack& s) {
    CValue v{};
    v.real = 42;
    s.Push(&v);
}
template <>
void Seed(CDS_Queue& q) {
    CValue v{};
    v.real = 42;
    q.Enqueue(&v);
}
template <>
void Seed(CDS_Priority& p) {
    CValue v{};
    v.real = 42;
    p.Add(&v, &v);
}
template <>
void Seed(CDS_Map& m) {
    CValue v{};
    v.real = 42;
    m.Add(&v, &v);
}
template <>
void Seed(CDS_Grid& g) {
    CValue v{};
    v.real = 42;
    g.Clear(&v);
}

template <class T, class... Size>
void Check(const char* text, Size... size) {
    T container(size...);
    Seed(container);
    const std::string before = Take(container.Write());
    if (!container.Read(text)) {
        const std::string after = Take(container.Write());
        if (after != before) Fail("a refused text changed the container", before, after);
        return;
    }
    const std::string once = Take(container.Write());
    T again(size...);
    if (!again.Read(once.c_str())) Fail("a written text does not read back", once, "");
    const std::string twice = Take(again.Write());
    if (once != twice) Fail("a round trip changed the text", once, twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.c_str();  // the text ends at its first zero byte, as script strings do
    switch (data[0] % 6) {
        case 0: Check<CDS_Stack>(text.c_str()); break;
        case 1: Check<CDS_Queue>(text.c_str()); break;
        case 2: Check<CDS_List>(text.c_str()); break;
        case 3: Check<CDS_Map>(text.c_str(), CDS_Map::kDefaultBuckets); break;
        case 4: Check<CDS_Priority>(text.c_str()); break;
        default: Check<CDS_Grid>(text.c_str(), 2, 2); break;
    }
    return 0;
}
