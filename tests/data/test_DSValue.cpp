// The ds comparison with its precision, the in-place combination of cells,
// and the value records of the text forms.
#include "data/DS_Value.h"

#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using test_support::R;
using test_support::S;

// The data layer's listener puts the precision back after each test.
class DSValue : public test_support::BuiltinTest {};

CValue Marked(uint32_t mark, double index) {
    CValue v = R(index);
    v.kind = mark;
    return v;
}

TEST_F(DSValue, ComparisonTable) {
    struct Case {
        const char* what;
        CValue a, b;
        double precision;
        int32_t want;
    } cases[] = {
        {"within the precision", R(1.0), R(1.0 + 1e-9), 1e-8, 0},
        {"precision 0 makes no two reals equal", R(1.0), R(1.0), 0.0, 1},
        {"single-precision rounding", R(16777216), R(16777217), 1e-8, 0},
        {"smaller real", R(1), R(2), 1e-8, -1},
        {"larger real", R(2), R(1), 1e-8, 1},
        {"a wide precision", R(1), R(1.4), 0.5, 0},
        {"real before string", R(5), S("5"), 1e-8, -1},
        {"string after real", S("5"), R(5), 1e-8, 1},
        {"bytes", S("abc"), S("abd"), 1e-8, -1},
        {"unsigned bytes", S("\xC3"), S("a"), 1e-8, 1},
        {"empty texts", S(""), S(""), 1e-8, 0},
        {"a string without text equals nothing", S(nullptr), S(nullptr), 1e-8, 1},
        {"without text second", S("a"), S(nullptr), 1e-8, 1},
        {"marked is not a real", R(0), Marked(kDSMarkMap, 0), 1e-8, -1},
        {"marked against a real", Marked(kDSMarkList, 0), R(0), 1e-8, 1},
    };
    for (Case& c : cases) {
        DS_SetPrecision(c.precision);
        EXPECT_EQ(DS_Compare(&c.a, &c.b), c.want) << c.what;
        CValue::Free(&c.a);
        CValue::Free(&c.b);
    }
}

TEST_F(DSValue, PrecisionIsStoredAsItsAbsoluteValue) {
    DS_SetPrecision(-0.5);
    EXPECT_EQ(DS_GetPrecision(), 0.5);
}

TEST_F(DSValue, Combination) {
    struct Case {
        const char* what;
        int32_t op;
        CValue cell, value;
        uint32_t kind;
        double real;
        const char* text;
    } cases[] = {
        {"add strings", DS_COMBINE_ADD, S("ab"), S("cd"), VALUE_STRING, 0, "abcd"},
        {"add reals", DS_COMBINE_ADD, R(2), R(3), VALUE_REAL, 5, nullptr},
        {"add of mixed kinds sets", DS_COMBINE_ADD, R(3), S("x"), VALUE_STRING, 0, "x"},
        {"multiply a string changes nothing", DS_COMBINE_MULTIPLY, S("x"), R(3), VALUE_STRING, 0, "x"},
        {"multiply reals", DS_COMBINE_MULTIPLY, R(4), R(2.5), VALUE_REAL, 10, nullptr},
        {"set a real over a string", DS_COMBINE_SET, S("old"), R(7), VALUE_REAL, 7, nullptr},
        {"set a string without text", DS_COMBINE_SET, S("old"), S(nullptr), VALUE_STRING, 0, nullptr},
        {"other operations change nothing", 4, R(1), R(9), VALUE_REAL, 1, nullptr},
    };
    for (Case& c : cases) {
        DS_Combine(c.op, &c.cell, &c.value);
        EXPECT_EQ(c.cell.kind, c.kind) << c.what;
        if (c.kind == VALUE_REAL) EXPECT_EQ(c.cell.real, c.real) << c.what;
        else if (c.text) EXPECT_STREQ(c.cell.text, c.text) << c.what;
        else EXPECT_EQ(c.cell.text, nullptr) << c.what;
        CValue::Free(&c.cell);
        CValue::Free(&c.value);
    }
}

TEST_F(DSValue, AddingStringsKeepsTheWholeText) {
    const std::string a(1000, 'a'), b(1000, 'b');
    CValue cell = S(a.c_str()), value = S(b.c_str());
    DS_Combine(DS_COMBINE_ADD, &cell, &value);
    EXPECT_EQ(std::string(cell.text), a + b);
    CValue::Free(&cell);
    CValue::Free(&value);
}

CValue RoundTrip(const CValue& v, std::string* bytes) {
    bytes->clear();
    DS_WriteValue(bytes, &v);
    DSReader reader{reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()};
    CValue back{};
    EXPECT_TRUE(DS_ReadValue(&back, &reader));
    EXPECT_EQ(reader.position, bytes->size());
    return back;
}

TEST_F(DSValue, RecordsRoundTrip) {
    std::string bytes;
    CValue empty = S("");
    CValue back = RoundTrip(empty, &bytes);
    EXPECT_EQ(bytes, std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(back.kind, VALUE_STRING);
    EXPECT_EQ(back.text, nullptr) << "an empty string reads back without text";
    CValue::Free(&empty);

    CValue array{};
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) {
            CValue e = R(r * 10 + c);
            CValue::SetElement(&array, &e, r * kArrayRowStride + c);
        }
    CValue copy = RoundTrip(array, &bytes);
    ASSERT_EQ(copy.kind, VALUE_ARRAY);
    ASSERT_EQ(copy.array->rowCount, 2);
    for (int32_t r = 0; r < 2; ++r) {
        ASSERT_EQ(copy.array->rows[r].length, 3);
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(copy.array->rows[r].elements[c].real, r * 10 + c);
    }
    CValue::Free(&array);
    CValue::Free(&copy);

    // A marked value is its kind word alone, and comes back as a plain 0 so
    // that it cannot name some other container.
    CValue marked = Marked(kDSMarkMap, 3);
    CValue plain = RoundTrip(marked, &bytes);
    EXPECT_EQ(bytes, std::string("\0\0\0\x80", 4));
    EXPECT_EQ(plain.kind, VALUE_REAL);
    EXPECT_EQ(plain.real, 0.0);
}

TEST_F(DSValue, MalformedRecordsFailWithoutReadingPastTheEnd) {
    const std::string cases[] = {
        std::string("\x00\x00", 2),                         // short kind
        std::string("\x00\x00\x00\x00\x00\x00", 6),         // short real
        std::string("\x01\x00\x00\x00\x05\x00\x00\x00" "ab", 10),  // length past the end
        std::string("\x01\x00\x00\x00\xFF\xFF\xFF\xFF", 8),  // negative length
        std::string("\x07\x00\x00\x00", 4),                 // unknown kind
        std::string("\x02\x00\x00\x00\xFF\xFF\xFF\x7F", 8),  // rows the bytes cannot hold
        std::string("\x02\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00", 16),  // row cut short
    };
    for (const std::string& bytes : cases) {
        // A copy on the heap, exactly sized, so a read past it is caught.
        std::string exact(bytes);
        DSReader reader{reinterpret_cast<const uint8_t*>(exact.data()), exact.size()};
        CValue v{};
        EXPECT_FALSE(DS_ReadValue(&v, &reader)) << testing::PrintToString(bytes);
        CValue::Free(&v);
    }
}

}  // namespace
