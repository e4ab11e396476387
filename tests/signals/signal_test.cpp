// SIGINT and SIGTERM sent to a running launched application, end to end with the real runtime. Each
// test waits for the application's "ready" line before signalling and bounds every wait.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

using Child = lvrtest::Running;

class Signals : public ::testing::Test {
protected:
    // The application with its configured options; mode is its first argument.
    std::string App(const std::vector<std::string>& options = {}, const std::string& libjvm = lvrtest::TestLibjvm()) {
        std::string config = "mainclass=SignalApp\njvmdll=" + libjvm + "\n";
        for (const auto& o : options) config += "option=" + o + "\n";
        std::string exe = dir_ / ("app" + std::to_string(++apps_));
        lvrtest::WriteGenerated(exe, LVR_BINARY, config, lvrtest::ReadFile(lvrtest::TestJar()));
        return exe;
    }

    lvrtest::TempDir dir_;
    int apps_ = 0;
};

const char* const kAllowSecurityManager = "-Djava.security.manager=allow";

TEST_F(Signals, TerminationSignalExitsCleanlyThroughShutdownHooks) {
    std::vector<std::string> runtimes = {lvrtest::TestLibjvm()};
    // A current runtime as well where one is installed for this build's architecture.
    const std::string newer = "/usr/lib/jvm/temurin-25-jdk-amd64/lib/server/libjvm.so";
    if (std::string(LVR_ARCH_DIR) == "amd64" && access(newer.c_str(), R_OK) == 0) runtimes.push_back(newer);
    for (const std::string& libjvm : runtimes) {
        std::string exe = App({}, libjvm);
        for (int s : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(libjvm + ", " + strsignal(s));
            Child app({exe, "wait"});
            ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
            app.Signal(s);
            app.Finish();
            EXPECT_EQ(app.status, 0) << app.Describe();
            EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
            EXPECT_EQ(Count(app.out, "main returns"), 0u);
        }
    }
}

// System.exit(0) throws: the exception is cleared without a trace, and the signal goes on to the
// runtime's own handler, which shuts down with 128 + the signal number.
TEST_F(Signals, RefusedExitPassesTheSignalOn) {
    std::string exe = App({kAllowSecurityManager});
    for (int s : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        Child app({exe, "refuse"});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        app.Signal(s);
        app.Finish();
        EXPECT_EQ(app.status, 128 + s) << app.Describe();
        EXPECT_GE(Count(app.out, "exit refused 0\n"), 1u) << app.Describe();
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
        EXPECT_EQ(app.err.find("SecurityException"), std::string::npos) << app.Describe();
    }
}

// With -Xrs the runtime leaves both signals at their defaults, so after a refused exit nothing
// further happens and the application carries on to the end of main.
TEST_F(Signals, RefusedExitWithDefaultDispositionCarriesOn) {
    std::string exe = App({kAllowSecurityManager, "-Xrs"});
    for (int s : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        Child app({exe, "refuse"});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        app.Signal(s);
        ASSERT_TRUE(app.WaitForLine("exit refused 0")) << app.Describe();
        app.CloseInput();
        app.Finish();
        EXPECT_EQ(app.status, 0) << app.Describe();
        EXPECT_EQ(Count(app.out, "exit refused 0\n"), 1u) << app.Describe();
        EXPECT_EQ(Count(app.out, "main returns\n"), 1u) << app.Describe();
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
    }
}

TEST_F(Signals, HangupAndQuitAreLeftToTheRuntime) {
    std::string exe = App();
    {
        // The runtime's own hangup handling: shutdown hooks, then 128 + SIGHUP.
        Child app({exe, "wait"});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        app.Signal(SIGHUP);
        app.Finish();
        EXPECT_EQ(app.status, 128 + SIGHUP) << app.Describe();
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
    }
    {
        // SIGQUIT prints the runtime's thread dump and the application runs on.
        Child app({exe, "wait"});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        app.Signal(SIGQUIT);
        ASSERT_TRUE(app.WaitFor("JNI global refs")) << app.Describe();
        EXPECT_NE(app.out.find("Full thread dump"), std::string::npos);
        EXPECT_EQ(Count(app.out, "hook ran\n"), 0u);
        app.Signal(SIGTERM);
        app.Finish();
        EXPECT_EQ(app.status, 0) << app.Describe();
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
    }
}

// A service's main often starts its threads and returns: while the teardown waits for them the VM is
// alive, and a signal still ends the application through System.exit(0).
TEST_F(Signals, WhileTheTeardownWaitsForThreadsSignalsStillExitWithZero) {
    std::string exe = App();
    for (int s : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        Child app({exe, "linger"});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        app.Signal(s);
        app.Finish();
        EXPECT_EQ(app.status, 0) << app.Describe();
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
    }
}

TEST_F(Signals, BurstNeitherCrashesNorHangs) {
    struct Case {
        const char* mode;
        std::vector<std::string> options;
        int wantStatus;  // -1: 128 + SIGINT or 128 + SIGTERM
    } cases[] = {
        {"wait", {}, 0},
        {"refuse", {kAllowSecurityManager}, -1},
        {"refuse", {kAllowSecurityManager, "-Xrs"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Child app({App(c.options), c.mode});
        ASSERT_TRUE(app.WaitForLine("ready")) << app.out << app.err;
        int64_t start = lvrtest::NowMs();
        for (int i = 0; i < 2000; ++i) app.Signal(i % 2 ? SIGTERM : SIGINT);
        if (c.wantStatus == 0 && !c.options.empty()) {
            // Nothing ends this one but the end of its input; give the last signals time to land
            // first, since after main the dispositions are the defaults again.
            EXPECT_TRUE(app.WaitForLine("exit refused 0")) << app.Describe();
            usleep(300000);
            app.CloseInput();
        }
        app.Finish();
        int64_t took = lvrtest::NowMs() - start;
        EXPECT_FALSE(app.timedOut) << app.Describe();
        EXPECT_EQ(app.signal, 0) << app.Describe();
        if (c.wantStatus >= 0) {
            EXPECT_EQ(app.status, c.wantStatus) << app.Describe();
        } else {
            EXPECT_TRUE(app.status == 128 + SIGINT || app.status == 128 + SIGTERM) << app.Describe();
        }
        EXPECT_EQ(Count(app.out, "hook ran\n"), 1u) << app.Describe();
        RecordProperty(std::string(c.mode) + (c.options.empty() ? "" : "_" + c.options.back()) + "_ms",
                       std::to_string(took));
    }
}

}  // namespace
