// Setting lookup over a configuration text assembled as loading does: external part, CR LF, embedded.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "config/settings.h"
#include "config_test_util.h"

namespace {

class Lookup : public ::testing::Test {
protected:
    void SetUp() override { pldr = &loader; }
    void TearDown() override { pldr = nullptr; }

    void SetText(const std::string& external, const std::string& embedded) {
        loader.SetLength(0);
        loader.AppendText(MyCString(external.data(), (int)external.size()));
        if (loader.length > 0) loader.Append("\r\n", 2);
        loader.externalLength = loader.length;
        loader.AppendText(MyCString(embedded.data(), (int)embedded.size()));
    }
    std::string First(const char* key, bool embeddedOnly = false, bool toLocal = true) {
        MyCString v = loader.GetSetting(MyCString(key), nullptr, nullptr, embeddedOnly, toLocal);
        return std::string(v.c_str(), v.length);
    }
    static void Collect(void* context, const char* value) {
        static_cast<std::vector<std::string>*>(context)->push_back(value);
    }
    std::vector<std::string> Every(const char* key, bool embeddedOnly = false) {
        std::vector<std::string> got;
        MyCString result = loader.GetSetting(MyCString(key), Collect, &got, embeddedOnly, false);
        EXPECT_TRUE(result.IsEmpty());
        return got;
    }
    static std::vector<std::string> Items(MyCStringArray& a) {
        std::vector<std::string> v;
        for (int i = 0; i < a.Count(); ++i) v.push_back(a.Item(i));
        return v;
    }

    cfgtest::ScopedLocale utf8{"C.UTF-8"};
    CSettingsLoader loader{false};
};

TEST_F(Lookup, ExternalFirstEmbeddedOnlySkipsIt) {
    SetText("stdout=ext.log\nmainclass=ext.Main\noption=-Dext", "stdout=emb.log\nmainclass=emb.Main\noption=-Demb\n");
    struct Case {
        const char* key;
        bool embeddedOnly;
        const char* expected;
    } cases[] = {
        {"stdout", false, "ext.log"},     {"stdout", true, "emb.log"}, {"MAINCLASS", true, "emb.Main"},
        {"mainclass", false, "ext.Main"}, {"missing", false, ""},      {"missing", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.embeddedOnly ? " embedded only" : " whole text"));
        EXPECT_EQ(First(c.key, c.embeddedOnly), c.expected);
    }
    EXPECT_EQ(Every("option"), (std::vector<std::string>{"-Dext", "-Demb"}));
    EXPECT_EQ(Every("option", true), (std::vector<std::string>{"-Demb"}));
}

TEST_F(Lookup, KeyOnlyInExternalPartIsInvisibleToEmbeddedOnly) {
    SetText("disableexternal=true\nforcecwd=/x", "");
    EXPECT_EQ(First("disableexternal", true), "");
    EXPECT_EQ(First("forcecwd", true), "");
    EXPECT_EQ(First("forcecwd"), "/x");
}

TEST_F(Lookup, FirstStopsAtTheFirstLineEveryTakesAllInOrder) {
    SetText("", "argv=one\nargv =\n  ARGV two\nargvx=no\nargv=three");
    EXPECT_EQ(First("argv"), "one");
    // The empty value is delivered too: enumeration tells it apart from an absent key.
    EXPECT_EQ(Every("argv"), (std::vector<std::string>{"one", "", "two", "three"}));
    EXPECT_TRUE(Every("nothing").empty());
}

