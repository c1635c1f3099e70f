// Script values: copy and release, element access with copy-on-write, and
// the text form.
#include "script/Value.h"
#include "support/TestScript.h"

#include "base/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

CValue Real(double d) {
    CValue v = {};
    v.real = d;
    return v;
}

CValue Str(const char* text) {
    CValue v = {};
    v.kind = VALUE_STRING;
    if (text) {
        v.text = static_cast<char*>(MEM_ALLOC(strlen(text) + 1, false));
        strcpy(v.text, text);
    }
    return v;
}

int32_t Index(int32_t row, int32_t column) { return row * kArrayRowStride + column; }

const CValue& At(const CValue& v, int32_t row, int32_t column) { return v.array->rows[row].elements[column]; }

std::string Text(const CValue& v) {
    char* buffer = nullptr;
    char* pos = nullptr;
    int32_t capacity = 0;
    CValue::ToText(&pos, &buffer, &capacity, &v);
    std::string s = buffer ? buffer : "";
    MEM_FREE(buffer);
    return s;
}

// Frees the values a test made, whatever path it took.
struct Values {
    CValue a = {}, b = {}, c = {};
    ~Values() {
        CValue::Free(&a);
        CValue::Free(&b);
        CValue::Free(&c);
    }
};

TEST(Value, WritingAnElementOfARealMakesARow) {
    Values v;
    v.a = Real(9);
    CValue x = Real(5);
    ASSERT_TRUE(CValue::SetElement(&v.a, &x, 3));
    ASSERT_EQ(v.a.Kind(), VALUE_ARRAY);
    ASSERT_EQ(v.a.array->rowCount, 1);
    ASSERT_EQ(v.a.array->rows[0].length, 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(At(v.a, 0, c).Kind(), VALUE_REAL);
        EXPECT_EQ(At(v.a, 0, c).real, 0.0);
    }
    EXPECT_EQ(At(v.a, 0, 3).real, 5.0);
}

// Filling an array from empty, element by element and row by row, moves its
// storage a logarithmic number of times; what the script reads is the same.
TEST(Value, ArraysFilledInOrderGrowGeometrically) {
    Values v;
    constexpr int32_t kElements = 30000, kRows = 3000;
    int32_t moves = 0;
    const CValue* last = nullptr;
    for (int32_t i = 0; i < kElements; ++i) {
        CValue x = Real(i);
        ASSERT_TRUE(CValue::SetElement(&v.a, &x, i));
        if (v.a.array->rows[0].elements != last) ++moves;
        last = v.a.array->rows[0].elements;
    }
    EXPECT_LE(moves, 30);
    EXPECT_EQ(v.a.array->rows[0].length, kElements);
    for (int32_t i = 0; i < kElements; i += 997) EXPECT_EQ(At(v.a, 0, i).real, i);

    moves = 0;
    const CValueRow* lastRows = nullptr;
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            CValue x = Real(r * 10 + c);
            ASSERT_TRUE(CValue::SetElement(&v.b, &x, Index(r, c)));
        }
        if (v.b.array->rows != lastRows) ++moves;
        lastRows = v.b.array->rows;
    }
    EXPECT_LE(moves, 30);
    EXPECT_EQ(v.b.array->rowCount, kRows);
    EXPECT_EQ(At(v.b, kRows - 1, 2).real, (kRows - 1) * 10 + 2);
    // A copy holds exactly the elements, and grows again from there.
    CValue::Copy(&v.c, &v.a);
    CValue y = Real(-1);
    ASSERT_TRUE(CValue::SetElement(&v.c, &y, kElements));
    EXPECT_EQ(v.c.array->rows[0].length, kElements + 1);
    EXPECT_EQ(v.a.array->rows[0].length, kElements);
    EXPECT_EQ(At(v.c, 0, kElements - 1).real, kElements - 1);
}

