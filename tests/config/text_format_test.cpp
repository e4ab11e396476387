// Line grammar, line breaks and the normalisation of each source encoding to UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "config/settings.h"
#include "config_test_util.h"

namespace {

struct GrammarCase {
    const char* line;
    bool matches;
    const char* value;
};

TEST(SettingLine, OptionKeyTable) {
    const GrammarCase cases[] = {
        {"option=-Xmx256m", true, "-Xmx256m"},
        {"   OPTION = -Xmx256m", true, "-Xmx256m"},
        {"option -Xss1m", true, "-Xss1m"},
        {"option==x", true, "=x"},
        {"option:x", true, ":x"},
        {"option-x=1", true, "-x=1"},
        {"option", true, ""},
        {"option   ", true, ""},
        {"option =  ", true, ""},
        {"options=1", false, ""},
        {"option_x=1", false, ""},
        {"option9=1", false, ""},
        {"\toption=1", false, ""},
        {"#option=1", false, ""},
        {"opt", false, ""},
        {"", false, ""},
        // Only spaces around the "=" go; everything else is the value's own.
        {"option\t=1", true, "\t=1"},
        {"option = a \"b\" \\c # d = e \t", true, "a \"b\" \\c # d = e \t"},
        {"OpTiOn=MiXeD", true, "MiXeD"},
    };
    for (const GrammarCase& c : cases) {
        SCOPED_TRACE(std::string("line: ") + c.line);
        MyCString value("untouched");
        bool matched = MatchSettingLine(c.line, (int)strlen(c.line), "option", 6, value);
        EXPECT_EQ(matched, c.matches);
        if (c.matches) {
            EXPECT_STREQ(value.c_str(), c.value);
        }
    }
}

TEST(SettingLine, HonoursTheLineLengthNotTheTerminator) {
    // The line is "option=ab"; what follows in memory is not part of it.
    const char text[] = "option=abXYZ";
    MyCString value;
    ASSERT_TRUE(MatchSettingLine(text, 9, "option", 6, value));
    EXPECT_STREQ(value.c_str(), "ab");
    // Cut inside the key: no match, and no read past the given length.
    EXPECT_FALSE(MatchSettingLine(text, 4, "option", 6, value));
}

struct LinesCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(LineReader, EveryBreakCountsOnce) {
    const LinesCase cases[] = {
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"LF CR", "a\n\rb", {"a", "b"}},
        {"CR", "a\rb", {"a", "b"}},
        {"LF", "a\nb", {"a", "b"}},
        {"mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "e"}},
        {"LF LF", "a\n\nb", {"a", "", "b"}},
        {"CR LF CR LF", "a\r\n\r\nb", {"a", "", "b"}},
        {"CR CR", "a\r\rb", {"a", "", "b"}},
        {"LF CR LF", "a\n\r\nb", {"a", "", "b"}},
        {"trailing break", "a\r\n", {"a"}},
        {"only a break", "\n", {""}},
        {"leading break", "\nx", {"", "x"}},
        {"empty", "", {}},
        {"zero byte ends the text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLineReader reader(c.text.c_str());
        MyCString line;
        std::vector<std::string> got;
        while (reader.ReadLine(line)) got.push_back(std::string(line.c_str(), line.length));
        EXPECT_EQ(got, c.lines);
        MyCString after("kept");
        EXPECT_FALSE(reader.ReadLine(after));
        EXPECT_STREQ(after.c_str(), "kept");
    }
}

TEST(LineReader, NullText) {
    CLineReader reader(nullptr);
    MyCString line;
    EXPECT_FALSE(reader.ReadLine(line));
}

struct EncodingCase {
    const char* name;
    std::string source;
    std::string utf8;  // what the configuration text holds afterwards
};

std::string Appended(const std::string& source) {
    CSettingsLoader loader(false);
    loader.AppendText(MyCString(source.data(), (int)source.size()));
    return std::string(loader.data ? loader.data : "", loader.length);
}

TEST(AppendText, EncodingsUnderUtf8Locale) {
    cfgtest::ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    const std::string eAcute = "\xC3\xA9";
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
    const EncodingCase cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBFk=\xC3\xA9\n", "k=" + eAcute + "\n"},
        {"UTF-8 mark keeps a zero byte",
         std::string("\xEF\xBB\xBF"
                     "a\0b",
                     6),
         std::string("a\0b", 3)},
        {"UTF-8 mark keeps invalid bytes as they are", "\xEF\xBB\xBF\xFF", "\xFF"},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", ""},
        {"UTF-16 LE", std::string("\xFF\xFEk\0=\0\xE9\0", 8), "k=" + eAcute},
        {"UTF-16 BE", std::string("\xFE\xFF\0k\0=\0\xE9", 8), "k=" + eAcute},
        {"UTF-16 LE mark alone", "\xFF\xFE", ""},
        {"UTF-16 BE mark alone", "\xFE\xFF", ""},
        {"UTF-16 LE odd last byte dropped",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         "a"},
        {"UTF-16 BE odd last byte dropped", std::string("\xFE\xFF\0a\0", 5), "a"},
        {"UTF-16 LE zero unit ends the text",
         std::string("\xFF\xFE"
                     "a\0\0\0b\0",
                     8),
         "a"},
        {"UTF-16 LE surrogate pair is one character", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), grin},
        {"UTF-16 BE surrogate pair is one character", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), grin},
        {"UTF-16 LE lone high surrogate stays a character",
         std::string("\xFF\xFE\x3D\xD8"
                     "a\0",
                     6),
         "\xED\xA0\xBD"
         "a"},
        {"UTF-16 LE CJK", std::string("\xFF\xFE\x2D\x4E", 4), "\xE4\xB8\xAD"},
        {"no mark, UTF-8 bytes", "k=\xC3\xA9\r\n" + grin, "k=" + eAcute + "\r\n" + grin},
        {"no mark, zero byte ends the text", std::string("ab\0cd", 5), "ab"},
        {"no mark, invalid byte",
         "a\xFF"
         "b",
         "a?b"},
        {"no mark, incomplete character at the end", "a\xC3", "a"},
        {"shorter than a mark", "\xEF\xBB", ""},
        {"one byte FF", "\xFF", "?"},
        {"empty", "", ""},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Appended(c.source), c.utf8);
    }
}

