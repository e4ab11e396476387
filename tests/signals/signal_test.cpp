// SIGINT and SIGTERM sent to a running launched application, end to end with the real runtime. Each
// test waits for the application's "ready" line before signalling and bounds every wait.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A launched application that the test talks to while it runs.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int inPipe[2], outPipe[2], errPipe[2];
        if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
            // What the application inherits is the default, whatever the test runner was given.
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(inPipe[0]);
        close(outPipe[1]);
        close(errPipe[1]);
        input_ = inPipe[1];
        fds_[0] = outPipe[0];
        fds_[1] = errPipe[0];
    }

    ~Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseInput();
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }

    /// Ends the application's standard input, which lets its main method return.
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }

    /// Reads until marker is a whole line of standard output; false on timeout or end of output.
    bool WaitForLine(const std::string& marker, int timeoutMs = 60000) { return WaitFor(marker + "\n", timeoutMs); }

    /// Reads until standard output contains text; false on timeout or end of output.
    bool WaitFor(const std::string& text, int timeoutMs = 60000) {
        int64_t deadline = NowMs() + timeoutMs;
        for (;;) {
            if (out.find(text) != std::string::npos) return true;
            int64_t left = deadline - NowMs();
            if (left <= 0 || !Pump((int)left)) return false;
        }
    }

    void Signal(int s) { kill(pid_, s); }

    /// Collects the rest of the output and the exit; kills the child when it outlasts the timeout.
    void Finish(int timeoutMs = 60000) {
        int64_t deadline = NowMs() + timeoutMs;
        while (fds_[0] >= 0 || fds_[1] >= 0) {
            int64_t left = deadline - NowMs();
            if (left <= 0) {
                timedOut = true;
                kill(pid_, SIGKILL);
                break;
            }
            Pump((int)left);
        }
        int st = 0;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        if (WIFEXITED(st)) status = WEXITSTATUS(st);
        if (WIFSIGNALED(st)) signal = WTERMSIG(st);
    }

    std::string Describe() const {
        return "status " + std::to_string(status) + ", signal " + std::to_string(signal) +
               (timedOut ? ", timed out" : "") + "\n--- stdout\n" + out + "--- stderr\n" + err;
    }

    std::string out, err;
    int status = -1;
    int signal = 0;
    bool timedOut = false;

private:
    // One poll round over both streams; false once both have ended.
    bool Pump(int timeoutMs) {
        struct pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (fds_[0] < 0 && fds_[1] < 0) return false;
        int n = poll(p, 2, timeoutMs > 1000 ? 1000 : timeoutMs);
        if (n < 0 && errno != EINTR) return false;
        std::string* sinks[2] = {&out, &err};
        for (int i = 0; i < 2; ++i) {
            if (fds_[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = read(fds_[i], buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, (size_t)got);
            } else {
                close(fds_[i]);
                fds_[i] = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int fds_[2] = {-1, -1};
    bool reaped_ = false;
};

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
        int64_t start = NowMs();
        for (int i = 0; i < 2000; ++i) app.Signal(i % 2 ? SIGTERM : SIGINT);
        if (c.wantStatus == 0 && !c.options.empty()) {
            // Nothing ends this one but the end of its input; give the last signals time to land
            // first, since after main the dispositions are the defaults again.
            EXPECT_TRUE(app.WaitForLine("exit refused 0")) << app.Describe();
            usleep(300000);
            app.CloseInput();
        }
        app.Finish();
        int64_t took = NowMs() - start;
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