// A row filled after one like it ends with no room over; rows filled side
// by side (column by column) still grow geometrically, not one slot at a
// time; no row keeps room past the row stride.
TEST(Value, RowsTakeTheLengthOfTheRowBeforeOnlyWhenFilledAfterIt) {
    Values v;
    constexpr int32_t kRows = 20, kColumns = 1000;
    for (int32_t r = 0; r < kRows; ++r) {
        for (int32_t c = 0; c < kColumns; ++c) {
            CValue x = Real(r + c);
            ASSERT_TRUE(CValue::SetElement(&v.a, &x, Index(r, c)));
        }
    }
    for (int32_t r = 1; r < kRows; ++r) EXPECT_EQ(v.a.array->rows[r].capacity, kColumns) << r;
    EXPECT_EQ(At(v.a, kRows - 1, kColumns - 1).real, kRows - 1 + kColumns - 1);

    std::vector<int32_t> growths(kRows, 0);
    for (int32_t c = 0; c < kColumns; ++c) {
        for (int32_t r = 0; r < kRows; ++r) {
            const bool made = v.b.Kind() == VALUE_ARRAY && r < v.b.array->rowCount;
            const int32_t before = made ? v.b.array->rows[r].capacity : 0;
            CValue x = Real(r * c);
            ASSERT_TRUE(CValue::SetElement(&v.b, &x, Index(r, c)));
            growths[size_t(r)] += v.b.array->rows[r].capacity != before;
        }
    }
    for (int32_t r = 0; r < kRows; ++r) EXPECT_LE(growths[size_t(r)], 12) << r;
    EXPECT_EQ(At(v.b, kRows - 1, kColumns - 1).real, (kRows - 1) * (kColumns - 1));

    for (int32_t i = 0; i < 2 * kArrayRowStride; ++i) {
        CValue x = Real(i);
        ASSERT_TRUE(CValue::SetElement(&v.c, &x, i));
    }
    EXPECT_EQ(v.c.array->rows[0].capacity, kArrayRowStride);
    EXPECT_EQ(v.c.array->rows[1].capacity, kArrayRowStride);
    EXPECT_EQ(At(v.c, 1, kArrayRowStride - 1).real, 2 * kArrayRowStride - 1);
}

// The heap hands the blocks of freed arrays out again as they were left;
// whatever the room past an array's length held, the elements and rows a
// write passes over read real 0 and empty.
TEST(Value, ElementsPassedByAWriteReadZeroWhateverTheRoomHeld) {
    std::vector<void*> dirty;
    for (size_t size : {sizeof(CValue) * 6, sizeof(CValue) * 21, sizeof(CValueRow) * 6, sizeof(CValueRow) * 21}) {
        for (int i = 0; i < 32; ++i) {
            void* p = MEM_ALLOC(size, false);
            memset(p, 0xA5, size);
            dirty.push_back(p);
        }
    }
    for (void* p : dirty) MEM_FREE(p);
    for (int i = 0; i < 600; ++i) MEM_FREE(MEM_ALLOC(200, false));  // past the double-release window

    Values v;
    struct Write {
        int32_t row, column;
    };
    // Each write grows the room or lands inside it past the length.
    for (const Write w : {Write{0, 0}, Write{0, 1}, Write{0, 4}, Write{0, 20}, Write{1, 0}, Write{5, 3}, Write{20, 0}}) {
        CValue x = Real(7);
        ASSERT_TRUE(CValue::SetElement(&v.a, &x, Index(w.row, w.column)));
    }
    const CValueArray* array = v.a.array;
    ASSERT_EQ(array->rowCount, 21);
    const int32_t lengths[21] = {21, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int32_t r = 0; r < 21; ++r) {
        ASSERT_EQ(array->rows[r].length, lengths[r]) << r;
        for (int32_t c = 0; c < array->rows[r].length; ++c) {
            const bool written = (r == 0 && (c == 0 || c == 1 || c == 4 || c == 20)) || (r == 1 && c == 0) ||
                                 (r == 5 && c == 3) || (r == 20 && c == 0);
            EXPECT_EQ(At(v.a, r, c).kind, uint32_t{VALUE_REAL}) << r << "," << c;
            EXPECT_EQ(At(v.a, r, c).real, written ? 7.0 : 0.0) << r << "," << c;
        }
    }
}

