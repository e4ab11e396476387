// The end-to-end cases a new architecture must pass, on this build's real runtime under the emulator:
// a launch against `java -cp` on the same runtime, the statuses and messages, System.exit and an
// exception escaping main, SIGINT and SIGTERM, the hand-off block, LVR_TRACE and cds=auto. A JVM start
// takes seconds under emulation, so each run checks as much as it can.
#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Has;
using lvrtest::Lines;
using lvrtest::ReadFile;
using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

std::string LastLine(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    return lines.empty() ? "" : lines.back();
}

// What is left of standard error without the launcher's trace lines.
std::string WithoutTrace(const std::string& err) {
    std::string kept;
    for (const std::string& line : Lines(err))
        if (line.rfind("lvr: ", 0) != 0) kept += line + "\n";
    return kept;
}

// LaunchProbe's "key=[value]" lines.
std::map<std::string, std::string> Report(const std::string& out) {
    std::map<std::string, std::string> report;
    for (const std::string& line : Lines(out)) {
        size_t eq = line.find("=[");
        if (eq != std::string::npos && line.back() == ']')
            report[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    return report;
}

// A packed executable in a directory of its own; app.cfg beside it is rewritten for every run.
struct PackedApp {
    TempDir dir;
    std::string exe, cfg;

    explicit PackedApp(const std::string& embedded) {
        exe = RealPath(dir.path()) + "/app";
        cfg = exe + ".cfg";
        lvrtest::Pack(exe, embedded + "jvmdll=" + lvrtest::TestLibjvm() + "\n", lvrtest::TestJar());
    }

    RunResult Run(const std::string& external, const std::vector<std::string>& args = {},
                  RunOptions options = RunOptions()) const {
        unlink(cfg.c_str());
        if (!external.empty()) WriteFile(cfg, external);
        return lvrtest::RunApplication(exe, args, options);
    }
};

// `java -cp` of this build's runtime, under the same emulator.
RunResult RunJava(const std::vector<std::string>& options, const std::string& mainClass,
                  const std::vector<std::string>& args, RunOptions o = RunOptions()) {
    std::vector<std::string> argv = {lvrtest::TestJre() + "/bin/java"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-cp", lvrtest::TestJar(), mainClass});
    argv.insert(argv.end(), args.begin(), args.end());
    for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "LVR_TRACE"})
        o.unsetEnv.push_back(name);
    return lvrtest::Run(argv, o);
}

// The application sees what `java -cp` shows it: arguments (configured words first, text beyond
// ASCII included), properties, the runtime and main's thread; the trace has its own lines on standard
// error, and nothing else is there.
TEST(Port, RunsAsJavaRunsOnTheSameRuntime) {
    PackedApp app("mainclass=LaunchProbe\n");
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC";
    RunOptions utf8;
    utf8.setEnv["LC_ALL"] = "C.UTF-8";
    RunOptions traced = utf8;
    traced.setEnv["LVR_TRACE"] = "1";
    RunResult packed = app.Run("argv=first \"two words\"\nproperty=t.text=" + text + "\noption=-Dt.option=on\n",
                               {text, "last"}, traced);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(WithoutTrace(packed.err), "");
    for (const std::string& line : {"lvr: runtime chosen (source c): " + lvrtest::TestLibjvm(),
                                    std::string("lvr: main class LaunchProbe"), std::string("lvr: launch result 0")})
        EXPECT_TRUE(Has(packed.err, line + "\n")) << line << "\n" << packed.err;
    RunResult java =
        RunJava({"-Dt.text=" + text, "-Dt.option=on"}, "LaunchProbe", {"first", "two words", text, "last"}, utf8);
    ASSERT_EQ(java.status, 0) << java.err;

    std::map<std::string, std::string> got = Report(packed.out), want = Report(java.out);
    for (const char* key :
         {"argc", "arg[0]", "arg[1]", "arg[2]", "arg[3]", "prop[t.text]", "prop[t.option]", "prop[java.version]",
          "prop[sun.java.command]", "prop[sun.java.launcher]", "thread", "first thread"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(got.count(key), 1u) << packed.out;
        EXPECT_EQ(got[key], want[key]);
    }
    EXPECT_EQ(got["arg[2]"], "Gr\\u{fc}\\u{df}e \\u{20ac}");
    EXPECT_EQ(got["prop[java.class.path]"], app.exe);
    EXPECT_EQ(got["prop[lvr.app.path]"], app.exe);
}

TEST(Port, EveryStatusAndMessage) {
    PackedApp probe("mainclass=LaunchProbe\n");
    PackedApp noClass("mainclass=NoSuchPortClass\n");
    PackedApp noMain("mainclass=LaunchNoMain\n");
    TempDir scratch;
    std::string text = scratch / "libjvm.so";
    WriteFile(text, "not a library\n");
    // The runtime of another architecture where this build's would be: passed over, not loaded.
    std::string foreign = sizeof(void*) == 8 ? "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"
                                             : "/usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so";
    // java.version, as the runtime's release file has it.
    std::string release = ReadFile(lvrtest::TestJre() + "/release");
    size_t at = release.find("\nJAVA_VERSION=\"");
    ASSERT_NE(at, std::string::npos) << release;
    at += 15;
    const std::string version = release.substr(at, release.find('"', at) - at);
    struct Case {
        const char* what;
        const PackedApp* app;
        std::string external;
        int status;
        std::string lastErr;  // "*": a line of the runtime's stack trace
    };
    const Case cases[] = {
        {"no runtime", &probe, "jre_order=c\njvmdll=/nonexistent/libjvm.so\n", 1,
         "Java Runtime Environment not found."},
        {"only another architecture's runtime", &probe, "jre_order=c\njvmdll=" + foreign + "\n", 1,
         "Java Runtime Environment not found."},
        {"not a library", &probe, "jvmdll=" + text + "\n", 2, "Java Runtime Environment not valid."},
        {"creation refused", &probe, "option=-Xmxbogus\n", 4, "Java Virtual Machine starts failed."},
        {"too old", &probe, "minjre=999\n", 6,
         "Java virtual machine version " + version + " is too low, require 999 or higher."},
        {"too new", &probe, "maxjre=1.5\n", 12, "12"},
        {"no main class", &noClass, "", 7, "The main startup class could not be found."},
        {"no main method", &noMain, "", 8, "The main startup class is not valid, main method missing."},
        {"System.exit(42)", &probe, "property=t.action=exit\nproperty=t.status=42\n", 42, ""},
        {"exception escaping main", &probe, "property=t.action=throw\n", 1, "*"},
    };
    if (!lvrtest::Exists(foreign)) ADD_FAILURE() << foreign << " is missing (scripts/install-deps.sh installs it)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = c.app->Run(c.external);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.lastErr == "*") {
            EXPECT_TRUE(Has(r.err, "java.lang.IllegalStateException: thrown by the probe")) << r.err;
            EXPECT_EQ(LastLine(r.err).rfind("\tat ", 0), 0u) << r.err;
        } else if (c.lastErr.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(LastLine(r.err), c.lastErr) << r.err;
        }
    }
}

