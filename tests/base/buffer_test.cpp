/*
 * Exercises growable element buffers, zero-terminated strings with the same data and capacity
 * members, and a string array that packs its items into one pool. The tests read data, length and
 * capacity directly, so they fix allocation sizes as well as visible text. A change to the growth
 * arithmetic therefore fails cases here even when the contents stay right.
 */
#include <gtest/gtest.h>

#include "base/strings.h"

namespace {

// Capacity grows in steps rather than to the exact request: from nothing, 9 gives 16 and 100 gives
// 104. A start of 9 first yields 16, after which 17 gives 32 and 40 gives 48, so the result also
// depends on the current capacity. Reserving 0 allocates nothing and data stays null.
TEST(Buffer, GrowthRule) {
    struct Case {
        int start;  // capacity reached first by reserving this (0: none)
        int reserve;
        int want;
    } cases[] = {{0, 1, 8}, {0, 8, 8}, {0, 9, 16}, {0, 17, 24}, {0, 100, 104}, {9, 17, 32}, {9, 40, 48}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " then " << c.reserve);
        CBufferT<char> b;
        if (c.start) b.Reserve(c.start);
        b.Reserve(c.reserve);
        EXPECT_EQ(b.capacity, c.want);
        EXPECT_EQ(b.data == nullptr, c.want == 0);
    }
}

TEST(Buffer, NeverShrinksAndKeepsElements) {
    CBufferT<int> b;
    for (int i = 0; i < 8; ++i) b.Append(i);
    EXPECT_EQ(b.capacity, 8);
    // Capacity counts elements, not bytes: the ninth int no longer fits the 8 slots, so the block
    // grows to 16 and must carry the old values along.
    b.Append(8);
    EXPECT_EQ(b.capacity, 16);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b.data[i], i);
    b.SetLength(0);
    b.Reserve(3);
    EXPECT_EQ(b.capacity, 16);

    CBufferT<char> twenty;
    twenty.Append("abcdefghijklmnopqrst", 20);
    EXPECT_EQ(twenty.capacity, 24);
}

TEST(Buffer, PlainBufferWithoutContentHasNoBlock) {
    CBufferT<char> b(nullptr, 0);
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.capacity, 0);
}

TEST(Buffer, InsertGapMovesTailAndStringKeepsTerminator) {
    MyCString s("held");
    // The returned pointer addresses the gap at index 1, which the caller has to fill. Length
    // becomes 4 + 3 = 7, so the terminator must move to index 7.
    char* gap = s.InsertGap(1, 3);
    memcpy(gap, "XYZ", 3);
    EXPECT_STREQ(s.c_str(), "hXYZeld");
    EXPECT_EQ(s.length, 7);
    EXPECT_EQ(s.data[7], 0);
}

TEST(Buffer, TakeAndFreeDataReturnToBlocklessState) {
    MyCString s("text");
    // Ownership of the block passes to the caller, who releases it with free; the string forgets
    // it and goes back to null data and zero capacity.
    char* block = s.TakeData();
    EXPECT_STREQ(block, "text");
    free(block);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.capacity, 0);
    EXPECT_STREQ(s.c_str(), "");  // usable again: Data gives a terminated block
    EXPECT_EQ(s.capacity, 8);
    s.FreeData();
    EXPECT_EQ(s.data, nullptr);
}

TEST(String, ConstructionAndTerminator) {
    // A string built from null still has a terminated block of 8, unlike the plain buffer, whose
    // Data stays null.
    CStringBufT<char> empty(nullptr, -1);
    EXPECT_EQ(empty.capacity, 8);
    ASSERT_NE(empty.Data(), nullptr);
    EXPECT_EQ(empty.Data()[0], 0);

    MyCString twenty("abcdefghijklmnopqrst");
    EXPECT_EQ(twenty.capacity, 32);
    twenty.SetLength(0);
    EXPECT_EQ(twenty.capacity, 32);
    EXPECT_EQ(twenty.data[0], 0);

    // An explicit count cuts the source short, and the terminator goes after the third character.
    MyCString partial("abcdef", 3);
    EXPECT_STREQ(partial.c_str(), "abc");
    CStringRefT<char> view("measured");
    EXPECT_EQ(view.length, 8);
    CStringRefT<char> none(nullptr);
    EXPECT_EQ(none.length, 0);
}