TEST(AppendText, NoMarkUsesTheLocalEncoding) {
    CFG_LATIN1_OR_SKIP(latin1);
    // The same bytes that are UTF-8 "é" read as two Latin-1 characters here.
    EXPECT_EQ(Appended("k=\xE9"), "k=\xC3\xA9");
    EXPECT_EQ(Appended("k=\xC3\xA9"), "k=\xC3\x83\xC2\xA9");
    // A mark decides regardless of the locale.
    EXPECT_EQ(Appended("\xEF\xBB\xBFk=\xC3\xA9"), "k=\xC3\xA9");
}

TEST(AppendText, SourcesAccumulate) {
    cfgtest::ScopedLocale utf8("C.UTF-8");
    CSettingsLoader loader(false);
    loader.AppendText(MyCString("a=1"));
    loader.AppendText(MyCString(std::string("\xFF\xFE"
                                            "b\0",
                                            4)
                                    .c_str(),
                                4));
    loader.AppendText(
        MyCString("\xEF\xBB\xBF"
                  "c"));
    EXPECT_STREQ(loader.c_str(), "a=1bc");
}

}  // namespace

// Text without a mark is converted piece by piece; in every locale the result must be what converting it as
// one piece gives.
std::string ConvertedWhole(const std::string& source) {
    UnicodeString wide(source.data(), (int)source.size());
    Utf8String utf8(wide.c_str());
    return std::string(utf8.data ? utf8.data : "", utf8.length);
}

TEST(AppendText, NoMarkPiecewiseEqualsWholeConversion) {
    const std::string longAscii(70, 'b');
    const std::string sources[] = {
        "caf\xC3\xA9 cr\xC3\xA8me\n\xE2\x82\xAC=1",
        "a\xC3\nb",              // cut short by a line break
        "x\xE2\x82\n\xE2\x82",   // cut short in the middle and at the very end
        "\xC0\xFF\xFE\xC3\xA9",  // not UTF-8 at all, then a character
        std::string("a\xC3\0b\xC3\xA9", 7),
        "k=\x81\x40\x81\x7E\nv=\xB0\xA1z",  // GBK: second bytes "@" and "~"
        std::string(40, 'a') + "\xC3\xA9" + longAscii + std::string("\0c\xC3\xA9", 4),
        std::string(64, 'a') + "\xE9",
    };
    cfgtest::ScopedLocale utf8("C.UTF-8");
    ASSERT_TRUE(utf8.ok());
    EXPECT_EQ(Appended("a\xC3\nb"), "a?\nb");
    const struct {
        const char* name;
        bool compiled;  // made by localedef, which may be missing
        std::string dir;
    } locales[] = {{"C.UTF-8", false, ""},
                   {"C", false, ""},
                   {"en_US.ISO-8859-1", true, cfgtest::Latin1LocaleDir()},
                   {"zh_CN.GBK", true, cfgtest::CompiledLocaleDir("zh_CN", "GBK")}};
    for (const auto& l : locales) {
        if (l.compiled && l.dir.empty()) continue;
        cfgtest::ScopedLocale locale(l.name, l.compiled ? l.dir.c_str() : nullptr);
        if (!locale.ok()) {
            ADD_FAILURE() << "locale " << l.name << " not available";
            continue;
        }
        for (const std::string& s : sources) {
            SCOPED_TRACE(std::string(l.name) + ": " + s);
            EXPECT_EQ(Appended(s), ConvertedWhole(s));
        }
    }
    cfgtest::ScopedLocale gbk("zh_CN.GBK", cfgtest::CompiledLocaleDir("zh_CN", "GBK").c_str());
    if (gbk.ok()) {
        EXPECT_EQ(Appended("k=\x81\x40"), "k=\xE4\xB8\x82");  // U+4E02: its "@" is no character of its own
    }
}
