// json_decode and json_encode through the built-in table: how texts that are
// not objects are wrapped, what JSON values become (marks on nested maps and
// lists, null members left out), the printed form, round trips, and that the
// top map takes its whole tree with it.
#include "data/DS_Index.h"
#include "data/DS_Value.h"
#include "bindings/data/Function_Http.h"
#include "data/Json.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include "support/BuiltinCall.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace test_support;

// DumpMap, DumpList and Dump call one another, so the last is declared ahead of the two that use
// it. A nested container is followed by its index back into the tables, and the text thus covers
// the whole tree.
std::string Dump(const CValue* v);

// A decoded tree in table order: maps {k:v,...}, lists [v,...], strings
// quoted; a nested container shows only through its mark.
std::string DumpMap(int32_t index) {
    const CDS_Map* map = DS_Maps().Get(index);
    if (!map) return "<no map>";
    std::string out = "{";
    // FindFirst and After walk the table in its own order, not in the order of the text that was
    // decoded, so an expected string must list its members in table order.
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
        // The opening brace is already in the text, so a size above 1 means a member has been
        // written and a comma is due.
        if (out.size() > 1) out += ",";
        // The key is taken as text without a look at its kind, so this suits trees with string
        // keys, as decoded members have.
        out += std::string(n->key.text) + ":" + Dump(&n->value);
    }
    return out + "}";
}

std::string DumpList(int32_t index) {
    CDS_List* list = DS_Lists().Get(index);
    if (!list) return "<no list>";
    std::string out = "[";
    for (int32_t i = 0; i < list->Size(); ++i) out += (i ? "," : "") + Dump(list->GetValue(i));
    return out + "]";
}

std::string Dump(const CValue* v) {
    // The whole kind word is compared, so a real with some other combination of marks ends up as
    // "<kind N>" and fails the comparison visibly instead of passing for a plain number.
    if (v->kind == (VALUE_REAL | kDSMarkMap)) return DumpMap(int32_t(v->real));
    if (v->kind == (VALUE_REAL | kDSMarkList)) return DumpList(int32_t(v->real));
    if (v->kind == VALUE_STRING) return "\"" + std::string(v->text ? v->text : "") + "\"";
    // Numbers go through the encoder's own formatter, so 1.0 shows as 1 and a decoded true, which
    // is stored as the real 1, looks the same.
    if (v->kind == VALUE_REAL) return Json_NumberText(v->real);
    return "<kind " + std::to_string(v->kind) + ">";
}

// Counts the slots in use. Count() also covers slots that have been emptied, so each one is asked
// for its container and null ones are skipped.
int32_t Live(bool maps) {
    int32_t n = 0;
    const int32_t count = maps ? DS_Maps().Count() : DS_Lists().Count();
    for (int32_t i = 0; i < count; ++i) n += maps ? DS_Maps().Get(i) != nullptr : DS_Lists().Get(i) != nullptr;
    return n;
}

class FunctionJson : public BuiltinTest {
protected:
    static void SetUpTestSuite() {
        int32_t id;
        // The built-in table may already hold the group when this suite starts, so it is
        // registered only if a lookup by name fails.
        if (!Code_Function_Find("json_decode", &id)) Function_Http_Init();
    }
    void TearDown() override {
        // The containers live in tables outside the fixture. Without this reset the next test
        // would not start at index 0, which some tests count on.
        DS_ResetAll();
        BuiltinTest::TearDown();
    }
    // Hands back just the index. The decoded tree stays in the tables after the Call is gone,
    // until it is destroyed or the tables are reset.
    static int32_t Decode(CValue arg) { return int32_t(Call("json_decode", {arg}).Real()); }
    static std::string DecodeDump(CValue arg) {
        const int32_t map = Decode(arg);
        // A refused text gives a negative index, which is shown as "-1" so that it can't be mixed
        // up with the "<no map>" of an empty slot.
        return map < 0 ? "-1" : DumpMap(map);
    }
    static std::string Encode(double map) { return Call("json_encode", {R(map)}).Text(); }
};