TEST(Value, WritingRowOneLeavesRowZeroEmpty) {
    Values v;
    v.b = Str("s");
    ASSERT_TRUE(CValue::SetElement(&v.a, &v.b, Index(1, 2)));
    ASSERT_EQ(v.a.array->rowCount, 2);
    EXPECT_EQ(v.a.array->rows[0].length, 0);
    EXPECT_EQ(v.a.array->rows[0].elements, nullptr);
    EXPECT_EQ(v.a.array->rows[1].length, 3);
    EXPECT_STREQ(At(v.a, 1, 2).text, "s");
    EXPECT_NE(At(v.a, 1, 2).text, v.b.text);  // its own copy
}

TEST(Value, SharedArrayIsClonedOnWrite) {
    Values v;
    CValue one = Real(1), two = Real(2);
    CValue::SetElement(&v.a, &one, 0);
    CValue::Copy(&v.b, &v.a);
    EXPECT_EQ(v.a.array, v.b.array);
    EXPECT_EQ(v.a.array->refCount, 2);
    CValue::SetElement(&v.b, &two, 0);
    EXPECT_NE(v.a.array, v.b.array);
    EXPECT_EQ(v.a.array->refCount, 1);
    EXPECT_EQ(v.b.array->refCount, 1);
    EXPECT_EQ(At(v.a, 0, 0).real, 1.0);
    EXPECT_EQ(At(v.b, 0, 0).real, 2.0);
}

TEST(Value, CloneCopiesStringsAndSharesNestedArrays) {
    Values v;
    v.b = Str("text");
    CValue::SetElement(&v.a, &v.b, 0);
    CValue::Free(&v.b);
    CValue one = Real(1);
    CValue::SetElement(&v.c, &one, 0);
    CValue::SetElement(&v.a, &v.c, 1);  // a[1] shares c's array
    EXPECT_EQ(v.c.array->refCount, 2);
    CValue shared = {};
    CValue::Copy(&shared, &v.a);
    CValueArray* clone = CValueArray::Clone(v.a.array);
    EXPECT_EQ(v.a.array->refCount, 1);
    EXPECT_EQ(clone->refCount, 1);
    EXPECT_NE(clone->rows[0].elements[0].text, At(v.a, 0, 0).text);
    EXPECT_STREQ(clone->rows[0].elements[0].text, "text");
    EXPECT_EQ(clone->rows[0].elements[1].array, v.c.array);
    EXPECT_EQ(v.c.array->refCount, 3);
    shared.array = clone;  // shared's reference was handed to the clone's count
    CValue::Free(&shared);
    EXPECT_EQ(v.c.array->refCount, 2);
}

TEST(Value, FailedReadsFillTheErrorRecord) {
    Values v;
    CValue x = Real(7);
    for (int c = 0; c < 3; ++c) CValue::SetElement(&v.a, &x, c);
    struct Case { int32_t index; int32_t row, column, rowCount, rowLength; } cases[] = {
        {40, 0, 40, 1, 3},
        {Index(5, 0), 5, 0, 1, -1},
        {-5, 0, -5, 1, 3},
        {-32000, -1, 0, 1, -1},
    };
    for (const Case& c : cases) {
        Test_RestartScript(ScriptSettings{});
        v.b = Real(99);
        EXPECT_FALSE(CValue::GetElement(&v.b, &v.a, c.index)) << c.index;
        EXPECT_EQ(v.b.Kind(), VALUE_REAL);
        EXPECT_EQ(v.b.real, 0.0);
        EXPECT_TRUE(Script_State.run.arrayError.failed);
        EXPECT_EQ(Script_State.run.arrayError.row, c.row);
        EXPECT_EQ(Script_State.run.arrayError.column, c.column);
        EXPECT_EQ(Script_State.run.arrayError.rowCount, c.rowCount);
        EXPECT_EQ(Script_State.run.arrayError.rowLength, c.rowLength);
    }
    EXPECT_TRUE(CValue::GetElement(&v.b, &v.a, 2));
    EXPECT_EQ(v.b.real, 7.0);
    // The whole value: the array is shared, not copied.
    EXPECT_TRUE(CValue::GetElement(&v.c, &v.a, -1));
    EXPECT_EQ(v.c.array, v.a.array);
    EXPECT_EQ(v.a.array->refCount, 2);
    // A non-array reads as itself at any index.
    CValue s = Str("q"), out = {};
    EXPECT_TRUE(CValue::GetElement(&out, &s, 12345));
    EXPECT_STREQ(out.text, "q");
    CValue::Free(&s);
    CValue::Free(&out);
}

