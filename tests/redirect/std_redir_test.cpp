// CStdRedir moves the process's own descriptors 1 and 2, so every case runs in a forked child whose
// standard output and error are scratch files the parent reads afterwards.
#include "redirect/std_redir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/test_support.h"

namespace {

using lvrtest::ReadFile;
using lvrtest::TempDir;
using lvrtest::WriteFile;

struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs body in a child with stdout and stderr on the files dir/child.out and dir/child.err. The
// body's result is the exit status; 100 and up tell a failed check inside the child.
ChildResult InChild(const TempDir& dir, const std::function<int()>& body) {
    std::string outPath = dir / "child.out", errPath = dir / "child.err";
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        int status = body();
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    ChildResult r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadFile(outPath);
    r.err = ReadFile(errPath);
    return r;
}

bool SameFile(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void Say(int fd, const char* text) {
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
}

// Waits for a command target's output: the command ends on its own once the child has gone.
std::string WaitForFile(const std::string& path, const std::string& want) {
    std::string got;
    for (int i = 0; i < 200; ++i) {
        got = ReadFile(path);
        if (got == want) break;
        usleep(20000);
    }
    return got;
}

TEST(StdRedir, SameTextSharesOneOpenFileAndKeepsTheOrderOfWriting) {
    TempDir t;
    std::string log = t / "both.log";
    ChildResult r = InChild(t, [&] {
        CStdRedir redir;
        redir.RedirectStderr(log.c_str());
        redir.RedirectStdout(log.c_str());
        if (redir.targets.length != 1) return 101;
        if (!SameFile(1, log) || !SameFile(2, log)) return 102;
        // File status flags belong to the open file, not to the descriptor: a change made through
        // one stream shows through the other only when both share the one open file.
        fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        if (!(fcntl(2, F_GETFL) & O_NONBLOCK)) return 103;
        for (int i = 0; i < 3; ++i) {
            Say(1, "out\n");
            Say(2, "err\n");
        }
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(log), "out\nerr\nout\nerr\nout\nerr\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(StdRedir, TwoSpellingsOfOneFileAreTwoTargets) {
    TempDir t;
    std::string log = t / "two.log";
    ChildResult r = InChild(t, [&] {
        if (chdir(t.path().c_str()) != 0) return 100;
        CStdRedir redir;
        redir.RedirectStderr("two.log");
        redir.RedirectStdout(log.c_str());
        if (redir.targets.length != 2) return 101;
        if (redir.targets.data[0]->fd == redir.targets.data[1]->fd) return 102;
        fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
        if (fcntl(2, F_GETFL) & O_NONBLOCK) return 103;
        Say(1, "a");
        Say(2, "b");
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(log), "ab");
}

TEST(StdRedir, FileTargetsAreAppendedToAndCreatedWithMode664UnderTheUmask) {
    struct Case {
        const char* what;
        bool exists;
        mode_t umask;
        mode_t wantMode;
    };
    const Case cases[] = {
        {"existing file", true, 022, 0},
        {"new file, umask 0", false, 0, 0664},
        {"new file, umask 022", false, 022, 0644},
        {"new file, umask 077", false, 077, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        std::string log = t / "app.log";
        if (c.exists) WriteFile(log, "earlier run\n", 0600);
        ChildResult r = InChild(t, [&] {
            umask(c.umask);
            CStdRedir redir;
            redir.RedirectStdout(log.c_str());
            Say(1, "this run\n");
            return 0;
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ReadFile(log), std::string(c.exists ? "earlier run\n" : "") + "this run\n");
        struct stat st;
        ASSERT_EQ(stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.exists ? 0600u : c.wantMode);
    }
}

TEST(StdRedir, UnopenableTargetsLeaveTheStreamWhereItWasWithoutAWord) {
    struct Case {
        const char* what;
        std::string text;
    };
    TempDir scratch;
    const Case cases[] = {
        {"missing directory", scratch / "no/such/dir/app.log"},
        {"directory itself", scratch.path()},
        {"empty text", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        ChildResult r = InChild(t, [&] {
            CStdRedir redir;
            redir.RedirectStderr(c.text.c_str());
            redir.RedirectStdout(c.text.c_str());
            if (redir.targets.length != 1 || redir.targets.data[0]->fd != -1) return 101;
            if (redir.savedStderr != -1 || redir.savedStdout != -1) return 102;
            Say(1, "still here\n");
            Say(2, "and here\n");
            return 0;
        });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "still here\n");
        EXPECT_EQ(r.err, "and here\n");
    }
}

TEST(StdRedir, CommandTargetReceivesEverythingAndEndsAfterTheProcess) {
    TempDir t;
    std::string log = t / "piped.log";
    std::string command = "|cat >> '" + log + "'";
    ChildResult r = InChild(t, [&] {
        static CStdRedir redir;  // given back at exit, as the launcher's own is
        redir.RedirectStderr(command.c_str());
        redir.RedirectStdout(command.c_str());
        if (redir.targets.length != 1 || !redir.targets.data[0]->pipe) return 101;
        Say(1, "one\n");
        Say(2, "two\n");
        printf("three\n");
        exit(0);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(WaitForFile(log, "one\ntwo\nthree\n"), "one\ntwo\nthree\n");
    EXPECT_EQ(r.out, "");
}

TEST(StdRedir, DestructionGivesBackTheOriginalDescriptors) {
    TempDir t;
    std::string log = t / "app.log";
    std::string childOut = t / "child.out", childErr = t / "child.err";
    ChildResult r = InChild(t, [&] {
        {
            CStdRedir redir;
            redir.RedirectStderr(log.c_str());
            redir.RedirectStdout(log.c_str());
            Say(1, "during\n");
        }
        if (!SameFile(1, childOut) || !SameFile(2, childErr)) return 101;
        Say(1, "after out\n");
        Say(2, "after err\n");
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(log), "during\n");
    EXPECT_EQ(r.out, "after out\n");
    EXPECT_EQ(r.err, "after err\n");
}

TEST(StdRedir, StdioBuffersReachTheTargetTheyWereWrittenFor) {
    TempDir t;
    std::string log = t / "app.log";
    ChildResult r = InChild(t, [&] {
        {
            CStdRedir redir;
            printf("before ");  // stdout is a file here, so stdio holds this back
            redir.RedirectStdout(log.c_str());
            printf("during ");
        }
        printf("after");
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "before after");
    EXPECT_EQ(ReadFile(log), "during ");
}

TEST(StdRedir, ASecondRedirectionOpensItsTargetButLeavesTheStream) {
    TempDir t;
    std::string first = t / "first.log", second = t / "second.log";
    ChildResult r = InChild(t, [&] {
        CStdRedir redir;
        redir.RedirectStdout(first.c_str());
        redir.RedirectStdout(second.c_str());
        if (redir.targets.length != 2) return 101;
        Say(1, "x");
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(first), "x");
    EXPECT_TRUE(lvrtest::Exists(second));
    EXPECT_EQ(ReadFile(second), "");
}

TEST(StdRedir, NoDescriptorForTheCopyLeavesTheStreamUnredirected) {
    TempDir t;
    std::string log = t / "app.log";
    ChildResult r = InChild(t, [&] {
        struct rlimit lim = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return 100;
        // Use up every descriptor, then free exactly one: the target gets it and the copy of the
        // stream's old descriptor cannot be made.
        int last = -1;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) last = fd;
        if (last < 0) return 100;
        close(last);
        CStdRedir redir;
        redir.RedirectStderr(log.c_str());
        if (redir.targets.length != 1 || redir.targets.data[0]->fd != last) return 101;
        if (redir.savedStderr != -1) return 102;
        Say(2, "not redirected\n");
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "not redirected\n");
    EXPECT_EQ(ReadFile(log), "");
}

}  // namespace

namespace {

// Processes started later (the application's own, a command target) get descriptors 1 and 2 and
// nothing else of the redirection: a stray copy of a pipe's write end would keep a command waiting.
TEST(StdRedir, OnlyTheStreamsThemselvesReachLaterProcesses) {
    TempDir t;
    std::string log = t / "exec.log";
    ChildResult r = InChild(t, [&] {
        // What a child sees before any redirection is the baseline (the shell keeps a few of its own).
        std::string before = "ls /proc/self/fd > " + t / "before.txt";
        if (system(before.c_str()) != 0) return 100;
        CStdRedir redir;
        redir.RedirectStdout(log.c_str());
        redir.RedirectStderr(("|cat >> " + t / "cmd.log").c_str());
        if (redir.savedStdout < 0 || redir.savedStderr < 0) return 101;
        for (int fd : {redir.savedStdout, redir.savedStderr, redir.targets.data[0]->fd, redir.targets.data[1]->fd})
            if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC)) return 102;
        if (fcntl(1, F_GETFD) & FD_CLOEXEC) return 103;
        std::string after = "ls /proc/self/fd > " + t / "after.txt";
        return system(after.c_str()) == 0 ? 0 : 104;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(t / "after.txt"), ReadFile(t / "before.txt"));
}

}  // namespace