TEST_F(FunctionJson, TextsThatAreNotObjectsAreWrappedUnderDefault) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // A text is taken as an object or a list when its outer brackets match, with white space
    // around them skipped; "[1,2" lacks the closing one and becomes a string. For {"a":} both
    // attempts fail: it is not JSON, and once put between quotes its own quotes end the string too
    // early.
    const Case cases[] = {
        {"hello", "{default:\"hello\"}"},
        {"[1,2]", "{default:[1,2]}"},
        {" \n[ true, \"a\" ]\t", "{default:[1,\"a\"]}"},
        {"  {\"a\":1}  ", "{a:1}"},
        {"12", "{default:\"12\"}"},
        {"", "{default:\"\"}"},
        {"{", "{default:\"{\"}"},
        {"[1,2", "{default:\"[1,2\"}"},
        {"{oops}", "{default:\"{oops}\"}"},   // not JSON: parsed again as a string
        {"[1,}", "{default:\"[1,}\"}"},
        {"{\"a\":}", "-1"},                   // quotes are not escaped by the wrapping
        {"say \"hi\"", "-1"},
        {"{\"a\":1} x }", "{a:1}"},            // the first value is read, the rest left
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeDump(S(c.text)), c.tree) << "text: " << c.text;
}

// The real is turned into text first, and that text is then wrapped like any other that is not an
// object, hence the quotes in the results. 0.125 has an exact binary form, so it is a true tie
// between 0.12 and 0.13.
TEST_F(FunctionJson, ANumberBecomesItsTextWithTwoDecimals) {
    EXPECT_EQ(DecodeDump(R(3)), "{default:\"3.00\"}");
    EXPECT_EQ(DecodeDump(R(-2.5)), "{default:\"-2.50\"}");
    EXPECT_EQ(DecodeDump(R(0.125)), "{default:\"0.12\"}");  // halves to even, as printf does
    EXPECT_EQ(DecodeDump(R(1e20)), "{default:\"100000000000000000000.00\"}");
}

TEST_F(FunctionJson, ValuesNestAsMarkedMapsAndListsAndNullMembersAreLeftOut) {
    // A null is dropped as a member but keeps its place in a list: "n" disappears, while the null
    // in "k" becomes 0, so the later elements keep their positions. The false at the end becomes 0
    // as well.
    const int32_t map = Decode(S(R"({"n": null, "o": {"k": [1, null, {"z": 2.5}, [3, "x"], false]}})"));
    ASSERT_EQ(map, 0);
    EXPECT_EQ(DumpMap(map), "{o:{k:[1,0,{z:2.5},[3,\"x\"],0]}}");
    const int32_t second = Decode(S(R"({"t": true, "f": false, "i": -7, "big": 12345678901234567, "e": 1e-3})"));
    EXPECT_EQ(second, 3) << "the first free slot after the three maps of the first tree";
    const CDS_Map* types = DS_Maps().Get(second);
    // Looks a member up by a temporary string key, which is freed once Find has returned. A key
    // that is not there gives a zeroed CValue.
    auto value = [&](const char* key) {
        CValue k = S(key);
        const DSMapNode* n = types->Find(&k);
        CValue::Free(&k);
        return n ? n->value : CValue{};
    };
    EXPECT_EQ(value("t").real, 1);
    EXPECT_EQ(value("f").real, 0);
    EXPECT_EQ(value("i").real, -7);
    // Above 2^53 neighbouring doubles are 2 apart, so this odd number can't be held. The text and
    // the literal both round to 12345678901234568, and it is that real which is compared.
    EXPECT_EQ(value("big").real, 12345678901234567.0);
    EXPECT_EQ(value("e").real, 1e-3);

    // The built-ins hand scripts the numbers without their marks.
    Call found("json_decode", {S(R"({"m": {}})")});
    const CDS_Map* outer = DS_Maps().Get(int32_t(found.Real()));
    ASSERT_NE(outer, nullptr);
    // The mark is read from the node itself, since the index that json_decode returns carries
    // none.
    EXPECT_EQ(outer->FindFirst()->value.kind, VALUE_REAL | kDSMarkMap);
}

