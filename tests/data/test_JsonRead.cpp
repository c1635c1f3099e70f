// json_decode's one-pass reader held against json-c's on a table of texts:
// for each, the tree either reader builds (keys in order, the exact bits of
// every real, texts, the slot of every container, list room) and the ds
// tables' sizes must match, whether the one-pass reader takes the text or
// declines it; and a declined text must leave the tables as they were.
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "data/Json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string Describe(const CValue* v);

std::string DescribeMap(int32_t index) {
    const CDS_Map* map = DS_Maps().Get(index);
    if (!map) return "<no map " + std::to_string(index) + ">";
    std::string out = "M" + std::to_string(index) + "{";
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n))
        out += Describe(&n->key) + ":" + Describe(&n->value) + ",";
    return out + "}";
}

std::string DescribeList(int32_t index) {
    CDS_List* list = DS_Lists().Get(index);
    if (!list) return "<no list " + std::to_string(index) + ">";
    std::string out = "L" + std::to_string(index) + "/" + std::to_string(list->SlotCount()) + "[";
    for (int32_t i = 0; i < list->Size(); ++i) out += Describe(list->GetValue(i)) + ",";
    return out + "]";
}

std::string Describe(const CValue* v) {
    if (v->kind == (VALUE_REAL | kDSMarkMap)) return DescribeMap(int32_t(v->real));
    if (v->kind == (VALUE_REAL | kDSMarkList)) return DescribeList(int32_t(v->real));
    if (v->kind == VALUE_STRING) return v->text ? "\"" + std::string(v->text) + "\"" : "<no text>";
    uint64_t bits = 0;
    memcpy(&bits, &v->real, sizeof bits);
    return "k" + std::to_string(v->kind) + ":" + std::to_string(bits);
}

int32_t LiveContainers() {
    int32_t n = 0;
    for (int32_t i = 0; i < DS_Maps().Count(); ++i) n += DS_Maps().Get(i) != nullptr;
    for (int32_t i = 0; i < DS_Lists().Count(); ++i) n += DS_Lists().Get(i) != nullptr;
    return n;
}

std::string Nested(int levels, const char* open, const char* inner, const char* close) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

std::string ManyKeys(int count, const char* last) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return text + "\"" + last + "\":[]}";
}

class JsonRead : public ::testing::Test {
protected:
    // Slots 0 to 3 of each table taken and 1 emptied, so new containers
    // fill a hole first.
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            DS_Maps().Add(new CDS_Map());
            DS_Lists().Add(new CDS_List());
        }
        DS_Maps().Destroy(1);
        DS_Lists().Destroy(1);
    }

    struct Outcome {
        int32_t map;
        std::string tree;
        int32_t maps, lists;  // table sizes
        bool operator==(const Outcome&) const = default;
    };

    static Outcome Take(int32_t map) {
        Outcome o{map, map >= 0 ? DescribeMap(map) : "", DS_Maps().Count(), DS_Lists().Count()};
        if (map >= 0) DS_MapDestroy(map);
        return o;
    }

    // Whether the one-pass reader took the text; both readers' outcomes
    // are compared either way.
    static bool Compare(const std::string& text) {
        const int32_t before = LiveContainers(), maps = DS_Maps().Count(), lists = DS_Lists().Count();
        const int32_t direct = Json_DecodeDirect(text.c_str());
        const bool taken = direct != -2;
        if (!taken) {
            EXPECT_EQ(LiveContainers(), before) << text;
            EXPECT_EQ(DS_Maps().Count(), maps) << text;
            EXPECT_EQ(DS_Lists().Count(), lists) << text;
        }
        const Outcome fast = taken ? Take(direct) : Outcome{};
        const Outcome library = Take(Json_DecodeLibrary(text.c_str()));
        const Outcome whole = Take(Json_Decode(text.c_str()));
        if (taken) {
            EXPECT_EQ(fast, library) << text << "\none-pass: " << fast.tree << "\njson-c:   " << library.tree;
        }
        EXPECT_EQ(whole, library) << text;
        EXPECT_EQ(LiveContainers(), before) << text;
        return taken;
    }
};