TEST(String, CopiesOwnTheirBlock) {
    MyCString a("one");
    MyCString b(a);
    // Appending to the copy would change a as well if the two shared a block.
    b.Append("!");
    EXPECT_STREQ(a.c_str(), "one");
    EXPECT_STREQ(b.c_str(), "one!");
    MyCString c(static_cast<MyCString&&>(b));
    EXPECT_STREQ(c.c_str(), "one!");
    a = c;
    EXPECT_STREQ(a.c_str(), "one!");
}

TEST(String, CharAtAndCompare) {
    MyCString abc("abc");
    EXPECT_EQ(abc.CharAt(-1, '#'), '#');
    // Index 3 holds the terminator, yet it counts as out of range and gives the fallback.
    EXPECT_EQ(abc.CharAt(3, '#'), '#');
    EXPECT_EQ(abc.CharAt(1, '#'), 'b');

    struct Case {
        const char* a;
        const char* b;
        int sign;  // -1, 0, 1, or 2 for "non-zero"
        bool ignoreCase;
    } cases[] = {
        {"abc", "abc", 0, false},  {"abc", "abd", -1, false},  {"ab", "abc", 2, false},   {"abc", "ab", 2, false},
        {"true", "TRUE", 0, true}, {"true", "TRUE", 2, false}, {"tRuE", "true", 0, true}, {"true ", "true", 2, true},
        {"yes", "true", 2, true},  {"\x80", "a", -1, false},  // bytes of 128 and above are negative characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        MyCString a(c.a);
        int r = c.ignoreCase ? a.CompareToIgnoreCase(CStringRefT<char>(c.b)) : a.CompareTo(CStringRefT<char>(c.b));
        if (c.sign == 2)
            EXPECT_NE(r, 0);
        else if (c.sign == 0)
            EXPECT_EQ(r, 0);
        else
            EXPECT_LT(r, 0);
    }
    // Pins the exact value -1, where the table only asks for a negative result.
    EXPECT_EQ(MyCString("abc").CompareTo(CStringRefT<char>("abd")), -1);
}

TEST(String, FormatGrowsInsteadOfOverflowing) {
    MyCString s;
    s.Format("%s-%d", "v", 42);
    EXPECT_STREQ(s.c_str(), "v-42");
    EXPECT_EQ(s.capacity, 1032);  // a string at its first block grows to 1032 bytes

    // 5000 characters plus two brackets exceed the 1032 bytes left from the first call, so Format
    // has to grow again without cutting the text.
    std::string big(5000, 'x');
    s.Format("[%s]", big.c_str());
    EXPECT_EQ(s.length, 5002);
    EXPECT_EQ(std::string(s.c_str()), "[" + big + "]");
}

// Items lie end to end with their terminators, and data holds their start offsets: "a" takes 0 to
// 1, the empty string takes 2, "bc" takes 3 to 5, which makes 6 in the pool.
TEST(StringArray, PoolAndOffsets) {
    MyCStringArray a;
    a.Add("a");
    a.Add("");
    a.Add("bc");
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a.data[0], 0);
    EXPECT_EQ(a.data[1], 2);
    EXPECT_EQ(a.data[2], 3);
    EXPECT_EQ(a.pool.length, 6);
    EXPECT_STREQ(a.Item(1), "");
    EXPECT_STREQ(a.Item(2), "bc");

    // Clear keeps the pool's block for reuse, so the address is the same and offsets restart at 0.
    char* block = a.pool.data;
    a.Clear();
    a.Add("z");
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a.data[0], 0);
    EXPECT_EQ(a.pool.data, block);
    EXPECT_STREQ(a.Item(0), "z");
}

TEST(StringArray, ItemsSurvivePoolGrowth) {
    MyCStringArray a;
    // Each temporary string dies right after its Add, so the array must hold its own copy. Offsets
    // stay valid when the pool moves; stored pointers would not.
    for (int i = 0; i < 500; ++i) a.Add(std::to_string(i).c_str());
    for (int i = 0; i < 500; ++i) EXPECT_EQ(std::string(a.Item(i)), std::to_string(i));
}

}  // namespace
