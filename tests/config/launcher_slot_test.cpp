// The shipped launcher itself: one archive-length slot, read from memory at run time, and the
// exported configuration symbols.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using lvrtest::Has;
using lvrtest::RunOptions;
using lvrtest::RunResult;

RunResult RunTraced(const std::string& exe) {
    RunOptions o;
    o.setEnv["LVR_TRACE"] = "1";
    o.unsetEnv = {"JAVA_HOME", "JRE_HOME"};
    o.timeoutSeconds = 60;
    RunResult r = lvrtest::Run({exe}, o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0) << r.err;
    return r;
}

TEST(LauncherSlot, ExactlyOneSlot) { EXPECT_NE(lvrtest::FindSlot(lvrtest::ReadFile(LVR_BINARY)), std::string::npos); }

TEST(LauncherSlot, PatchedValueIsWhatTheLauncherReads) {
    lvrtest::TempDir dir;
    const std::string zip = lvrtest::MakeZip("a.txt", "hello");
    const std::string config = "mainclass=lvr.cfg.NoSuchClass\n";
    // The right value, and a wrong one that puts the payload before the file's start: both are reported
    // as read.
    const int64_t beyond = 2 * (int64_t)lvrtest::ReadFile(LVR_BINARY).size();
    for (int64_t s : {(int64_t)zip.size(), beyond}) {
        SCOPED_TRACE(s);
        std::string exe = dir / ("app" + std::to_string(s));
        lvrtest::WriteGenerated(exe, LVR_BINARY, config, zip, "", s);
        RunResult r = RunTraced(exe);
        EXPECT_TRUE(Has(r.err, "archive " + std::to_string(s))) << r.err;
        if (s == (int64_t)zip.size()) {
            EXPECT_TRUE(Has(r.err, "lvr: executable " + exe + ": " + std::to_string(lvrtest::ReadFile(exe).size()) +
                                       " bytes, archive " + std::to_string(s) + ", comment 0, configuration " +
                                       std::to_string(config.size()) + " bytes\n"))
                << r.err;
        } else {
            EXPECT_TRUE(Has(r.err, "lvr: embedded configuration ignored: trailer does not fit the file " + exe))
                << r.err;
        }
    }
}

TEST(LauncherSlot, RunAsBuiltFailsWithAnOrdinaryMessage) {
    RunResult r = RunTraced(LVR_BINARY);
    EXPECT_TRUE(Has(r.err, "is the launcher as built")) << r.err;
    EXPECT_NE(r.status, 0) << r.err;
}

TEST(LauncherSlot, CollectingCallbacksAndPldrAreExported) {
    RunResult r = lvrtest::Run({"/bin/sh", "-c", std::string("nm -D --demangle --defined-only '") + LVR_BINARY + "'"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, " CSettingsLoader::EnumCommonCallback(void*, char const*)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, " CSettingsLoader::EnumCommonCallbackUtf8(void*, char const*)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, " pldr\n")) << r.out;
}

}  // namespace
