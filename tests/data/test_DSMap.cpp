// Maps: the table order that iteration and the text form follow, keys told
// apart by value even when their CRC-32 collides, and clearing with the
// nested containers that marked values name.
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::R;
using test_support::S;

class DSMap : public test_support::BuiltinTest {};

// Owned key and value views for one call.
struct Pair {
    CValue key, value;
    Pair(CValue k, CValue v) : key(k), value(v) {}
    ~Pair() {
        CValue::Free(&key);
        CValue::Free(&value);
    }
};

std::string Show(const CValue& v) {
    if (v.kind == VALUE_STRING) return std::string("'") + (v.text ? v.text : "") + "'";
    char b[32];
    snprintf(b, sizeof b, "%g", v.real);
    return b;
}

std::vector<std::string> Order(const CDS_Map& map) {
    std::vector<std::string> keys;
    for (const DSMapNode* n = map.FindFirst(); n; n = map.After(n)) keys.push_back(Show(n->key));
    return keys;
}

void Add(CDS_Map& map, CValue key, CValue value = R(0)) {
    Pair p(key, value);
    map.Add(&p.key, &p.value);
}

TEST_F(DSMap, IterationFollowsTheBuckets) {
    using V = std::vector<std::string>;
    CDS_Map letters;
    for (const char* k : {"a", "b", "c"}) Add(letters, S(k));
    EXPECT_EQ(Order(letters), (V{"'b'", "'c'", "'a'"}));

    CDS_Map reals;
    for (double k : {0.0, 1.0, 2.0}) Add(reals, R(k));
    EXPECT_EQ(Order(reals), (V{"0", "2", "1"}));

    CDS_Map small(8);
    for (const char* k : {"a", "b", "c"}) Add(small, S(k));
    EXPECT_EQ(Order(small), (V{"'c'", "'a'", "'b'"}));

    CDS_Map network(8);
    for (const char* k : {"id", "type", "size", "buffer", "socket", "ip"}) Add(network, S(k));
    EXPECT_EQ(Order(network), (V{"'ip'", "'socket'", "'size'", "'buffer'", "'type'", "'id'"}));
}

TEST_F(DSMap, FindNextAndPreviousWalkTheTableOrder) {
    CDS_Map map;
    for (const char* k : {"a", "b", "c"}) Add(map, S(k));
    struct Case {
        bool next;
        const char* key;
        const char* want;  // null: none
    } cases[] = {
        {true, "b", "c"}, {true, "c", "a"}, {true, "a", nullptr}, {false, "b", nullptr},
        {false, "a", "c"}, {false, "c", "b"}, {true, "missing", nullptr},
    };
    for (const Case& c : cases) {
        CValue key = S(c.key);
        const DSMapNode* n = c.next ? map.FindNext(&key) : map.FindPrevious(&key);
        if (c.want) {
            ASSERT_NE(n, nullptr) << c.key;
            EXPECT_STREQ(n->key.text, c.want) << c.key;
        } else {
            EXPECT_EQ(n, nullptr) << c.key;
        }
        CValue::Free(&key);
    }
    EXPECT_STREQ(map.FindLast()->key.text, "a");
}

TEST_F(DSMap, IterationMatchesKeysByValue) {
    // -0 hashes apart from 0 but equals it; the walk still finds it.
    CDS_Map map;
    Add(map, R(0.0));
    Add(map, R(2.0));
    CValue negativeZero = R(-0.0);
    ASSERT_NE(map.FindNext(&negativeZero), nullptr);
    EXPECT_EQ(map.FindNext(&negativeZero)->key.real, 2.0);
    EXPECT_FALSE(map.Exists(&negativeZero)) << "0 and -0 are different keys";
}

TEST_F(DSMap, KeysAreTheirKindAndBytes) {
    CDS_Map map;
    Add(map, S("1"), R(1));
    Add(map, R(1), R(2));
    Add(map, R(1.0000000001), R(3));
    Add(map, R(0.0), R(4));
    Add(map, R(-0.0), R(5));
    EXPECT_EQ(map.Size(), 5);
    // A key without text is the empty text.
    Add(map, S(""), R(6));
    CValue none = S(nullptr);
    ASSERT_NE(map.Find(&none), nullptr);
    EXPECT_EQ(map.Find(&none)->value.real, 6);
}

