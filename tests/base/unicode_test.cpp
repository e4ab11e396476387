/*
 * Checks conversions between UTF-8, UTF-16 units, wide strings and the encoding of the current
 * locale, including what malformed input turns into. The fixture selects a UTF-8 locale before
 * each of its tests, because the local conversions follow setlocale. Decoded results pass through
 * Chars, so they compare as whole code points. The strict check at the end needs no fixture and
 * only accepts or rejects bytes.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>
#include <locale.h>

namespace {

class Unicode : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr); }
    // The locale belongs to the whole process, so it is put back for the next test, also after a
    // test that chose another one itself.
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

std::u32string Chars(const UnicodeString& s) {
    std::u32string out;
    for (int i = 0; i < s.length; ++i) out += (char32_t)s.data[i];
    return out;
}

// A stray byte gives one "?" and decoding goes on behind it, but a lead followed by some of its
// continuations gives a single mark for all of them: E2 82 41 becomes "?A", whereas F4 90 80 80
// becomes four marks.
TEST_F(Unicode, Utf8Decoding) {
    struct Case {
        const char* in;
        std::u32string want;
    } cases[] = {
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\x80", U"?"},
        {"\xC3"
         "A",
         U"?A"},
        {"x\xE2\x82", U"x"},                  // incomplete at the very end: dropped
        {"\xF0\x9F\x98\x80", U"\U0001F600"},  // four-byte form
        {"\xF0\x9F\x98", U""},                // incomplete four-byte form at the end
        {"\xF0\x41\x42\x43", U"?ABC"},        // lead without continuations
        {"\xF8\x80\x80\x80\x80", U"?????"},   // five-byte lead is not a form at all
        {"\xF4\x90\x80\x80", U"????"},        // above U+10FFFF
        {"\xE2\x82\x41zz", U"?Azz"},
        {"\xE2\x41\x42", U"?AB"},
        {"\xFF", U"?"},
        {"", U""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Chars(UnicodeStringFromUtf8(c.in, (int)strlen(c.in))), c.want);
    }
    EXPECT_EQ(UnicodeStringFromUtf8(nullptr, 5).length, 0);
}

TEST_F(Unicode, Utf8Encoding) {
    struct Case {
        const wchar_t* in;
        const char* want;
    } cases[] = {
        {L"\u00E9", "\xC3\xA9"},
        {L"\u20AC", "\xE2\x82\xAC"},
        {L"A", "A"},
        {L"\U0001F600", "\xF0\x9F\x98\x80"},
        {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        Utf8String u(c.in);
        EXPECT_STREQ(u.c_str(), c.want);
    }
    Utf8String three(L"\u20AC\u20AC\u20AC");
    // Three characters of three bytes each and the terminator need room for 10.
    EXPECT_GE(three.capacity, 3 * 3 + 1);
    EXPECT_EQ(Utf8String(nullptr).length, 0);
}

TEST_F(Unicode, Utf16SurrogatePairsRoundTrip) {
    // 0x10000 + ((0xD83D - 0xD800) << 10) + (0xDE00 - 0xDC00) is 0x1F600. The count -1 below reads
    // up to the zero unit.
    const unsigned short pair[] = {0xD83D, 0xDE00, 0};
    UnicodeString wide(pair, -1);
    EXPECT_EQ(Chars(wide), U"\U0001F600");
    UcsString back(wide.c_str());
    ASSERT_EQ(back.length, 2);
    EXPECT_EQ(back.data[0], 0xD83D);
    EXPECT_EQ(back.data[1], 0xDE00);

    // Unpaired surrogates stay characters of their own; the count and a zero unit both stop.
    const unsigned short lone[] = {0xDE00, 0x41, 0xD83D, 0};
    EXPECT_EQ(Chars(UnicodeString(lone, -1)), (std::u32string{0xDE00, 0x41, 0xD83D}));
    EXPECT_EQ(Chars(UnicodeString(lone, 2)), (std::u32string{0xDE00, 0x41}));
    // No zero unit here: only the count of 1 ends the input, so the low half behind it must not be
    // joined on.
    const unsigned short cut[] = {0xD83D, 0xDE00};
    EXPECT_EQ(Chars(UnicodeString(cut, 1)), (std::u32string{0xD83D}));
}

TEST_F(Unicode, SwapByteOrder) {
    const unsigned short be[] = {0x4100, 0xAC20};
    UcsString s(be, 2);
    s.SwapByteOrder();
    EXPECT_EQ(s.data[0], 0x0041);
    EXPECT_EQ(s.data[1], 0x20AC);
}

TEST_F(Unicode, LocalEncodingRoundTrip) {
    UnicodeString wide("caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(Chars(wide), U"caf\u00E9 \U0001F600");
    MyCString local;
    WideToLocal(local, wide.c_str());
    EXPECT_STREQ(local.c_str(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(UnicodeString(nullptr).length, 0);
    EXPECT_EQ(UnicodeString("").length, 0);
    // The literal is split because b is a hexadecimal digit and would be taken into the escape.
    EXPECT_EQ(Chars(UnicodeString("a\xFF"
                                  "b")),
              U"a?b");  // not UTF-8: one "?" per bad byte
}

TEST_F(Unicode, LatinOneLocale) {
    if (!setlocale(LC_ALL, "en_US.ISO-8859-1") && !setlocale(LC_ALL, "de_DE.ISO-8859-1"))
        GTEST_SKIP() << "no Latin-1 locale installed";
    EXPECT_EQ(Chars(UnicodeString("\xE9")), U"\u00E9");
    MyCString local = Utf8ToLocal("caf\xC3\xA9");
    EXPECT_STREQ(local.c_str(), "caf\xE9");
    EXPECT_STREQ(LocalToUtf8("\xE9").c_str(), "\xC3\xA9");
    MyCString unrepresentable = Utf8ToLocal("\xE2\x82\xAC");
    EXPECT_STREQ(unrepresentable.c_str(), "?");
}

TEST_F(Unicode, CLocaleHasNoHighCharacters) {
    setlocale(LC_ALL, "C");
    EXPECT_STREQ(Utf8ToLocal("plain").c_str(), "plain");
    MyCString s = Utf8ToLocal("\xC3\xA9");
    // Only the length is fixed: the two bytes are one character and leave one replacement,
    // whatever that is.
    EXPECT_EQ(s.length, 1);
}

// What the running instance accepts of another run: RFC 3629 and nothing more lenient.
TEST(StrictUtf8, ShortestFormsWithoutSurrogatesUpToU10FFFF) {
    // Overlong forms are refused by value: E0 9F BF would be U+07FF, which fits in two bytes, and
    // F0 8F BF BF would be U+FFFF, which fits in three. A std::string carries its size, so a zero
    // byte can lie inside a case.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {std::string("a\0b", 3), true},  // a zero byte is a character; the message rule is stricter
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"\xED\x9F\xBF\xEE\x80\x80", true},  // U+D7FF and U+E000, beside the surrogates
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\x80", false},                     // a continuation alone
        {"\xC0\xAF", false},                 // overlong "/"
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},  // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},  // the surrogate U+D800
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE2\x82", false},  // cut at the end
        {"\xE2\x82z", false},
        {"\xF0\x9F\x98", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(IsStrictUtf8(c.bytes.data(), (int)c.bytes.size()), c.valid);
    }
}

}  // namespace