// Standard output, standard error and status are those of `java -cp` when an exception escapes main.
TEST(Port, AnExceptionEscapingMainEndsAsWithJava) {
    PackedApp app("mainclass=UncaughtProbe\n");
    RunResult packed = app.Run("", {"none"});
    RunResult java = RunJava({}, "UncaughtProbe", {"none"});
    EXPECT_EQ(packed.status, 1);
    EXPECT_EQ(packed.status, java.status);
    EXPECT_EQ(packed.out, java.out);
    EXPECT_EQ(packed.err, java.err);
    EXPECT_TRUE(Has(packed.err, "Exception in thread \"main\" java.lang.IllegalStateException: escaped main"))
        << packed.err;
}

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// An application the test signals while it runs; its standard input stays open until it ends.
class Running {
public:
    explicit Running(const std::string& exe, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        argv = lvrtest::Runnable(argv);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "pipe: " << strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close_range(3, ~0U, 0);
            for (int s : {SIGINT, SIGTERM, SIGPIPE}) signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Running() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }
    // Reads until line has been printed, or the output ends, or the time is up.
    bool WaitForLine(const std::string& line, int timeoutMs) {
        int64_t deadline = NowMs() + timeoutMs;
        while (!Has(text, line + "\n")) {
            int64_t left = deadline - NowMs();
            if (left <= 0 || !Pump((int)left)) return false;
        }
        return true;
    }
    void Signal(int s) { kill(pid_, s); }
    // The exit status, or -1 when it did not end by itself in time (it is killed then).
    int Finish(int timeoutMs) {
        int64_t deadline = NowMs() + timeoutMs;
        while (output_ >= 0) {
            int64_t left = deadline - NowMs();
            if (left <= 0) break;
            Pump((int)left);
        }
        if (output_ >= 0) kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        reaped_ = true;
        return WIFEXITED(st) && output_ < 0 ? WEXITSTATUS(st) : -1;
    }
    std::string text;

private:
    bool Pump(int timeoutMs) {
        struct pollfd p = {output_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs > 1000 ? 1000 : timeoutMs) < 0 && errno != EINTR) return false;
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char buf[4096];
        ssize_t got = read(output_, buf, sizeof buf);
        if (got > 0) {
            text.append(buf, (size_t)got);
            return true;
        }
        close(output_);
        output_ = -1;
        return false;
    }
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    bool reaped_ = false;
};

