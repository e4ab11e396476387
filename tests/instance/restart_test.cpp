// restartstatus=N end to end, with the real runtime: an application that ends with System.exit(N)
// starts again in the same process, with the arguments of lvr.restart.arguments or its own, the
// environment, working directory and inherited descriptors of its first start; a loop stops at the
// bound. RestartApp (tests/java) records each start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Has;

typedef std::vector<std::string> Fields;

std::vector<Fields> Starts(const std::string& record) {
    std::vector<Fields> starts;
    for (const std::string& line : lvrtest::Lines(lvrtest::ReadFile(record)))
        starts.push_back(lvrtest::Fields(line, '\t'));
    return starts;
}

// Fields of a start line: "start", pid, directory, RESTART_ENV, RESTART_EXPORTED, the times variable
// seen or not, open descriptors, RESTART_FD's file, then the arguments.
enum { PID = 1, DIRECTORY, ENV, EXPORTED, TIMES, DESCRIPTORS, INHERITED, ARGS };

class Restart : public testing::Test {
protected:
    void SetUp() override {
        App(lvrtest::TestLibjvm());
        record_ = dir_ / "record";
        work_ = dir_ / "work";
        mkdir(work_.c_str(), 0755);
    }

    // A new file each time: one that has just ended may still count as being run for a moment.
    void App(const std::string& libjvm) {
        exe_ = dir_ / ("app" + std::to_string(++apps_));
        std::string config = "mainclass=RestartApp\nrestartstatus=23\njvmdll=" + libjvm +
                             "\nexport=RESTART_EXPORTED=%RESTART_EXPORTED%+exported\n";
        lvrtest::WriteGenerated(exe_, LVR_BINARY, config, lvrtest::ReadFile(lvrtest::TestJar()));
    }

    lvrtest::RunResult Start(const std::vector<std::string>& args, const std::string& arguments = "") {
        lvrtest::RunOptions o;
        o.setEnv["RESTART_RECORD"] = record_;
        o.setEnv["RESTART_ENV"] = "as started";
        o.setEnv["RESTART_EXPORTED"] = "original";
        o.setEnv["RESTART_ARGUMENTS"] = arguments;
        o.setEnv["LVR_TRACE"] = "1";
        o.cwd = work_;
        return lvrtest::RunApplication(exe_, args, o);
    }

    lvrtest::TempDir dir_;
    std::string exe_, record_, work_;
    int apps_ = 0;
};

TEST_F(Restart, StartsAgainInTheSameProcessAsAtItsFirstStart) {
    struct Case {
        const char* mode;
        const char* property;  // RESTART_ARGUMENTS, which "once" sets as lvr.restart.arguments
        Fields second;         // the arguments of the second start
    } cases[] = {
        {"once", "again \"two words\" \"\" a\\ b \\\"q\\\"", {"again", "two words", "", "a b", "\"q\""}},
        {"once", "", {}},
        {"keep", nullptr, {"keep", "first argument", "x"}},
    };
    for (const std::string& libjvm : lvrtest::TestLibjvms()) {
        App(libjvm);
        for (const Case& c : cases) {
            SCOPED_TRACE(libjvm + ": " + c.mode + " " + (c.property ? c.property : "(no property)"));
            unlink(record_.c_str());
            lvrtest::RunResult r = Start({c.mode, "first argument", "x"}, c.property ? c.property : "");
            EXPECT_EQ(r.status, 0) << r.err;
            std::vector<Fields> starts = Starts(record_);
            ASSERT_EQ(starts.size(), 4u) << lvrtest::ReadFile(record_) << r.err;
            // Each start's shutdown hook ran, the first one's before the second start.
            EXPECT_EQ(starts[1], Fields{"hook"});
            EXPECT_EQ(starts[3], Fields{"hook"});
            const Fields& first = starts[0];
            const Fields& second = starts[2];
            EXPECT_EQ(Fields(first.begin() + ARGS, first.end()), (Fields{c.mode, "first argument", "x"}));
            EXPECT_EQ(Fields(second.begin() + ARGS, second.end()), c.second);
            // The same process, as the JDK's tools see it; the first start's directory and environment,
            // with the export applied once, as at a first start; the restart count unseen.
            EXPECT_EQ(second[PID], first[PID]);
            EXPECT_EQ(second[DIRECTORY], lvrtest::RealPath(work_));
            EXPECT_EQ(second[ENV], "as started");
            EXPECT_EQ(second[EXPORTED], "original+exported");
            EXPECT_EQ(second[TIMES], "unseen");
            EXPECT_EQ(second[DESCRIPTORS], first[DESCRIPTORS]) << "descriptors of the first start leaked";
            EXPECT_TRUE(Has(r.err, "restart: status 23: the application starts again")) << r.err;
        }
    }
}