// A whole number too long for 64 bits is read as the real nearest to it,
// as a real of the same digits is, by both readers; digits inside strings
// and comments stay as they are.
TEST_F(FunctionJson, WholeNumbersPastSixtyFourBitsAreTheNearestReal) {
    // The last of these is 2^64 + 1, just past what an unsigned 64-bit integer holds; the other
    // two are far beyond it on either side of zero.
    const std::string big = "100000000000000000000", negative = "-123123123123123123123123123123",
                      past = "18446744073709551617";
    // Expected numbers take the path the dump takes, strtod and then Json_NumberText, so equal
    // texts mean that the digits were read as the nearest real.
    auto real = [](const std::string& digits) { return Json_NumberText(strtod(digits.c_str(), nullptr)); };
    const std::string list = "{default:[" + real(big) + "," + real(negative) + "," + real(past) + "]}";
    // Pins the helper to a known text. A value held at a 64-bit limit would print as about 9.2e+18
    // or 1.8e+19 instead.
    ASSERT_EQ(real(big), "1e+20");
    struct Case {
        std::string text;
        std::string tree;
    };
    // Strict JSON comes first, then texts with comments, a trailing comma and single quotes, which
    // need a more lenient reader. In the last case the long digits belong to exponents:
    // 1e-100000000000000000000 runs down to 0 and the 2E+ form up to infinity.
    const Case cases[] = {
        {"[" + big + ", " + negative + ", " + past + "]", list},
        {"[" + big + ", /* " + big + " */ " + negative + ", " + past + ",]", list},
        {"[" + big + ", // " + big + "\n " + negative + ", " + past + "]", list},
        {"{'a': " + big + ", 's': '" + big + "', \"t\": \"x " + negative + "\"}",
         "{s:\"" + big + "\",a:" + real(big) + ",t:\"x " + negative + "\"}"},  // the map's order
        {"{\"a\": " + negative + "}", "{a:" + real(negative) + "}"},
        // digits of an exponent are not a number of their own
        {"[1e-" + big + ", 2E+" + big + "]", "{default:[0," + Json_NumberText(INFINITY) + "]}"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeDump(S(c.text.c_str())), c.tree) << "text: " << c.text;
}

TEST_F(FunctionJson, DestroyingTheTopMapDestroysTheWholeTree) {
    const int32_t map = Decode(S(R"({"a": [[{"b": {}}], {}], "c": {"d": []}})"));
    // The five maps are the top one, the one holding "b", the empty one under "b", the empty one
    // beside the inner list, and "c". The three lists are "a", the list inside it and "d".
    EXPECT_EQ(Live(true), 5);
    EXPECT_EQ(Live(false), 3);
    DS_MapDestroy(map);
    EXPECT_EQ(Live(true), 0);
    EXPECT_EQ(Live(false), 0);
}

TEST_F(FunctionJson, NestingIsLimitedTo31Levels) {
    // Builds that many objects around the number 1: nested(2) is {"a":{"a":1}}.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "{\"a\":";
        text += "1";
        for (int i = 0; i < levels; ++i) text += "}";
        return text;
    };
    EXPECT_GE(Decode(S(nested(31).c_str())), 0);
    EXPECT_EQ(Decode(S(nested(32).c_str())), -1);
    // With no closing bracket the text is not taken for a list, so the nesting limit does not
    // apply to its 100000 brackets and the whole text arrives as one string.
    const CDS_Map* unclosed = DS_Maps().Get(Decode(S(std::string(100000, '[').c_str())));
    ASSERT_NE(unclosed, nullptr) << "an unclosed text is a string";
    EXPECT_EQ(strlen(unclosed->FindFirst()->value.text), 100000u);
}

TEST_F(FunctionJson, EncodingWritesKeysValuesAndMarksInThePinnedForm) {
    CDS_Map* map = new CDS_Map();
    const int32_t index = DS_Maps().Add(map);
    // The caller still owns key and value after Add, so both are freed here while the map goes on
    // with its own copies.
    auto add = [&](CValue key, CValue value) {
        map->Add(&key, &value);
        CValue::Free(&key);
        CValue::Free(&value);
    };
    // No map has index 99, so this marked value names nothing. It must come out as null and not
    // break the encoding.
    CValue dangling = R(99);
    dangling.kind |= kDSMarkMap;
    add(R(2.7), S("a/b \"q\" \\ \x01 \xC3\xA9"));
    add(S("real"), R(0.1));
    add(S("whole"), R(-40));
    add(S("gone"), dangling);
    // Table order: gone (bucket 186), the real key 2.7 (302), real (1706), whole (1712).
    EXPECT_EQ(Encode(index), "{ \"gone\": null, \"2\": \"a\\/b \\\"q\\\" \\\\ \\u0001 \xC3\xA9\", "
                             "\"real\": 0.1, \"whole\": -40 }");
    EXPECT_EQ(Encode(index + 0.9), Encode(index)) << "the index is truncated";
    // An index without a map gives an empty text. This includes -1, the result of a failed decode.
    EXPECT_EQ(Encode(7), "");
    EXPECT_EQ(Encode(-1), "");

    const int32_t empty = DS_Maps().Add(new CDS_Map());
    EXPECT_EQ(Encode(empty), "{ }");
}