TEST(Value, NegativeWritesStoreNothing) {
    Values v;
    CValue x = Real(1);
    EXPECT_FALSE(CValue::SetElement(&v.a, &x, -5));
    EXPECT_TRUE(Script_State.run.arrayError.failed);
    EXPECT_EQ(Script_State.run.arrayError.column, -5);
    ASSERT_EQ(v.a.Kind(), VALUE_ARRAY);
    EXPECT_EQ(v.a.array->rowCount, 1);  // the row was grown before the check
    EXPECT_EQ(v.a.array->rows[0].length, 0);
    EXPECT_FALSE(CValue::SetElement(&v.a, &x, -32000));
    EXPECT_EQ(Script_State.run.arrayError.row, -1);
    EXPECT_EQ(Script_State.run.arrayError.rowLength, -1);
}

TEST(Value, SourceInsideTheTargetSurvivesGrowth) {
    Values v;
    v.b = Str("a fairly long element text");
    CValue::SetElement(&v.a, &v.b, 0);
    // The source lives in the element block that this write reallocates.
    ASSERT_TRUE(CValue::SetElement(&v.a, &At(v.a, 0, 0), 31999));
    EXPECT_STREQ(At(v.a, 0, 31999).text, "a fairly long element text");
    // Storing an array into itself stores a snapshot, not a cycle.
    ASSERT_TRUE(CValue::SetElement(&v.a, &v.a, Index(1, 0)));
    const CValue& inner = At(v.a, 1, 0);
    ASSERT_EQ(inner.Kind(), VALUE_ARRAY);
    EXPECT_NE(inner.array, v.a.array);
    EXPECT_EQ(inner.array->rowCount, 1);
    EXPECT_EQ(inner.array->refCount, 1);
    // Whole-value write of a value onto itself keeps it.
    ASSERT_TRUE(CValue::SetElement(&v.b, &v.b, -1));
    EXPECT_STREQ(v.b.text, "a fairly long element text");
}

TEST(Value, CopyReusesOnlyAStringsOwnBlock) {
    Values v;
    v.a = Str("a long text that makes a large block");
    char* block = v.a.text;
    v.b = Str("shorter");
    CValue::Copy(&v.a, &v.b);
    EXPECT_EQ(v.a.text, block);
    EXPECT_STREQ(v.a.text, "shorter");
    v.c = Str("this text needs a block larger than the first one had");
    CValue::Copy(&v.a, &v.c);
    EXPECT_STREQ(v.a.text, v.c.text);
    EXPECT_NE(v.a.text, v.c.text);

    // A destination that holds an array: its block is never taken for text.
    CValue arr = {}, x = Real(3), tiny = Str("hi");
    CValue::SetElement(&arr, &x, 0);
    CValue alias = {};
    CValue::Copy(&alias, &arr);  // alias shares the array, count 2
    CValueArray* array = arr.array;
    CValue::Copy(&alias, &tiny);
    EXPECT_NE(static_cast<void*>(alias.text), static_cast<void*>(array));
    EXPECT_STREQ(alias.text, "hi");
    EXPECT_EQ(array->refCount, 2);  // Copy releases nothing
    EXPECT_EQ(array->rowCount, 1);
    EXPECT_EQ(At(arr, 0, 0).real, 3.0);
    --array->refCount;  // the reference alias dropped without a release
    CValue::Free(&arr);
    CValue::Free(&alias);
    CValue::Free(&tiny);

    // A null source text frees the old one; the double becomes 0.
    CValue none = Str(nullptr);
    v.c.real = 4;
    CValue::Copy(&v.c, &none);
    EXPECT_EQ(v.c.Kind(), VALUE_STRING);
    EXPECT_EQ(v.c.text, nullptr);
    EXPECT_EQ(v.c.real, 0.0);
}

