// The per-user file of a real application: its options reach the VM after all others, so that its
// heap size wins over the embedded one; its properties, exports and arguments win too; another
// user's file changes nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Has;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

// MiB the heap may grow to; a little less than -Xmx where a collector keeps a survivor space aside.
int HeapMiB(const RunResult& r) {
    size_t at = r.out.find("heap.max.mib=");
    return at == std::string::npos ? -1 : atoi(r.out.c_str() + at + 13);
}

class UserFile : public ::testing::Test {
protected:
    void SetUp() override {
        home = lvrtest::RealPath(dir.path()) + "/home";
        app = lvrtest::RealPath(dir.path()) + "/opt/myapp";
        lvrtest::MakeDirs(home);
        lvrtest::MakeDirs(dir.path() + "/opt");
        lvrtest::Pack(app,
                      "mainclass=HeapProbe\njvmdll=" + lvrtest::TestLibjvm() +
                          "\noption=-Xmx64m\nproperty=t.who=embedded\nexport=LT_WHO=embedded\nargv=embedded\n",
                      lvrtest::TestJar());
    }
    std::string Write(const std::string& text, int mode = 0644) {
        std::string path = home + "/.config/myapp/myapp.cfg";
        lvrtest::MakeDirs(home + "/.config/myapp");
        WriteFile(path, text, mode);
        chmod(path.c_str(), mode);
        return path;
    }
    RunResult Start(RunOptions o = RunOptions()) {
        o.setEnv["HOME"] = home;
        o.unsetEnv.push_back("XDG_CONFIG_HOME");
        RunResult r = lvrtest::RunApplication(app, {"cli"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    TempDir dir;
    std::string home, app;
};

TEST_F(UserFile, RaisesTheHeapOverTheEmbeddedOption) {
    RunResult before = Start();
    EXPECT_TRUE(HeapMiB(before) > 48 && HeapMiB(before) <= 64) << before.out;
    // The one line the documentation gives for it.
    Write("option=-Xmx512m\n");
    RunResult after = Start();
    EXPECT_TRUE(HeapMiB(after) > 384 && HeapMiB(after) <= 512) << after.out;
    EXPECT_TRUE(Has(after.out, "input=-Xmx64m\ninput=-Xmx512m\n")) << after.out;
}

TEST_F(UserFile, ItsPropertiesExportsAndArgumentsComeLast) {
    Write("property=t.who=user\nexport=LT_WHO=user\nargv=user\n");
    RunResult r = Start();
    EXPECT_TRUE(Has(r.out, "t.who=user\nLT_WHO=user\nargs=embedded user cli\n")) << r.out;
}

// Its options after everything: JDK_JAVA_OPTIONS first, then the configuration's, then the user's.
TEST_F(UserFile, OrderWithJdkJavaOptions) {
    Write("option=-Dt.order=user\n");
    RunOptions o;
    o.setEnv["JDK_JAVA_OPTIONS"] = "-Dt.order=environment";
    RunResult r = Start(o);
    EXPECT_TRUE(Has(r.out, "input=-Dt.order=environment\ninput=-Xmx64m\ninput=-Dt.order=user\n")) << r.out;
}

TEST_F(UserFile, AnotherUsersFileChangesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    std::string path = Write("option=-Xmx512m\nproperty=t.who=user\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    RunOptions o;
    o.setEnv["LVR_TRACE"] = "1";
    RunResult r = Start(o);
    EXPECT_TRUE(HeapMiB(r) > 48 && HeapMiB(r) <= 64) << r.out;
    EXPECT_TRUE(Has(r.out, "t.who=embedded\n")) << r.out;
    EXPECT_TRUE(Has(
        r.err, "lvr: per-user configuration " + path + ": owned by user 65534, not by the effective user 0, ignored\n"))
        << r.err;
}

// The class-data archive is made for the options the VM gets, so the user's own make an archive of
// their own, and the next run with the same options maps it. (An archive made for other options is
// replaced, so alternating between two sets of options makes one anew each time.)
TEST_F(UserFile, ClassDataArchiveFollowsTheUsersOptions) {
    lvrtest::Pack(app, "mainclass=HeapProbe\njvmdll=" + lvrtest::TestLibjvm() + "\noption=-Xmx64m\ncds=auto\n",
                  lvrtest::TestJar());
    struct Step {
        const char* name;
        const char* environment;  // JDK_JAVA_OPTIONS, or null
        const char* userFile;     // null: none
        const char* expected;
    } steps[] = {
        {"first run", nullptr, nullptr, "lvr: cds: no archive yet at "},
        {"second run", nullptr, nullptr, "lvr: cds: using archive "},
        {"JDK_JAVA_OPTIONS", "-Xmx100m", nullptr, "lvr: cds: no archive yet at "},
        {"JDK_JAVA_OPTIONS again", "-Xmx100m", nullptr, "lvr: cds: using archive "},
        {"the per-user file", nullptr, "option=-Xmx120m\n", "lvr: cds: no archive yet at "},
        {"the per-user file again", nullptr, "option=-Xmx120m\n", "lvr: cds: using archive "},
    };
    std::string path = home + "/.config/myapp/myapp.cfg";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        unlink(path.c_str());
        if (step.userFile) Write(step.userFile);
        RunOptions o;
        // Traced, the run waits for the archive's writer, which keeps its standard error.
        o.setEnv["LVR_TRACE"] = "1";
        o.setEnv["XDG_CACHE_HOME"] = dir.path() + "/cache";
        if (step.environment) o.setEnv["JDK_JAVA_OPTIONS"] = step.environment;
        RunResult r = Start(o);
        EXPECT_TRUE(Has(r.err, step.expected)) << r.err;
    }
}

}  // namespace