TEST_F(Lookup, ToLocalUnderUtf8Locale) {
    struct Case {
        const char* name;
        std::string value;
        std::string local;
    } cases[] = {
        {"ascii", "-Xmx1g \"q\" \\", "-Xmx1g \"q\" \\"},
        {"two-byte letters", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"four-byte character", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
        {"invalid byte",
         "a\xFF"
         "b",
         "a?b"},
        {"incomplete sequence at the end", "ab\xE2\x82", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetText("", "\xEF\xBB\xBFk=" + c.value);
        EXPECT_EQ(First("k", false, true), c.local);
        EXPECT_EQ(First("k", false, false), c.value);
    }
}

TEST_F(Lookup, ToLocalUnderLatin1Locale) {
    SetText("",
            "\xEF\xBB\xBF"
            "a=caf\xC3\xA9\nb=\xF0\x9F\x98\x80\nc=plain");
    CFG_LATIN1_OR_SKIP(latin1);
    EXPECT_EQ(First("a"), "caf\xE9");
    EXPECT_EQ(First("a", false, false), "caf\xC3\xA9");
    EXPECT_EQ(First("b"), "?");  // not representable in Latin-1
    EXPECT_EQ(First("c"), "plain");
}

TEST_F(Lookup, ZeroByteInExternalPartHidesEverythingAfterIt) {
    SetText(std::string("\xEF\xBB\xBF"
                        "a=1\0b=2",
                        10),
            "c=3");
    EXPECT_EQ(First("a"), "1");
    EXPECT_EQ(First("b"), "");
    EXPECT_EQ(First("c"), "");
    // The embedded part starts after the external part and is still readable on its own.
    EXPECT_EQ(First("c", true), "3");
}

TEST_F(Lookup, EmptyObject) {
    EXPECT_EQ(First("anything"), "");
    EXPECT_EQ(First("anything", true), "");
    EXPECT_TRUE(Every("anything").empty());
}

TEST_F(Lookup, CommonCallbacksExpandAndCollect) {
    loader.appHome.Assign("/opt/app/");
    setenv("LVR_CFG_TEST_LATIN", "\xE9", 1);
    MyCStringArray values;
    CSettingsLoader::EnumCommonCallback(&values, "%APPLICATION_HOME%lib");
    CSettingsLoader::EnumCommonCallback(&values, "x");
    CSettingsLoader::EnumCommonCallback(&values, "");
    EXPECT_EQ(Items(values), (std::vector<std::string>{"/opt/app/lib", "x", ""}));
    {
        CFG_LATIN1_OR_SKIP(latin1);
        MyCStringArray local, utf8;
        CSettingsLoader::EnumCommonCallback(&local, "v=$LVR_CFG_TEST_LATIN");
        CSettingsLoader::EnumCommonCallbackUtf8(&utf8, "v=$LVR_CFG_TEST_LATIN");
        EXPECT_EQ(Items(local), (std::vector<std::string>{"v=\xE9"}));
        EXPECT_EQ(Items(utf8), (std::vector<std::string>{"v=\xC3\xA9"}));
    }
    unsetenv("LVR_CFG_TEST_LATIN");
}

TEST_F(Lookup, ShorthandsFirstIsNotExpandedAllIs) {
    loader.appHome.Assign("/opt/app/");
    SetText("libs=%APPLICATION_HOME%a.so", "libs=%APPLICATION_HOME%b.so\nmainclass=%APPLICATION_HOME%");
    EXPECT_EQ(std::string(GetFirstSetting(loader, "libs").c_str()), "%APPLICATION_HOME%a.so");
    EXPECT_EQ(std::string(GetFirstSetting(loader, "mainclass", true).c_str()), "%APPLICATION_HOME%");
    EXPECT_EQ(std::string(GetFirstSetting(loader, "libs", true).c_str()), "%APPLICATION_HOME%b.so");
    MyCStringArray all;
    GetAllSettings(loader, "libs", all);
    EXPECT_EQ(Items(all), (std::vector<std::string>{"/opt/app/a.so", "/opt/app/b.so"}));
}

// The lookup as the line grammar defines it: every line from the start of the text, or of its embedded
// part, read anew. The index must give the same values in the same order.
std::vector<std::string> Walk(const CSettingsLoader& l, const std::string& key, bool embeddedOnly, bool toLocal) {
    const char* text = l.data;
    if (text && embeddedOnly) text += std::min(std::max(l.externalLength, 0), l.length);
    CLineReader reader(text);
    MyCString line, value;
    std::vector<std::string> values;
    while (reader.ReadLine(line)) {
        if (!MatchSettingLine(line.data, line.length, key.c_str(), (int)key.size(), value)) continue;
        if (toLocal && HasHighByte(value.data, value.length)) value = Utf8ToLocal(value.data, value.length);
        values.push_back(std::string(value.c_str(), value.length));
    }
    return values;
}

class IndexedLookup : public Lookup {
protected:
    std::vector<std::string> Values(const std::string& key, bool embeddedOnly, bool toLocal) {
        std::vector<std::string> got;
        loader.GetSetting(MyCString(key.data(), (int)key.size()), Collect, &got, embeddedOnly, toLocal);
        return got;
    }
    void ExpectSameAsWalk(const std::vector<std::string>& keys) {
        for (const std::string& key : keys) {
            for (int mode = 0; mode < 4; ++mode) {
                bool embeddedOnly = mode & 1, toLocal = mode & 2;
                SCOPED_TRACE("key [" + key + "]" + (embeddedOnly ? " embedded only" : "") + (toLocal ? " local" : ""));
                std::vector<std::string> want = Walk(loader, key, embeddedOnly, toLocal);
                EXPECT_EQ(Values(key, embeddedOnly, toLocal), want);
                MyCString first =
                    loader.GetSetting(MyCString(key.data(), (int)key.size()), nullptr, nullptr, embeddedOnly, toLocal);
                EXPECT_EQ(std::string(first.c_str(), first.length), want.empty() ? "" : want[0]);
            }
        }
    }
};

TEST_F(IndexedLookup, SameValuesInTheSameOrderAsAWalkOverEveryLine) {
    std::string many;
    for (int i = 0; i < 300; ++i) many += "key" + std::to_string(i % 97) + "=" + std::to_string(i) + "\n# note\n";
    struct Case {
        const char* name;
        std::string external, embedded;
        int boundary;  // -1: where loading puts it
    } cases[] = {
        {"a key on both sides, the external part without a last break", "k=ext\nK=ext2", "k=emb\nk=emb2\n", -1},
        {"external part ends in LF, embedded starts with CR", "a=1\nk=ext\n", "\rk=emb\n\rk=emb2", -1},
        {"external part ends in CR, embedded starts with LF", "k=ext\r", "\nk=emb", -1},
        {"external part ends in LF CR", "k=ext\n\r", "\r\nk=emb", -1},
        {"comments, blanks and lines that set no key", "",
         "# k=no\n\n   \n\tk=tab\nk\nkk=no\nk_x=no\nk.x=dot\n  K = spaced\n=k\n;k=no\nk9=no\nk=last", -1},
        {"duplicates in either case", "K=1\nk=2", "k=3\nK=4\nk=5", -1},
        {"every kind of break, last line without one", "k=1\r\nk=2\n\rk=3\rk=4", "k=5\r\n\r\nk=6\n\nk=7", -1},
        {"a zero byte in the external part", std::string("\xEF\xBB\xBFk=1\0k=2", 10), "k=3\nmainclass=m", -1},
        {"the embedded part starts inside a line", "", "ab=1\nb=2\nab=3", 1},
        {"a byte of 80 or more right after the word", "",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9=1\ncaf=2\ncafe=3",
         -1},
        {"hundreds of lines, a hundred keys", "key5=ext\n", many, -1},
    };
    const std::vector<std::string> keys = {"k", "K", "a", "ab", "b", "kk", "k_x", "k9", "caf", "cafe", "key5", "KEY96",
                                           "mainclass", "missing",
                                           // Not words: every line is read for them.
                                           "", "k.x", "=k", "k=", "#", " k", "\tk", "caf\xC3\xA9"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetText(c.external, c.embedded);
        if (c.boundary >= 0) loader.externalLength = c.boundary;
        ExpectSameAsWalk(keys);
        CFG_LATIN1_OR_SKIP(latin1);
        ExpectSameAsWalk(keys);
    }
}

TEST_F(IndexedLookup, LinesAtTheBoundary) {
    SetText("k=ext\nK=ext2", "k=emb\nk=emb2\n");
    EXPECT_EQ(Every("k"), (std::vector<std::string>{"ext", "ext2", "emb", "emb2"}));
    EXPECT_EQ(Every("k", true), (std::vector<std::string>{"emb", "emb2"}));
    // LF, the CR LF that loading adds, then CR: one break runs across the boundary.
    SetText("a=1\nk=ext\n", "\rk=emb\n");
    EXPECT_EQ(Every("k"), (std::vector<std::string>{"ext", "emb"}));
    EXPECT_EQ(Every("k", true), (std::vector<std::string>{"emb"}));
    EXPECT_EQ(First("a", true), "");
    SetText("", "ab=1\nb=2\nab=3");
    loader.externalLength = 1;
    EXPECT_EQ(Every("b"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(Every("b", true), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Every("ab", true), (std::vector<std::string>{"3"}));
}

TEST_F(IndexedLookup, WhatEndsAWordDependsOnTheLocale) {
    SetText("",
            "\xEF\xBB\xBF"
            "caf\xC3\xA9=1\ncaf=2");
    EXPECT_EQ(First("caf", false, false), "\xC3\xA9=1");  // no letter in UTF-8: the key ends there
    CFG_LATIN1_OR_SKIP(latin1);
    EXPECT_EQ(First("caf", false, false), "2");  // a letter in Latin-1: the word is longer
}

TEST_F(IndexedLookup, TurkishLocalesFoldTheirOwnWay) {
    // Raw ISO-8859-9 bytes behind the UTF-8 mark: "İ" is DD, the dotless "ı" FD.
    SetText("",
            "\xEF\xBB\xBF"
            "OPTION=1\nopt\xDDon=2\noption=3\nOPT\xFDON=4\nSTDOUT=5\nMAINCLASS=6\nmainclass=7");
    const std::vector<std::string> keys = {"option", "OPTION", "stdout", "mainclass", "I", "i"};
    struct Case {
        const char* charmap;
        std::vector<std::string> option, upper;  // every value of "option" and of "OPTION"
    } cases[] = {{"ISO-8859-9", {"2", "3"}, {"1", "4"}}, {"UTF-8", {"3"}, {"1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charmap);
        std::string dir = cfgtest::CompiledLocaleDir("tr_TR", c.charmap);
        cfgtest::ScopedLocale turkish((std::string("tr_TR.") + c.charmap).c_str(), dir.c_str());
        if (dir.empty() || !turkish.ok()) GTEST_SKIP() << "no Turkish locale (localedef)";
        ExpectSameAsWalk(keys);
        // The sanitizers' own strncasecmp folds ASCII alone, whatever the locale; the walk agrees with it.
        if (strncasecmp("I", "i", 1) == 0) continue;
        EXPECT_EQ(Every("option"), c.option);
        EXPECT_EQ(Every("OPTION"), c.upper);
        EXPECT_EQ(First("stdout", false, false), "5");
    }
}

TEST_F(IndexedLookup, AChangedTextIsIndexedAnew) {
    SetText("", "a=1\nb=2");
    EXPECT_EQ(First("a"), "1");
    SetText("", "b=1\na=2");  // the same length, other lines
    EXPECT_EQ(First("a"), "2");
    SetText("a=1", "b=2");
    EXPECT_EQ(First("a", true), "");
    loader.externalLength = 0;  // only the boundary moves
    EXPECT_EQ(First("a", true), "1");
    // Reading the text as a string changes nothing, so another thread may do it during lookups.
    loader.c_str();
    EXPECT_TRUE(loader.index.Fits(loader.length, 0));
}

TEST_F(IndexedLookup, ThreadsShareTheIndexOnceBuilt) {
    std::string embedded;
    for (int i = 0; i < 2000; ++i) embedded += "option=-Dn" + std::to_string(i) + "\n# comment\n";
    SetText("option=-Dext\n", embedded + "k=emb\n");
    loader.IndexText();  // as loading does before the object is published
    const std::vector<std::string> want = Walk(loader, "option", false, true);
    ASSERT_EQ(want.size(), 2001u);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                std::vector<std::string> got;
                loader.GetSetting(MyCString("option"), Collect, &got, false, true);
                MyCString k = loader.GetSetting(MyCString("K"), nullptr, nullptr, true, true);
                if (got != want || !k.Equals("emb")) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Native code in the process reads these fields by their place: the text first, then the fields in
// their order, each right after the one before; what the index needs comes after all of them.
TEST(ConfigurationObject, FieldsKeepTheirPlaces) {
    CSettingsLoader l(false);
    auto at = [&](const void* field) { return (size_t)((const char*)field - (const char*)&l); };
    auto after = [](size_t end, size_t align) { return (end + align - 1) / align * align; };
    EXPECT_EQ((const void*)static_cast<CStringBufT<char>*>(&l), (const void*)&l);
    EXPECT_EQ(at(&l.externalLength), sizeof(CStringBufT<char>));
    EXPECT_EQ(at(&l.exePath), after(at(&l.externalLength) + sizeof(int32_t), alignof(MyCString)));
    EXPECT_EQ(at(&l.appHome), at(&l.exePath) + sizeof(MyCString));
    EXPECT_EQ(at(&l.workDir), at(&l.appHome) + sizeof(MyCString));
    EXPECT_EQ(at(&l.vmVariant), at(&l.workDir) + sizeof(MyCString));
    EXPECT_EQ(at(&l.payloadOffset), at(&l.vmVariant) + sizeof(MyCString));
    EXPECT_GT(at(&l.index), at(&l.payloadOffset));
    // The same numbers as before the index existed, spelled out for each build.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(at(&l.exePath), 20u);
        EXPECT_EQ(at(&l.payloadOffset), 84u);
    } else {
        EXPECT_EQ(at(&l.exePath), 32u);
        EXPECT_EQ(at(&l.payloadOffset), 128u);
    }
}

}  // namespace