TEST(Value, FreeAndCopyByKind) {
    CValue s = Str("x");
    CValue::Free(&s);
    EXPECT_EQ(s.Kind(), VALUE_STRING);
    EXPECT_EQ(s.text, nullptr);

    CValue arr = {}, x = Real(1);
    CValue::SetElement(&arr, &x, 0);
    arr.real = 6;
    CValue::Free(&arr);
    EXPECT_EQ(arr.kind, 0u);
    EXPECT_EQ(arr.pointer, nullptr);
    EXPECT_EQ(arr.real, 6.0);

    // Kinds above 2 pass through untouched; the high byte is no part of the kind.
    CValue odd = Real(2), dst = Real(8);
    odd.kind = 7;
    CValue::Copy(&dst, &odd);
    EXPECT_EQ(dst.kind, 7u);
    EXPECT_EQ(dst.real, 8.0);
    CValue::Free(&dst);
    EXPECT_EQ(dst.kind, 7u);
    CValue flagged = Str("tag");
    flagged.kind |= 0x5A000000u;
    EXPECT_EQ(Text(flagged), "tag");
    CValue::Free(&flagged);
    EXPECT_EQ(flagged.text, nullptr);
}

TEST(Value, TextForm) {
    struct Case { double d; const char* text; } cases[] = {
        {3, "3"}, {2.5, "2.50"}, {0.5, "0.50"}, {-0.0, "0"}, {-7, "-7"}, {1e10, "10000000000.00"},
        {2147483647.0, "2147483647"}, {-2147483648.0, "-2147483648"}, {2147483648.0, "2147483648.00"},
        {-1.005, "-1.00"}, {0.125, "0.12"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(Real(c.d)), c.text) << c.d;
    CValue none = Str(nullptr);
    EXPECT_EQ(Text(none), "");

    Values v;
    EXPECT_EQ(Text(v.a), "0");
    CValue one = Real(1), two = Real(2), three = Real(3);
    CValue::SetElement(&v.a, &one, Index(0, 0));
    CValue::SetElement(&v.a, &two, Index(0, 1));
    CValue::SetElement(&v.a, &three, Index(1, 0));
    EXPECT_EQ(Text(v.a), "{ 1,23 }");  // rows run together
    v.b.kind = VALUE_ARRAY;
    v.b.array = CValueArray::New();
    EXPECT_EQ(Text(v.b), "{  }");
    CValue::SetElement(&v.c, &v.a, 1);
    EXPECT_EQ(Text(v.c), "{ 0,{ 1,23 } }");
}

TEST(Value, TextBufferGrowsAndAppends) {
    char* buffer = static_cast<char*>(MEM_ALLOC(4, true));
    char* pos = buffer;
    int32_t capacity = 4;
    CValue a = Str("abc"), b = Str("defgh");
    CValue::ToText(&pos, &buffer, &capacity, &a);
    EXPECT_EQ(capacity, 4);  // "abc" and its NUL fit
    CValue::ToText(&pos, &buffer, &capacity, &b);
    EXPECT_EQ(capacity, 9);  // used 3 + 5 + 1 beats twice 4
    CValue::ToText(&pos, &buffer, &capacity, &a);
    EXPECT_EQ(capacity, 18);  // twice 9 beats 12
    EXPECT_STREQ(buffer, "abcdefghabc");
    EXPECT_EQ(pos, buffer + 11);
    MEM_FREE(buffer);
    CValue::Free(&a);
    CValue::Free(&b);
}

}  // namespace
