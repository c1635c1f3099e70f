// libFuzzer target for json_decode texts. A text is refused or becomes a
// tree of maps and lists; the tree's printed text decodes to a tree that
// prints the same again, and destroying the top map leaves no container.
// The one-pass reader and json-c's reader give the same tree (every slot,
// key, text and real's bits) and table sizes for every text the one-pass
// reader takes, and one it declines leaves the tables as they were.
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "data/Json.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::string Describe(const CValue* v);

std::string DescribeMap(int32_t index) {
    const CDS_Map* map = DS_Maps().Get(index);
    if (!map) return "<no map>";
    std::string out = "M" + std::to_string(index) + "{";
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n))
        out += Describe(&n->key) + ":" + Describe(&n->value) + ",";
    return out + "}";
}

std::string Describe(const CValue* v) {
    if (v->kind == (VALUE_REAL | kDSMarkMap)) return DescribeMap(int32_t(v->real));
    if (v->kind == (VALUE_REAL | kDSMarkList)) {
        CDS_List* list = DS_Lists().Get(int32_t(v->real));
        if (!list) return "<no list>";
        std::string out = "L" + std::to_string(int32_t(v->real)) + "/" + std::to_string(list->SlotCount()) + "[";
        for (int32_t i = 0; i < list->Size(); ++i) out += Describe(list->GetValue(i)) + ",";
        return out + "]";
    }
    if (v->kind == VALUE_STRING) return v->text ? "\"" + std::string(v->text) + "\"" : "<no text>";
    uint64_t bits = 0;
    memcpy(&bits, &v->real, sizeof bits);
    return "k" + std::to_string(v->kind) + ":" + std::to_string(bits);
}

// The tree and table sizes a decode left, its tree then destroyed.
std::string Outcome(int32_t map) {
    std::string out = std::to_string(map) + " " + std::to_string(DS_Maps().Count()) + " " +
                      std::to_string(DS_Lists().Count()) + " ";
    if (map >= 0) {
        out += DescribeMap(map);
        DS_MapDestroy(map);
    }
    return out;
}

void CompareReaders(const std::string& text) {
    const int32_t maps = DS_Maps().Count(), lists = DS_Lists().Count();
    const int32_t direct = Json_DecodeDirect(text.c_str());
    if (direct == -2) {
        if (LiveContainers() != 0 || DS_Maps().Count() != maps || DS_Lists().Count() != lists)
            Fail("a declined text left containers or slots", text, "");
        return;
    }
    const std::string fast = Outcome(direct);
    const std::string library = Outcome(Json_DecodeLibrary(text.c_str()));
    if (fast != library) Fail("the readers disagree", fast, library);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the text ends at its first zero byte, as script strings do
    CompareReaders(text);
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
