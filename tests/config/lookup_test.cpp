// Setting lookup over a configuration text assembled as loading does: external part, CR LF, embedded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
