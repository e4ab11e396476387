// Expansion of "%NAME%", "$NAME", "%%" and "$$", and the built-in variables.
#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "config_test_util.h"

namespace {

class Expand : public ::testing::Test {
protected:
    void SetUp() override {
        loader.appHome.Assign("/opt/app/");
        loader.workDir.Assign("/work/dir/");
        loader.exePath.Assign("/opt/app/run");
        pldr = &loader;
        setenv("LVR_CFG_JAVA_HOME", "/usr/lib/jvm", 1);
        setenv("LVR_CFG_TRICKY", "%LVR_CFG_JAVA_HOME%$x", 1);
        unsetenv("LVR_CFG_UNDEFINED");
        unsetenv("APPLICATION_HOME");
        unsetenv("LVR_APP_PATH");
        unsetenv("pwd");
    }
    void TearDown() override {
        pldr = nullptr;
        unsetenv("LVR_CFG_JAVA_HOME");
        unsetenv("LVR_CFG_TRICKY");
    }
    static std::string Run(const std::string& v, bool utf8 = false) {
        MyCString r = ExpandVariables(MyCString(v.data(), (int)v.size()), utf8);
        return std::string(r.c_str(), r.length);
    }
    CSettingsLoader loader{false};
};

TEST_F(Expand, Forms) {
    struct Case {
        const char* value;
        const char* expected;
    } cases[] = {
        {"%LVR_CFG_JAVA_HOME%/bin", "/usr/lib/jvm/bin"},
        {"$LVR_CFG_JAVA_HOME/bin", "/usr/lib/jvm/bin"},
        {"a$LVR_CFG_JAVA_HOME", "a/usr/lib/jvm"},
        {"%LVR_CFG_UNDEFINED%", "%LVR_CFG_UNDEFINED%"},
        {"$LVR_CFG_UNDEFINED/x", "$LVR_CFG_UNDEFINED/x"},
        {"100%", "100%"},
        {"cost $5", "cost $5"},
        {"%%PATH%%", "%PATH%"},
        {"$$LVR_CFG_JAVA_HOME", "$LVR_CFG_JAVA_HOME"},
        {"50%% and $$", "50% and $"},
        {"${LVR_CFG_JAVA_HOME}", "${LVR_CFG_JAVA_HOME}"},
        {"%LVR_CFG_JAVA_HOME-DIR%", "%LVR_CFG_JAVA_HOME-DIR%"},
        {"$LVR_CFG_JAVA_HOMEDIR", "$LVR_CFG_JAVA_HOMEDIR"},
        {"%LVR_CFG_JAVA_HOME", "%LVR_CFG_JAVA_HOME"},
        {"%", "%"},
        {"$", "$"},
        {"% %", "% %"},
        {"no references at all", "no references at all"},
        {"", ""},
        // Inserted text is never scanned again.
        {"%LVR_CFG_TRICKY%", "%LVR_CFG_JAVA_HOME%$x"},
        {"%LVR_CFG_JAVA_HOME%%LVR_CFG_JAVA_HOME%", "/usr/lib/jvm/usr/lib/jvm"},
        // Built-ins, matched without regard to case; the environment goes first.
        {"%APPLICATION_HOME%lib", "/opt/app/lib"},
        {"$application_home", "/opt/app/"},
        {"%pwd%x", "/work/dir/x"},
        {"%LVR_APP_PATH%.log", "/opt/app/run.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Run(c.value), c.expected);
    }
}

TEST_F(Expand, EnvironmentBeatsBuiltins) {
    setenv("APPLICATION_HOME", "/from/env/", 1);
    EXPECT_EQ(Run("%APPLICATION_HOME%"), "/from/env/");
    EXPECT_EQ(Run("%application_home%"), "/opt/app/");
    unsetenv("APPLICATION_HOME");
}

TEST_F(Expand, ZeroByteInValueIsKept) {
    EXPECT_EQ(Run(std::string("a\0$LVR_CFG_JAVA_HOME", 20)), std::string("a\0/usr/lib/jvm", 14));
}

TEST_F(Expand, WithoutLiveObjectOnlyTheEnvironmentCounts) {
    pldr = nullptr;
    EXPECT_EQ(Run("%APPLICATION_HOME%|$LVR_CFG_JAVA_HOME"), "%APPLICATION_HOME%|/usr/lib/jvm");
}

TEST_F(Expand, Utf8ModeConvertsSubstitutedTextOnly) {
    CFG_LATIN1_OR_SKIP(latin1);
    setenv("LVR_CFG_LATIN", "caf\xE9", 1);
    EXPECT_EQ(Run("\xC3\xA9=$LVR_CFG_LATIN", true), "\xC3\xA9=caf\xC3\xA9");
    EXPECT_EQ(Run("\xC3\xA9=$LVR_CFG_LATIN", false), "\xC3\xA9=caf\xE9");
    unsetenv("LVR_CFG_LATIN");
}

// The home cache is process-wide and fills once, so the whole story is one test.
TEST_F(Expand, HomeBuiltinFromDriveAndPathCachedOnceFilled) {
    const char* realHome = getenv("HOME");
    std::string savedHome = realHome ? realHome : "";
    unsetenv("HOME");
    unsetenv("HOMEDRIVE");
    unsetenv("HOMEPATH");
    EXPECT_EQ(Run("[%HOME%]"), "[]");
    ASSERT_NE(loader.GetBuiltinVariable("home"), nullptr);
    setenv("HOMEDRIVE", "C:", 1);
    EXPECT_EQ(Run("[$HOME]"), "[]");  // both are needed
    setenv("HOMEPATH", "\\Users\\u", 1);
    EXPECT_EQ(Run("[%HOME%]"), "[C:\\Users\\u]");
    setenv("HOMEPATH", "\\Other", 1);
    EXPECT_EQ(Run("[%HOME%]"), "[C:\\Users\\u]");
    unsetenv("HOMEDRIVE");
    unsetenv("HOMEPATH");
    if (realHome) setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(loader.GetBuiltinVariable("JAVA_HOME"), nullptr);
}

TEST(WorkingDir, AlwaysEndsInASeparator) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    CSettingsLoader loader(false);
    ASSERT_EQ(chdir("/"), 0);
    loader.UpdateWorkingDir();
    EXPECT_STREQ(loader.workDir.c_str(), "/");
    ASSERT_EQ(chdir("/usr/lib"), 0);
    loader.exePath.Assign("/opt/app/run");
    loader.appHome.Assign("/opt/app/");
    loader.UpdateWorkingDir();
    EXPECT_STREQ(loader.workDir.c_str(), "/usr/lib/");
    EXPECT_STREQ(loader.exePath.c_str(), "/opt/app/run");
    EXPECT_STREQ(loader.appHome.c_str(), "/opt/app/");
    ASSERT_EQ(chdir(saved), 0);
}

TEST(WorkingDir, UnreadableCurrentDirectoryGivesDotSlash) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    char templ[] = "/tmp/lvrcfg-gone.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    ASSERT_EQ(chdir(templ), 0);
    ASSERT_EQ(rmdir(templ), 0);
    CSettingsLoader loader(false);
    loader.UpdateWorkingDir();
    EXPECT_STREQ(loader.workDir.c_str(), "./");
    ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