TEST_F(DSMap, CollidingHashesStayTwoKeys) {
    // These two texts have the same CRC-32.
    CValue first = S("xs4ibwwl"), second = S("adwoqc8j");
    ASSERT_EQ(DS_MapHash(&first), DS_MapHash(&second));
    CDS_Map map;
    CValue one = R(1), two = R(2);
    EXPECT_TRUE(map.Add(&first, &one));
    EXPECT_TRUE(map.Add(&second, &two));
    EXPECT_EQ(map.Find(&first)->value.real, 1);
    EXPECT_EQ(map.Find(&second)->value.real, 2);
    EXPECT_STREQ(map.FindNext(&first)->key.text, "adwoqc8j") << "arrival order inside the bucket";
    EXPECT_TRUE(map.Delete(&second));
    EXPECT_EQ(map.Find(&second), nullptr);
    EXPECT_EQ(map.Find(&first)->value.real, 1);
    CValue::Free(&first);
    CValue::Free(&second);
}

TEST_F(DSMap, AddReplaceAndCopy) {
    CDS_Map map;
    CValue k = S("k"), one = R(1), two = R(2);
    EXPECT_TRUE(map.Add(&k, &one));
    EXPECT_FALSE(map.Add(&k, &two));
    EXPECT_EQ(map.Find(&k)->value.real, 1);
    EXPECT_TRUE(map.Replace(&k, &two));
    EXPECT_EQ(map.Find(&k)->value.real, 2);
    CValue fresh = S("new");
    EXPECT_FALSE(map.Replace(&fresh, &one));
    EXPECT_EQ(map.Size(), 2);

    CValue marked = R(7);
    marked.kind = kDSMarkMap;
    Add(map, S("nested"), marked);
    CDS_Map copy;
    copy.Copy(&map);
    EXPECT_EQ(Order(copy), Order(map));
    CValue nested = S("nested");
    EXPECT_EQ(copy.Find(&nested)->value.kind, VALUE_REAL) << "marks are dropped";
    // A map copied into itself is cleared first, and so ends empty.
    copy.Copy(&copy);
    EXPECT_TRUE(copy.Empty());
    for (CValue* v : {&k, &fresh, &nested}) CValue::Free(v);
}

CValue Mark(uint32_t mark, int32_t index) {
    CValue v = R(index);
    v.kind = mark;
    return v;
}

TEST_F(DSMap, ClearingDestroysTheNestedTree) {
    // map 0 -> list 0 -> map 1 -> list 1, and list 0 also holds map 2.
    const int32_t top = DS_Maps().Add(new CDS_Map());
    const int32_t inner = DS_Maps().Add(new CDS_Map());
    const int32_t third = DS_Maps().Add(new CDS_Map());
    const int32_t outerList = DS_Lists().Add(new CDS_List());
    const int32_t innerList = DS_Lists().Add(new CDS_List());
    Add(*DS_Maps().Get(top), S("list"), Mark(kDSMarkList, outerList));
    CValue m1 = Mark(kDSMarkMap, inner), m2 = Mark(kDSMarkMap, third), l1 = Mark(kDSMarkList, innerList);
    DS_Lists().Get(outerList)->Add(&m1);
    DS_Lists().Get(outerList)->Add(&m2);
    Add(*DS_Maps().Get(inner), S("deep"), l1);

    DS_Maps().Get(top)->Clear();
    EXPECT_NE(DS_Maps().Get(top), nullptr) << "a clear keeps the map itself";
    EXPECT_TRUE(DS_Maps().Get(top)->Empty());
    EXPECT_EQ(DS_Lists().Get(outerList), nullptr);
    EXPECT_EQ(DS_Maps().Get(inner), nullptr);
    EXPECT_EQ(DS_Maps().Get(third), nullptr);
    EXPECT_EQ(DS_Lists().Get(innerList), nullptr);
}

TEST_F(DSMap, ClearingVisitsEachContainerOnce) {
    // A map holding itself, and two maps holding each other.
    const int32_t self = DS_Maps().Add(new CDS_Map());
    Add(*DS_Maps().Get(self), S("me"), Mark(kDSMarkMap, self));
    DS_Maps().Get(self)->Clear();
    ASSERT_NE(DS_Maps().Get(self), nullptr);
    EXPECT_TRUE(DS_Maps().Get(self)->Empty());

    const int32_t a = DS_Maps().Add(new CDS_Map());
    const int32_t b = DS_Maps().Add(new CDS_Map());
    Add(*DS_Maps().Get(a), S("b"), Mark(kDSMarkMap, b));
    Add(*DS_Maps().Get(b), S("a"), Mark(kDSMarkMap, a));
    const int32_t list = DS_Lists().Add(new CDS_List());
    CValue selfList = Mark(kDSMarkList, list), toA = Mark(kDSMarkMap, a);
    DS_Lists().Get(list)->Add(&selfList);
    DS_Lists().Get(list)->Add(&toA);
    Add(*DS_Maps().Get(b), S("list"), Mark(kDSMarkList, list));
    DS_MapDestroy(a);
    EXPECT_EQ(DS_Maps().Get(a), nullptr);
    EXPECT_EQ(DS_Maps().Get(b), nullptr);
    EXPECT_EQ(DS_Lists().Get(list), nullptr);
    EXPECT_NE(DS_Maps().Get(self), nullptr);
}

}  // namespace