TEST_F(JsonRead, StandardTextsReadAsJsonCReadsThem) {
    const std::string texts[] = {
        "{}", " { } ", "\t\r\n{\"a\":1}\n",
        "{\"a\":{},\"b\":[],\"c\":[{}],\"d\":[[]],\"e\":{\"f\":{\"g\":[1,[2,{}]]}}}",
        "{\"a\":null,\"b\":1,\"c\":null}", "{\"n\":null}",
        "{\"t\":true,\"f\":false,\"l\":[true,false,null]}",
        "{\"\":\"\",\"x\":\"\\u0000abc\",\"y\":\"ab\\u0000\"}",
        "{\"\\u0000z\":1}",
        "{\"s\":\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"}",
        "{\"u\":\"\\u0041\\u00e9\\u4E2D\\uffff\\ud83d\\ude00\\uD800\\uDC00\\udbff\\udfff\"}",
        "{\"\xC3\xA9\":\"\xE2\x82\xAC \xFF\xFE raw\"}",
        "{\"i\":[0,-0,1,-1,10,123456789012345678,-123456789012345678,9007199254740993,999999999999999999]}",
        // whole numbers past 18 digits: the nearest real, as json-c reads them as reals
        "{\"a\":1234567890123456789}", "{\"a\":12345678901234567890}", "{\"a\":-9999999999999999999}",
        "{\"a\":18446744073709551616}", "[100000000000000000000,-123123123123123123123123123123]",
        "{\"r\":[0.0,-0.0,1.0,1e5,1E5,1e+5,1e-5,-2.5E-3,0.1,0.30000000000000004,1.7976931348623157e308]}",
        "{\"r\":[2.2250738585072014e-308,0e0,-0e-5,0.000e400,123.456e-2]}",
        ManyKeys(40, "last"), ManyKeys(200, "z"),
        "[1,2]", " [ \"a\" , {\"b\":null} , [] ] ", "[]", "[null]",
        "hello", "", "   ", "12.5", "tab\\there \\u00e9 \\\" \\/", "a\\u0000b", "{", "[1,2", "1]",
        Nested(31, "{\"a\":", "1", "}"), Nested(31, "{\"a\":", "{}", "}"),
        // the deepest json-c goes: an array is wrapped in a map, and a number
        // takes a level of its own
        Nested(31, "[", "", "]"), Nested(30, "[", "1", "]"), Nested(30, "[", "[]", "]"),
        "{\"a\":" + Nested(30, "[", "1", "]") + "}",
    };
    for (const std::string& text : texts) EXPECT_TRUE(Compare(text)) << "the one-pass reader should take: " << text;
}

TEST_F(JsonRead, WhatItDeclinesJsonCReadsAlone) {
    const std::string texts[] = {
        // repeated names, at every place and with containers on either side
        "{\"a\":1,\"a\":2}", "{\"a\":null,\"a\":1}", "{\"a\":1,\"a\":null}",
        "{\"a\":{},\"b\":{},\"a\":5,\"c\":{}}", "{\"a\":1,\"b\":{},\"a\":[]}",
        "{\"\":1,\"\\u0000x\":2}", "{\"a\\u0000b\":1,\"a\\u0000c\":2}", ManyKeys(40, "k7"),
        // what json-c tolerates beyond the standard
        "[1,]", "{\"a\":1,}", "{'a':1}", "{\"a\":'x'}", "{\"a\":TRUE}", "{\"a\":Null}", "{\"a\":NaN}",
        "{\"a\":Infinity}", "{\"a\":-Infinity}", "{/*c*/\"a\":1}", "{\"a\":1 // c\n}",
        "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}", "{\"a\":+1}", "{\"a\":1e}", "{\"a\":-}", "{\"a\":0x10}",
        "{\"a\":\"x\ty\"}", "{\"a\":\"x\ny\"}", "\v{}", "{\f}", "{\"a\":\"\\x\"}", "{\"a\":\"\\'\"}",
        // numbers that overflow or underflow
        "{\"a\":1" + std::string(400, '0') + "}", "{\"a\":1e400}", "{\"a\":-1e400}", "{\"a\":1e-400}", "{\"a\":4.9e-324}",
        // lone halves of a surrogate pair
        "{\"a\":\"\\ud800\"}", "{\"a\":\"\\udc00\"}", "{\"a\":\"\\ud800x\"}", "{\"a\":\"\\ud800\\n\"}",
        "{\"a\":\"\\ud800\\u0041\"}", "{\"a\":\"\\ud800\\ud800\\udc00\"}", "x\\ud800",
        // what follows the first value, and the wrapping forms' edges
        "{} x}", "{\"a\":1} }", "{\"a\":1} {}", "[1] x ]", "[1], \"b\": [2]", "a\", \"b\": \"c", "abc\\",
        "say \"hi\"", "{oops}", "{\"a\":}", "{\"a\" 1}", "{\"a\":1 \"b\":2}", "[1 2]",
        // deeper than json-c goes
        Nested(32, "{\"a\":", "1", "}"), Nested(32, "[", "1", "]"), Nested(33, "[", "", "]"),
        Nested(31, "[", "[]", "]"), Nested(200, "[", "", "]"),
    };
    for (const std::string& text : texts) EXPECT_FALSE(Compare(text)) << "the one-pass reader should decline: " << text;
}

TEST_F(JsonRead, ADeclinedTextHandsBackTheSlotsItTook) {
    // A hole below the top and fresh slots past it, then a repeat at the end.
    const std::string text = "{\"a\":{\"b\":[[],[]]},\"c\":[{}],\"a\":1}";
    EXPECT_EQ(Json_DecodeDirect(text.c_str()), -2);
    EXPECT_EQ(DS_Maps().Count(), 4);
    EXPECT_EQ(DS_Lists().Count(), 4);
    const int32_t map = Json_DecodeDirect("{\"x\":[]}");
    EXPECT_EQ(map, 1) << "the hole is taken first again";
    EXPECT_EQ(DescribeMap(map), "M1{\"x\":L1/0[],}");
}

}  // namespace
