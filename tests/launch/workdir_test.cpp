// Joining the forced working directory onto the executable's directory, and changing into it.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/settings.h"
#include "launcher/launch.h"
#include "support/test_support.h"

namespace {

std::string Combine(const char* base, const char* path) {
    char buffer[256];
    // CombinePath returns the length without the terminator. A result below the buffer size means
    // nothing was cut off, which the strlen comparison relies on.
    int n = CombinePath(base, path, buffer, sizeof buffer);
    EXPECT_LT(n, (int)sizeof buffer);
    EXPECT_EQ(n, (int)strlen(buffer));
    return buffer;
}

TEST(CombinePath, FirstMatchingRuleWins) {
    struct Case {
        const char* base;
        const char* path;
        const char* want;
    };
    // A separator is added only when the base lacks one, and a backslash counts as one. An
    // absolute path or one with a drive prefix replaces the base; a leading backslash keeps just
    // the drive, so "C:\app\" with "\data" gives "C:\data". Dots and doubled slashes are left
    // unresolved.
    const Case cases[] = {
        {"/opt/app/", "sub", "/opt/app/sub"},
        {"/opt/app", "sub", "/opt/app/sub"},
        {"/opt/app\\", "sub", "/opt/app\\sub"},
        {"/opt/app/", ".", "/opt/app/."},
        {"/opt/app/", "../data", "/opt/app/../data"},
        {"/opt/app/", "/var/data", "/var/data"},
        {"/opt/app/", "D:data", "D:data"},
        {"C:\\app\\", "\\data", "C:\\data"},
        {"/opt/app/", "\\data", "\\data"},
        {"/opt/app/", "a//b/./c", "/opt/app/a//b/./c"},
        {"/opt/app/", "", "/opt/app/"},
        {"", "sub", "sub"},
        {"", "/abs", "/abs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.path);
        EXPECT_EQ(Combine(c.base, c.path), c.want);
    }
}

TEST(CombinePath, ReportsTheFullLengthAndStaysInsideTheBuffer) {
    char buffer[12];
    memset(buffer, '#', sizeof buffer);
    // The call is told 8 of the 12 bytes. The full result needs 9 + 12 = 21 characters, so
    // "/opt/app" fills all 8 with no terminator, and the checks below compare by length.
    int n = CombinePath("/opt/app/", "subdirectory", buffer, 8);
    EXPECT_EQ(n, (int)strlen("/opt/app/subdirectory"));
    EXPECT_EQ(std::string(buffer, 8), "/opt/app");
    EXPECT_EQ(std::string(buffer + 8, 4), "####");

    EXPECT_EQ(CombinePath("/opt/app/", "x", nullptr, 0), 10);
}

// Each case starts from a directory of its own and puts the test's directory back afterwards.
class ForceWorkingDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        char real[PATH_MAX];
        // getcwd reports paths with symbolic links resolved, so the expected directories are
        // resolved too; otherwise a linked temporary directory would fail the comparisons.
        ASSERT_NE(realpath(app.path().c_str(), real), nullptr);
        appDir = real;
        mkdir((appDir + "/sub").c_str(), 0755);
        ASSERT_NE(realpath(elsewhere.path().c_str(), real), nullptr);
        startDir = real;
        ASSERT_EQ(chdir(startDir.c_str()), 0);
        settings.appHome = (appDir + "/").c_str();
        pldr = &settings;
    }
    void TearDown() override {
        // settings is a member of the fixture and dies with it, so the global pointer must not
        // outlive the test.
        pldr = nullptr;
        EXPECT_EQ(chdir(saved.c_str()), 0);
    }
    static std::string Cwd() {
        char cwd[PATH_MAX];
        return getcwd(cwd, sizeof cwd) ? cwd : "";
    }

    lvrtest::TempDir app, elsewhere;
    std::string saved, appDir, startDir;
    CSettingsLoader settings{false};
};

TEST_F(ForceWorkingDirectoryTest, RelativeValuesStartFromTheExecutablesDirectory) {
    struct Case {
        std::string value;
        std::string want;
    };
    // An expected startDir means the working directory did not change: "missing" does not exist,
    // and 5000 characters are too long to be used.
    const Case cases[] = {
        {"sub", appDir + "/sub"},
        {".", appDir},
        {"sub/..", appDir},
        {"../" + appDir.substr(appDir.rfind('/') + 1) + "/sub", appDir + "/sub"},
        {startDir, startDir},
        {"missing", startDir},
        {std::string(5000, 'a'), startDir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.substr(0, 60));
        // Without this reset, a value that is not used would leave the previous case's directory
        // in place.
        ASSERT_EQ(chdir(startDir.c_str()), 0);
        ForceWorkingDirectory(c.value.c_str());
        EXPECT_EQ(Cwd(), c.want);
    }
}

TEST_F(ForceWorkingDirectoryTest, APathOfExactlyTheBufferIsNotUsed) {
    // 4095 bytes with the terminator fit; 4096 do not.
    std::string fits = "sub" + std::string(4095 - (appDir.size() + 1) - 3, '/');
    ForceWorkingDirectory(fits.c_str());
    EXPECT_EQ(Cwd(), appDir + "/sub");

    ASSERT_EQ(chdir(startDir.c_str()), 0);
    // One more slash makes 4096 characters, leaving no room for the terminator.
    std::string tooLong = fits + "/";
    ForceWorkingDirectory(tooLong.c_str());
    EXPECT_EQ(Cwd(), startDir);
}

}  // namespace
