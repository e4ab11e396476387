#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jvm/jvm_bridge.h"

namespace {

std::vector<std::string> Split(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    CBufferT<char*> list;
    int n = SplitArguments(list, buffer.data());
    EXPECT_EQ(n, list.length);
    std::vector<std::string> out;
    for (int i = 0; i < list.length; ++i) {
        // Every argument lives inside the rewritten text.
        EXPECT_GE(list.data[i], buffer.data());
        EXPECT_LE(list.data[i], buffer.data() + text.size());
        out.push_back(list.data[i]);
    }
    return out;
}

TEST(SplitArguments, QuotingAndEscapes) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"", {}},
        {"   \t  ", {}},
        {"one", {"one"}},
        {"one \"two three\" four", {"one", "two three", "four"}},
        {"  a \t\t b  ", {"a", "b"}},
        {"a\"\"b", {"ab"}},
        {"\"\"", {""}},
        {"\"\" \"\"", {"", ""}},
        {"x\" \"y", {"x y"}},
        {"a\\ b", {"a b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\b", {"a\\b"}},
        {"\\\tx", {"\tx"}},
        {"\"a\\nb\"", {"a\\nb"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\\\b\"", {"a\\b"}},
        {"ab\\", {"ab\\"}},
        {"\"ab\\", {"ab\\"}},
        {"\"a b", {"a b"}},
        {"\"a  b\" c\"d e\"f", {"a  b", "cd ef"}},
        {"\xc3\xa9t\xc3\xa9 \"\xf0\x9f\x98\x80 x\"", {"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80 x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text: [") + c.text + "]");
        EXPECT_EQ(Split(c.text), c.want);
    }
}

TEST(SplitArguments, AppendsToTheListAndReturnsItsLength) {
    char first[] = "a b";
    char blank[] = "  ";
    char second[] = "\"c d\"";
    CBufferT<char*> list;
    EXPECT_EQ(SplitArguments(list, first), 2);
    EXPECT_EQ(SplitArguments(list, blank), 2);
    EXPECT_EQ(SplitArguments(list, second), 3);
    ASSERT_EQ(list.length, 3);
    EXPECT_STREQ(list.data[0], "a");
    EXPECT_STREQ(list.data[1], "b");
    EXPECT_STREQ(list.data[2], "c d");
    EXPECT_EQ(list.data[0], first);
    EXPECT_EQ(list.data[2], second);
}

}  // namespace