namespace {

// Large maps look keys up through an index of their own; what they find,
// add and delete must be what the chains give, repeats of a key included.
TEST_F(DSMap, LargeMapsFindWhatTheChainsHold) {
    CDS_Map map(8);
    std::mt19937 rng(5);
    std::map<std::string, double> want;
    for (int round = 0; round < 3000; ++round) {
        const std::string key = "k" + std::to_string(rng() % 700);
        CValue k = S(key.c_str()), v = R(round);
        if (rng() % 3 == 0) {
            EXPECT_EQ(map.Delete(&k), want.erase(key) == 1) << key;
        } else {
            EXPECT_EQ(map.Add(&k, &v), want.emplace(key, round).second) << key;
        }
        CValue::Free(&k);
    }
    EXPECT_EQ(map.Size(), int32_t(want.size()));
    for (const auto& [key, value] : want) {
        CValue k = S(key.c_str());
        ASSERT_NE(map.Find(&k), nullptr) << key;
        EXPECT_EQ(map.Find(&k)->value.real, value) << key;
        CValue::Free(&k);
    }
    // A text with a key twice: lookups see the first, then, once it is
    // deleted, the second.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        char entry[32];
        snprintf(entry, sizeof entry, "1:%02X%02X:%s,", 'a' + i / 26, 'a' + i % 26, i == 7 ? "3FF0" : "");
        text += entry;
    }
    text += "1:6168:4000";  // "ah" again, now 2
    ASSERT_TRUE(map.Read(text.c_str()));
    CValue ah = S("ah");
    EXPECT_EQ(map.Find(&ah)->value.real, 1);
    EXPECT_TRUE(map.Delete(&ah));
    ASSERT_NE(map.Find(&ah), nullptr);
    EXPECT_EQ(map.Find(&ah)->value.real, 2);
    EXPECT_TRUE(map.Delete(&ah));
    EXPECT_FALSE(map.Exists(&ah));
    EXPECT_EQ(map.Size(), 99);
    CValue::Free(&ah);
}

// Small maps hold their pairs in one chain until they outgrow it; the order,
// the walks both ways and lookups are those of the buckets before, across
// and after the change.
TEST_F(DSMap, SmallMapsKeepTheTableOrderAcrossTheChange) {
    CDS_Map map;
    std::mt19937 rng(11);
    std::vector<std::pair<uint32_t, std::string>> arrived;  // (bucket, shown key) in arrival order
    for (int round = 0; round < 400; ++round) {
        const bool real = rng() % 4 == 0;
        const std::string name = "k" + std::to_string(rng() % 60);
        CValue key = real ? R(double(rng() % 60)) : S(name.c_str());
        const std::string shown = Show(key);
        if (rng() % 5 == 0 && !arrived.empty()) {
            const bool present = map.Exists(&key);
            EXPECT_EQ(map.Delete(&key), present);
            std::erase_if(arrived, [&](const auto& p) { return p.second == shown; });
        } else if (map.Add(&key, &key)) {
            arrived.emplace_back(DS_MapHash(&key) & 4095, shown);
        }
        CValue::Free(&key);
        auto want = arrived;
        std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> keys;
        for (const auto& p : want) keys.push_back(p.second);
        ASSERT_EQ(Order(map), keys) << "round " << round;
        ASSERT_EQ(map.Size(), int32_t(keys.size()));
        if (keys.empty()) continue;
        EXPECT_EQ(Show(map.FindLast()->key), keys.back());
        const size_t i = rng() % keys.size();
        const DSMapNode* at = map.FindFirst();
        for (size_t j = 0; j < i; ++j) at = map.After(at);
        const DSMapNode* before = map.FindPrevious(&at->key);
        EXPECT_EQ(before ? Show(before->key) : "none", i ? keys[i - 1] : "none") << "round " << round;
    }
}

}  // namespace

namespace {

// A bucket count below 1 is one bucket: every key in it, in arrival order.
TEST_F(DSMap, BucketCountsBelowOneAreOne) {
    for (int32_t buckets : {0, -5}) {
        CDS_Map map(buckets);
        EXPECT_EQ(map.BucketCount(), 1);
        for (const char* k : {"b", "a", "c"}) Add(map, S(k));
        EXPECT_EQ(Order(map), (std::vector<std::string>{"'b'", "'a'", "'c'"}));
    }
}

}  // namespace