TEST_F(FunctionJson, DecodedTreesEncodeBackAndReadBackTheSame) {
    const char* texts[] = {
        R"({ "a": { "b": [ 1, "x", { "c": true }, [ ], { } ], "n": null } })",
        R"([ 0.5, -1e300, 1e-300, 123456789012, "\u00e9\n" ])",
        R"({ "k": [ [ [ [ "deep" ] ] ] ] })",
    };
    const char* printed[] = {
        R"({ "a": { "b": [ 1, "x", { "c": 1 }, [ ], { } ] } })",
        "{ \"default\": [ 0.5, -1e+300, 1e-300, 123456789012, \"\xC3\xA9\\n\" ] }",
        R"({ "k": [ [ [ [ "deep" ] ] ] ] })",
    };
    for (size_t i = 0; i < std::size(texts); ++i) {
        const int32_t map = Decode(S(texts[i]));
        const std::string once = Encode(map);
        EXPECT_EQ(once, printed[i]);
        const int32_t again = Decode(S(once.c_str()));
        // The two trees have different indexes, so their contents are compared. After the first
        // pass nothing more may change: encoding the second tree has to repeat the text exactly.
        EXPECT_EQ(DumpMap(again), DumpMap(map));
        EXPECT_EQ(Encode(again), once);
    }
}

// The printed form is json-c's own: random trees printed by json_encode and
// by the library from a tree of its objects built from the same containers.
json_object* Library(const CValue* value, int depth);

json_object* LibraryMap(const CDS_Map* map, int depth) {
    // A null object is how json-c represents null, so an index without a map prints as null, just
    // as json_encode must print it. The depth limit keeps the recursion finite.
    if (!map || depth > 8) return nullptr;
    json_object* object = json_object_new_object();
    for (const DSMapNode* n = map->FindFirst(); n; n = map->After(n)) {
        // A real key is cut to a whole number, so 2, 2.7 and the string "2" all give the name "2".
        const std::string name = n->key.kind == VALUE_STRING ? n->key.text : std::to_string(int32_t(n->key.real));
        // The object takes over the new value. If the name is already there, json-c replaces the
        // value in place, so the last one wins at the position of the first.
        json_object_object_add(object, name.c_str(), Library(&n->value, depth + 1));
    }
    return object;
}

json_object* Library(const CValue* value, int depth) {
    // Marks are tested before the plain kinds because the number under a mark is an index and must
    // not be printed as a value.
    if (value->kind & kDSMarkMap) return LibraryMap(DS_Maps().Get(int32_t(value->real)), depth);
    if (value->kind & kDSMarkList) {
        CDS_List* list = DS_Lists().Get(int32_t(value->real));
        if (!list) return nullptr;
        json_object* array = json_object_new_array();
        for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, Library(list->GetValue(i), depth + 1));
        return array;
    }
    if (value->kind == VALUE_STRING) return json_object_new_string(value->text);
    if (value->kind != VALUE_REAL) return nullptr;
    const double v = value->real;
    // Whole numbers below 2^53 become integers, so -17 prints without a fraction. Negative zero is
    // kept out because an integer would lose its sign, and NaN fails the comparisons and goes on
    // to the line below.
    if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
        return json_object_new_int64(int64_t(v));
    // json-c prints the text given here instead of formatting the double, so both sides share the
    // number texts and the comparison is about layout, escapes and member order.
    return json_object_new_double_s(v, Json_NumberText(v).c_str());
}

