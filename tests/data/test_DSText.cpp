// The text forms byte for byte, their round trips (nested arrays and marked
// values included), and readers that refuse malformed texts without
// touching the container.
#include "data/DS_Index.h"
#include "data/DS_Value.h"

#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::R;
using test_support::S;

class DSText : public test_support::BuiltinTest {};

// Takes a tracked text from a writer.
std::string Take(char* text) {
    std::string s(text);
    MEM_FREE(text);
    return s;
}

std::string Hex(std::initializer_list<int> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

template <class T>
void AddTo(T& container, CValue v) {
    container.Add(&v);
    CValue::Free(&v);
}

TEST_F(DSText, StreamFormsByteForByte) {
    CDS_Stack stack;
    EXPECT_EQ(Take(stack.Write()), Hex({0x65, 0, 0, 0, 0, 0, 0, 0}));

    CDS_List one;
    AddTo(one, R(1));
    EXPECT_EQ(Take(one.Write()), Hex({0x2D, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));

    CDS_List letter;
    AddTo(letter, S("A"));
    EXPECT_EQ(Take(letter.Write()), Hex({0x2D, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x41}));
}

TEST_F(DSText, QueueFormKeepsEverySlot) {
    CDS_Queue q;
    for (double v : {1.0, 2.0, 3.0}) {
        CValue x = R(v);
        q.Enqueue(&x);
    }
    q.Dequeue();
    const std::string text = Take(q.Write());
    // version, tail 3, head 1, 16 slots of 12 bytes.
    EXPECT_EQ(text.substr(0, 32), Hex({0xC9, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0}));
    EXPECT_EQ(text.size(), size_t(2 * (16 + 16 * 12)));
    CDS_Queue back;
    ASSERT_TRUE(back.Read(text.c_str()));
    EXPECT_EQ(Take(back.Write()), text);
    EXPECT_EQ(back.Head()->real, 2);
}

TEST_F(DSText, QueueCompactionShowsInTheForm) {
    CDS_Queue q;
    for (int i = 1; i <= 20; ++i) {
        CValue x = R(i);
        q.Enqueue(&x);
    }
    for (int i = 1; i <= 17; ++i) EXPECT_EQ(q.Dequeue()->real, i);
    const std::string text = Take(q.Write());
    EXPECT_EQ(text.substr(8, 16), Hex({3, 0, 0, 0, 0, 0, 0, 0})) << "tail 3, head 0";
    for (int i = 18; i <= 20; ++i) EXPECT_EQ(q.Dequeue()->real, i);
}

TEST_F(DSText, MapForm) {
    struct Case {
        CValue key, value;
        const char* want;
    } cases[] = {
        {S("a"), R(1), "1:61:3FF0"},
        {R(1), S("a"), "2:3FF0:61"},
        {R(0), R(0), "0::"},
        {R(-2), R(0.5), "0:C0:3FE0"},
        {S("a"), S(""), "3:61:"},
    };
    for (Case& c : cases) {
        CDS_Map map;
        map.Add(&c.key, &c.value);
        EXPECT_EQ(Take(map.Write()), c.want);
        CValue::Free(&c.key);
        CValue::Free(&c.value);
    }
    CDS_Map empty;
    EXPECT_EQ(Take(empty.Write()), "");
}

TEST_F(DSText, MapReading) {
    CDS_Map map;
    ASSERT_TRUE(map.Read("1:61:3FF0,3:62:7A"));
    CValue a = S("a"), b = S("b");
    EXPECT_EQ(map.Find(&a)->value.real, 1);
    EXPECT_STREQ(map.Find(&b)->value.text, "z");
    // Lower-case digits read as upper-case ones.
    ASSERT_TRUE(map.Read("3:6a:7a"));
    CValue j = S("j");
    EXPECT_STREQ(map.Find(&j)->value.text, "z");
    // The empty text is the empty map.
    ASSERT_TRUE(map.Read(""));
    EXPECT_TRUE(map.Empty());
    for (CValue* v : {&a, &b, &j}) CValue::Free(v);
}

TEST_F(DSText, MalformedMapTextsLeaveTheMap) {
    const char* texts[] = {"1", "1:", "1:61", "4:61:3FF0", "1:6:3FF0", "1:61:3FF0,", "1:61:3FG0",
                           "0:3FF000000000000000:0", "1:61:3FF0:", "1:0061:0"};
    CDS_Map map;
    ASSERT_TRUE(map.Read("1:61:3FF0"));
    for (const char* text : texts) {
        EXPECT_FALSE(map.Read(text)) << text;
        EXPECT_EQ(Take(map.Write()), "1:61:3FF0") << text;
    }
}

TEST_F(DSText, EveryFormRoundTrips) {
    // Values of every kind: a real, a string, one without text, a nested
    // array (the record of a marked value has its own test).
    CValue array{};
    CValue inner = S("deep");
    CValue::SetElement(&array, &inner, 1 * kArrayRowStride + 2);
    CValue values[] = {R(-1.5), S("text"), S(nullptr), array, R(1e300)};

    CDS_Stack stack;
    CDS_List list;
    CDS_Priority priority;
    CDS_Grid grid(2, 3);
    int i = 0;
    for (CValue& v : values) {
        stack.Push(&v);
        list.Add(&v);
        priority.Add(&v, &values[4 - i]);
        grid.CombineCell(0, DS_COMBINE_SET, i % 2, i / 2, &v);
        ++i;
    }
    auto again = [](auto& container, auto& fresh) {
        const std::string text = Take(container.Write());
        EXPECT_TRUE(fresh.Read(text.c_str()));
        return text == Take(fresh.Write());
    };
    CDS_Stack stack2;
    CDS_List list2;
    CDS_Priority priority2;
    CDS_Grid grid2(0, 0);
    EXPECT_TRUE(again(stack, stack2));
    EXPECT_TRUE(again(list, list2));
    EXPECT_TRUE(again(priority, priority2));
    EXPECT_TRUE(again(grid, grid2));
    EXPECT_EQ(grid2.Width(), 2);
    EXPECT_EQ(grid2.Height(), 3);
    const CValue* nested = list2.GetValue(3);
    ASSERT_EQ(nested->kind, VALUE_ARRAY);
    EXPECT_STREQ(nested->array->rows[1].elements[2].text, "deep");
    EXPECT_EQ(list2.GetValue(2)->kind, VALUE_STRING);
    EXPECT_EQ(list2.GetValue(2)->text, nullptr);
    EXPECT_EQ(priority2.FindMin()->real, 1e300) << "priorities and values stay paired";
    for (CValue& v : values) CValue::Free(&v);
    CValue::Free(&inner);
}

TEST_F(DSText, MalformedStreamsLeaveTheContainer) {
    CDS_List list;
    AddTo(list, R(1));
    const std::string before = Take(list.Write());
    const std::string version = Hex({0x2D, 1, 0, 0});
    const std::string texts[] = {
        "",                                               // no version
        Hex({0x59, 2, 0, 0}),                             // a grid's version
        version,                                          // no count
        version + Hex({2, 0, 0, 0}) + before.substr(16),  // one record short
        version + Hex({0xFF, 0xFF, 0xFF, 0xFF}),          // negative count
        version + Hex({0xFF, 0xFF, 0xFF, 0x7F}),          // a count no text could hold
        version + Hex({1, 0, 0, 0, 9, 0, 0, 0}),          // unknown kind
        version + Hex({1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0x41}),  // string length past the end
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(list.Read(text.c_str())) << text;
        EXPECT_EQ(Take(list.Write()), before) << text;
    }
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(grid.Read(before.c_str())) << "a list's text is not a grid's";
    EXPECT_FALSE(grid.Read((Hex({0x59, 2, 0, 0}) + Hex({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0})).c_str()));
    EXPECT_FALSE(grid.Read((Hex({0x59, 2, 0, 0}) + Hex({0, 0, 1, 0, 0, 0, 1, 0})).c_str())) << "too many cells";
    EXPECT_EQ(grid.Width(), 1);
    CDS_Queue queue;
    EXPECT_FALSE(queue.Read((Hex({0xC9, 0, 0, 0}) + Hex({1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0})).c_str()))
        << "head past tail";
    // Lower-case digits read in the stream forms too.
    std::string lower = before;
    for (char& c : lower) c = char(tolower(c));
    EXPECT_TRUE(list.Read(lower.c_str()));
    EXPECT_EQ(Take(list.Write()), before);
}

}  // namespace