TEST(Port, TerminationSignalsExitCleanlyThroughShutdownHooks) {
    PackedApp app("mainclass=SignalApp\n");
    for (int s : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(s));
        Running run(app.exe, {"wait"});
        ASSERT_TRUE(run.WaitForLine("ready", 120000)) << run.text;
        run.Signal(s);
        EXPECT_EQ(run.Finish(120000), 0) << run.text;
        EXPECT_TRUE(Has(run.text, "hook ran\n")) << run.text;
        EXPECT_FALSE(Has(run.text, "main returns")) << run.text;
    }
}

// What a JNI library of this architecture, loaded by the application, reaches of the launcher.
TEST(Port, NativeLibraryReachesTheHandOffBlock) {
    PackedApp app("mainclass=HandoffProbe\noption=-Dhandoff.lib=" HANDOFF_NATIVE "\n");
    RunOptions o;
    o.setEnv["HANDOFF_WORD"] = "hello";
    RunResult r = app.Run("", {}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> report;
    for (const std::string& line : Lines(r.out)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    char name[32];
    snprintf(name, sizeof name, "KEYSHM%08X", (unsigned)ftok(app.exe.c_str(), 255));
    EXPECT_EQ(report["variable"], name);
    char* end = nullptr;
    EXPECT_NE(strtoul(report["value"].c_str(), &end, 16), 0ul) << r.out;
    EXPECT_EQ(report["pldr"], "set");
    EXPECT_EQ(report["word0"], "pldr");
    EXPECT_EQ(report["word1"], "set");
    EXPECT_EQ(report["msg1"], "Java Runtime Environment not found.");
    EXPECT_EQ(report["msgEnd"], "ok");
    EXPECT_EQ(report["expand"], app.exe + "|hello|%");
    EXPECT_EQ(report["expandUtf8"], app.exe + "|hello|%");
}

// Whether this machine starts the build's programs by itself (binfmt_misc), as the launcher starts
// its archive writer; under plain qemu-user it cannot.
bool StartsTheBuildsPrograms() {
    RunResult r = lvrtest::Run({"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", LVR_BINARY});
    return r.status != 126 && r.status != 127;
}

// The runtime qualifies by its files; the archive of the class path's classes is dumped after the run
// by the executable itself, started again in its writer mode, and mapped by the next run.
TEST(Port, CdsAutoChangesNothingTheApplicationShows) {
    PackedApp app("mainclass=CdsProbe\ncds=auto\n");
    TempDir cache;
    RunOptions o;
    o.setEnv["XDG_CACHE_HOME"] = cache.path();
    o.setEnv["LVR_TRACE"] = "1";
    RunResult want = app.Run("cds=off\n", {"b", "a"});
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(want.out, "words b,a\n");

    RunResult first = app.Run("", {"b", "a"}, o);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, want.out);
    EXPECT_EQ(WithoutTrace(first.err), want.err);
    EXPECT_TRUE(Has(first.err, "static archive of the class path's classes after the first run")) << first.err;
    EXPECT_TRUE(Has(first.err, "lvr: cds: no archive yet at ")) << first.err;
    EXPECT_TRUE(Has(first.err, "lvr: cds: archive writer ")) << first.err;
    if (!StartsTheBuildsPrograms())
        GTEST_SKIP() << "the archive writer cannot start here: this machine runs " << LVR_BINARY
                     << " only through the emulator (no binfmt_misc registration)";
    // The writer ran with the trace on, so it kept standard error open until the archive was there.
    ASSERT_TRUE(Has(first.err, " created (")) << first.err;
    RunResult warm = app.Run("", {"b", "a"}, o);
    EXPECT_EQ(warm.out, want.out);
    EXPECT_EQ(WithoutTrace(warm.err), want.err);
    EXPECT_TRUE(Has(warm.err, " used\n")) << warm.err;
}

}  // namespace