TEST_F(FunctionJson, ThePrintedFormIsTheLibrarysOwn) {
    // A fixed seed gives the same trees in every run, so the round named in a failure can be
    // reproduced.
    std::mt19937 rng(7);
    const char* texts[] = {"", "plain", "a/b", "q\"uote", "back\\slash", "tab\tnl\n\x01\x1f", "\xC3\xA9t\xC3\xA9", "2"};
    const double reals[] = {0, -0.0, 1, -17, 0.1, 2.5e-8, 1e22, 123456789012345678901.0, NAN, INFINITY, 2.7, 2};
    std::function<CValue(int)> make = [&](int depth) -> CValue {
        // Below depth 4 lists and maps can be drawn too; from there on just reals, strings and
        // dangling marks, which ends the recursion.
        const unsigned pick = rng() % (depth < 4 ? 6 : 3);
        if (pick == 0) return R(reals[rng() % std::size(reals)]);
        if (pick == 1) return S(texts[rng() % std::size(texts)]);
        if (pick == 2) {
            // Indexes 900 to 902 lie far above the slots that one round fills, as the tables are
            // reset between rounds.
            CValue dangling = R(900 + rng() % 3);
            dangling.kind |= rng() % 2 ? kDSMarkMap : kDSMarkList;
            return dangling;
        }
        if (pick == 3) {
            auto* list = new CDS_List();
            // The container goes into the table before it is filled, and the value holds merely
            // its index. DS_ResetAll disposes of it later, not the freeing of this value.
            CValue v = R(DS_Lists().Add(list));
            for (unsigned i = rng() % 4; i > 0; --i) {
                CValue e = make(depth + 1);
                list->Add(&e);
                CValue::Free(&e);
            }
            v.kind |= kDSMarkList;
            return v;
        }
        auto* map = new CDS_Map();
        CValue v = R(DS_Maps().Add(map));
        for (unsigned i = rng() % 5; i > 0; --i) {
            // Real keys can print as a name already there; json-c keeps one.
            CValue key = rng() % 3 ? S(texts[rng() % std::size(texts)]) : R(reals[rng() % std::size(reals)]);
            CValue e = make(depth + 1);
            map->Add(&key, &e);
            CValue::Free(&key);
            CValue::Free(&e);
        }
        v.kind |= kDSMarkMap;
        return v;
    };
    for (int round = 0; round < 200; ++round) {
        CValue top = make(3);
        // json_encode needs the index of an existing map, so a leaf, a list or a dangling map mark
        // at the top is thrown away and drawn again.
        while (!(top.kind & kDSMarkMap) || !DS_Maps().Get(int32_t(top.real))) {
            CValue::Free(&top);
            DS_ResetAll();
            top = make(3);
        }
        json_object* library = Library(&top, 0);
        // The returned text belongs to the library's object, so it is copied into a string before
        // json_object_put releases it.
        const std::string want = json_object_to_json_string_ext(library, JSON_C_TO_STRING_SPACED);
        json_object_put(library);
        ASSERT_EQ(Encode(top.real), want) << "round " << round;
        DS_ResetAll();
    }
}

// Strings are escaped by the encoder itself: every byte, alone and between
// others, in a key and in a value, against the library's printer.
TEST_F(FunctionJson, EveryByteIsEscapedAsTheLibraryEscapesIt) {
    // Starts at 1 because a zero byte would end the C string.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string alone(1, char(byte));
        // Puts the byte between ordinary characters and at the end of the text: a quote gives
        // a"b". This covers both resuming a run of plain characters after an escape and ending on
        // one.
        const std::string between = "a" + alone + "b" + alone;
        CDS_Map* map = new CDS_Map();
        const int32_t index = DS_Maps().Add(map);
        CValue key = S(between.c_str());
        CValue value = S(alone.c_str());
        map->Add(&key, &value);
        CValue::Free(&key);
        CValue::Free(&value);
        json_object* library = json_object_new_object();
        json_object_object_add(library, between.c_str(), json_object_new_string(alone.c_str()));
        const std::string want = json_object_to_json_string_ext(library, JSON_C_TO_STRING_SPACED);
        json_object_put(library);
        ASSERT_EQ(Encode(index), want) << "byte " << byte;
        DS_ResetAll();
    }
}

TEST_F(FunctionJson, NumbersAreWrittenShortestAndReadBackExactly) {
    // The edges of the number range: 2^53 + 1, which rounds to 2^53, values outside the signed
    // 64-bit range, the smallest subnormal 5e-324, negative zero, NaN and both infinities.
    const double values[] = {0,    -0.0, 1,      -3,     0.1,      1.0 / 3,  2.5e-8,   1e22,     9007199254740993.0,
                            1e18, 123456789012345678901.0, -9.3e18, 1.8446744073709552e19, 5e-324, NAN, INFINITY, -INFINITY};
    for (double v : values) {
        CDS_Map* map = new CDS_Map();
        const int32_t index = DS_Maps().Add(map);
        CValue key = S("v");
        CValue value = R(v);
        map->Add(&key, &value);
        CValue::Free(&key);
        const std::string text = Encode(index);
        const CDS_Map* back = DS_Maps().Get(Decode(S(text.c_str())));
        ASSERT_NE(back, nullptr) << text;
        const double read = back->FindFirst()->value.real;
        // NaN is unequal even to itself, so it needs a test of its own.
        if (std::isnan(v)) EXPECT_TRUE(std::isnan(read)) << text;
        else EXPECT_EQ(read, v) << text;
        // 0 and -0 compare equal, so a lost minus sign would show up only here.
        EXPECT_EQ(std::signbit(read), std::signbit(v)) << text;
    }
    EXPECT_EQ(Json_NumberText(1e22), "1e+22");
    EXPECT_EQ(Json_NumberText(100), "100");
    EXPECT_EQ(Json_NumberText(0.1), "0.1");
}

}  // namespace