TEST_F(Restart, ADescriptorTheProcessInheritedStaysOpen) {
    std::string target = dir_ / "inherited";
    lvrtest::WriteFile(target, "");
    // The test's children get only the standard streams, so the shell hands one more down.
    std::string command = "exec 7<" + target + "; RESTART_FD=7 exec " + lvrtest::ShellCommand({exe_, "keep"});
    lvrtest::RunOptions o;
    o.setEnv["RESTART_RECORD"] = record_;
    o.cwd = work_;
    lvrtest::RunResult r = lvrtest::Run({"/bin/sh", "-c", command}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Fields> starts = Starts(record_);
    ASSERT_EQ(starts.size(), 4u) << lvrtest::ReadFile(record_) << r.err;
    EXPECT_EQ(starts[0][INHERITED], lvrtest::RealPath(target));
    EXPECT_EQ(starts[2][INHERITED], lvrtest::RealPath(target));
}

// Native code of the application opened it without close-on-exec: the new start does not get it.
TEST_F(Restart, ADescriptorTheApplicationOpenedStaysBehind) {
    std::string leaked = dir_ / "leaked";
    lvrtest::WriteFile(leaked, "");
    lvrtest::RunOptions o;
    o.setEnv["RESTART_RECORD"] = record_;
    o.setEnv["RESTART_NATIVE"] = RESTART_NATIVE;
    o.setEnv["RESTART_LEAK"] = leaked;
    o.cwd = work_;
    lvrtest::RunResult r = lvrtest::RunApplication(exe_, {"leak"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Fields> starts = Starts(record_);
    ASSERT_EQ(starts.size(), 4u) << lvrtest::ReadFile(record_) << r.err;
    EXPECT_EQ(starts[2][DESCRIPTORS], starts[0][DESCRIPTORS]) << "the leaked descriptor reached the new start";
}

TEST_F(Restart, ALoopStopsAtTheBound) {
    lvrtest::RunResult r = Start({"always"});
    EXPECT_EQ(r.status, 23) << r.err;
    std::vector<Fields> starts = Starts(record_);
    size_t count = 0;
    for (const Fields& f : starts) count += f[0] == "start";
    EXPECT_EQ(count, 11u) << lvrtest::ReadFile(record_);
    EXPECT_TRUE(Has(r.err, "restart: status 23 again after 10 restarts within a minute: no more")) << r.err;
}

TEST_F(Restart, HaltingWithTheStatusRestartsWithoutTheShutdownHooks) {
    lvrtest::RunResult r = Start({"halt"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Fields> starts = Starts(record_);
    ASSERT_EQ(starts.size(), 3u) << lvrtest::ReadFile(record_) << r.err;
    EXPECT_EQ(starts[0][0], "start");
    EXPECT_EQ(starts[1][0], "start");
    EXPECT_EQ(starts[2], Fields{"hook"});
}

TEST_F(Restart, OtherStatusesEndTheApplication) {
    lvrtest::RunResult r = Start({"other"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Starts(record_).size(), 2u) << lvrtest::ReadFile(record_);
    EXPECT_FALSE(Has(r.err, "restart: status")) << r.err;
}

}  // namespace
