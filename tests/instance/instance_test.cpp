// singleinstance=true end to end, with the real runtime: later runs hand their working directory and
// arguments to the running instance and end with status 0 without a VM; runs started together leave
// one instance; a killed instance's socket is taken over; other users, bad messages, a handler that
// throws or blocks and an instance that does not answer. InstanceApp (tests/java) records every start
// of main and every call of its handler.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "instance/endpoint.h"
#include "support/test_support.h"
#include "wire.h"

namespace {

using lvrtest::Has;
using lvrtest::Running;
using namespace instancetest;

const uid_t kOtherUser = 65534;

// One line of the record: "main" or "call", the working directory, then the arguments.
typedef std::vector<std::string> Record;

std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
    }
    return out;
}

std::string Show(const std::vector<Record>& records) {
    std::string text;
    for (const Record& r : records) {
        for (const std::string& f : r) text += "[" + f + "]";
        text += "\n";
    }
    return text;
}

class SingleInstance : public testing::Test {
protected:
    void SetUp() override {
        // Another user's processes must reach the application and its runtime.
        chmod(dir_.path().c_str(), 0755);
        runtime_ = dir_ / "run";
        mkdir(runtime_.c_str(), 0700);
        record_ = dir_ / "record";
        exe_ = App("singleinstance=true\ninstancehandler=InstanceApp.handle\n");
    }

    std::string App(const std::string& keys, const std::string& name = "app",
                    const std::string& libjvm = lvrtest::TestLibjvm()) {
        std::string exe = dir_ / name;
        std::string config = "mainclass=InstanceApp\njvmdll=" + libjvm + "\nargv=configured \"two words\"\n";
        // Written directly: lvr-pack refuses some of these configurations.
        lvrtest::WriteGenerated(exe, LVR_BINARY, config + keys, lvrtest::ReadFile(lvrtest::TestJar()));
        return exe;
    }

    lvrtest::RunOptions Options(bool trace = true) {
        lvrtest::RunOptions o;
        for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "CLASS_PATH",
                                 "JRE_HOME", "JAVA_HOME", "LVR_TRACE"})
            o.unsetEnv.push_back(name);
        o.setEnv["XDG_RUNTIME_DIR"] = runtime_;
        o.setEnv["INSTANCE_RECORD"] = record_;
        o.setEnv["LC_ALL"] = "C.UTF-8";
        if (trace) o.setEnv["LVR_TRACE"] = "1";
        return o;
    }

    // The instance, once its main has started.
    std::unique_ptr<Running> Instance(const std::vector<std::string>& args, const lvrtest::RunOptions& options,
                                      long uid = -1) {
        std::vector<std::string> argv = {exe_};
        argv.insert(argv.end(), args.begin(), args.end());
        std::unique_ptr<Running> app(new Running(argv, options, uid));
        EXPECT_TRUE(app->WaitForLine("ready")) << app->Describe();
        return app;
    }

    // A later run with its standard input closed, so that its main, should it start, ends at once.
    lvrtest::RunResult Later(const std::vector<std::string>& args, lvrtest::RunOptions options) {
        std::vector<std::string> argv = {exe_};
        argv.insert(argv.end(), args.begin(), args.end());
        options.timeoutSeconds = 60;
        return lvrtest::Run(argv, options);
    }

    std::vector<Record> Records(const char* kind = nullptr) {
        std::vector<Record> records;
        for (const std::string& line : lvrtest::Lines(lvrtest::ReadFile(record_))) {
            Record r;
            for (const std::string& field : lvrtest::Fields(line, '\t')) r.push_back(Unescape(field));
            if (!kind || r[0] == kind) records.push_back(r);
        }
        return records;
    }

    // Waits until the handler has been called n times.
    bool WaitForCalls(size_t n, int timeoutMs = 30000) {
        int64_t deadline = lvrtest::NowMs() + timeoutMs;
        while (Records("call").size() < n) {
            if (lvrtest::NowMs() > deadline) return false;
            usleep(20 * 1000);
        }
        return true;
    }

    std::string SocketPath(const std::string& runtime = "") {
        return (runtime.empty() ? runtime_ : runtime) + "/lvr/" + InstanceStem(MyCString(exe_.c_str())).c_str() +
               ".instance";
    }

    lvrtest::TempDir dir_;
    std::string runtime_, record_, exe_;
};

// Connects as the test process and sends bytes; the instance's answer (up to two bytes), empty when
// the connection ends without one. keepOpen leaves the connection open and returns its descriptor.
std::string Exchange(const std::string& socketPath, const std::string& bytes, int* keepOpen = nullptr) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "connect " << socketPath << ": " << strerror(errno);
        close(fd);
        return "";
    }
    // An instance that refuses the peer may close before the bytes are all written; the answer tells.
    if (!bytes.empty()) {
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        (void)sent;
    }
    if (keepOpen) {
        *keepOpen = fd;
        return "";
    }
    shutdown(fd, SHUT_WR);
    std::string reply;
    char buf[2];
    struct timeval timeout = {10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ssize_t n;
    while (reply.size() < 2 && (n = recv(fd, buf, sizeof buf - reply.size(), 0)) > 0) reply.append(buf, (size_t)n);
    close(fd);
    return reply;
}

TEST_F(SingleInstance, ALaterRunHandsOverWhatMainWouldHaveGot) {
    std::string args[] = {"file.txt", "", "two words", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "-x"};
    std::string elsewhere = dir_ / "w\xC3\xB6rk dir";
    mkdir(elsewhere.c_str(), 0755);
    const std::vector<std::string> runtimes = lvrtest::TestLibjvms();
    for (size_t r = 0; r < runtimes.size(); ++r) {
        const std::string& libjvm = runtimes[r];
        SCOPED_TRACE(libjvm);
        unlink(record_.c_str());
        exe_ = App("singleinstance=true\ninstancehandler=InstanceApp.handle\n", "app-" + std::to_string(r), libjvm);
        auto instance = Instance({args[0], args[1], args[2], args[3], args[4]}, Options());
        EXPECT_TRUE(Has(instance->err, "instance: this run is the instance")) << instance->err;

        lvrtest::RunOptions options = Options();
        options.cwd = elsewhere;
        int64_t started = lvrtest::NowMs();
        lvrtest::RunResult later = Later({args[0], args[1], args[2], args[3], args[4]}, options);
        int64_t took = lvrtest::NowMs() - started;
        EXPECT_EQ(later.status, 0) << later.err;
        EXPECT_EQ(later.out, "");
        EXPECT_TRUE(Has(later.err, "instance: handed over to the running instance")) << later.err;
        // No runtime looked for, none loaded.
        EXPECT_FALSE(Has(later.err, "runtime")) << later.err;
        EXPECT_LT(took, 5000);

        ASSERT_TRUE(WaitForCalls(1)) << instance->err;
        std::vector<Record> main = Records("main"), calls = Records("call");
        ASSERT_EQ(main.size(), 1u) << Show(Records());
        ASSERT_EQ(calls.size(), 1u) << Show(Records());
        // The same arguments as main got for the same command line, the argv words first.
        EXPECT_EQ(Record(calls[0].begin() + 2, calls[0].end()), Record(main[0].begin() + 2, main[0].end()));
        EXPECT_EQ(Record(calls[0].begin() + 2, calls[0].begin() + 4), (Record{"configured", "two words"}));
        EXPECT_EQ(calls[0][1], lvrtest::RealPath(elsewhere));
        instance->CloseInput();
        instance->Finish();
        EXPECT_EQ(instance->status, 0) << instance->Describe();
        // The instance left no socket behind.
        EXPECT_FALSE(lvrtest::Exists(SocketPath()));
    }
}

TEST_F(SingleInstance, TwentyRunsStartedTogetherLeaveOneInstance) {
    const int kRuns = 20;
    std::vector<std::unique_ptr<Running>> runs;
    for (int i = 0; i < kRuns; ++i) runs.emplace_back(new Running({exe_, "run", std::to_string(i)}, Options(false)));
    ASSERT_TRUE(WaitForCalls(kRuns - 1, 60000)) << Show(Records());
    // Every run ends, the one instance as soon as its input does.
    for (auto& run : runs) run->CloseInput();
    int instances = 0;
    for (auto& run : runs) {
        run->Finish();
        EXPECT_EQ(run->status, 0) << run->Describe();
        if (Has(run->out, "ready")) ++instances;
    }
    EXPECT_EQ(instances, 1);
    std::vector<Record> main = Records("main"), calls = Records("call");
    EXPECT_EQ(main.size(), 1u) << Show(Records());
    EXPECT_EQ(calls.size(), (size_t)kRuns - 1) << Show(Records());
    // Each run's arguments arrived once, whichever became the instance.
    std::vector<int> seen(kRuns, 0);
    for (const Record& r : Records())
        if (r.size() == 6 && r[4] == "run") ++seen[(size_t)std::stoi(r[5])];
    EXPECT_EQ(seen, std::vector<int>(kRuns, 1)) << Show(Records());
}

TEST_F(SingleInstance, AKilledInstancesSocketIsTakenOver) {
    auto first = Instance({"first"}, Options());
    first->Signal(SIGKILL);
    first->Finish();
    ASSERT_TRUE(lvrtest::Exists(SocketPath()));

    auto second = Instance({"second"}, Options());
    EXPECT_TRUE(Has(second->err, "taking over")) << second->err;
    lvrtest::RunResult later = Later({"third"}, Options());
    EXPECT_EQ(later.status, 0) << later.err;
    ASSERT_TRUE(WaitForCalls(1)) << second->err;
    EXPECT_EQ(Records("call")[0].back(), "third");
    EXPECT_EQ(Records("main").size(), 2u);
}

// The instance runs as an unprivileged user; the test (root) reaches its socket anyway and is not
// answered. Then a listener of that user sits in root's own directory: root's run does not hand over.
TEST_F(SingleInstance, AnotherUsersConnectionIsRefusedBothWays) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run processes as another user";
    std::string theirs = dir_ / "theirs";
    mkdir(theirs.c_str(), 0700);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    std::string theirRuntime = theirs + "/run";
    lvrtest::RunOptions as = Options();
    as.setEnv["XDG_RUNTIME_DIR"] = theirRuntime;
    as.setEnv["HOME"] = theirs;
    as.setEnv["INSTANCE_RECORD"] = record_ = theirs + "/record";
    as.cwd = theirs;
    Running instance({exe_, "theirs"}, as, kOtherUser);
    ASSERT_TRUE(instance.WaitForLine("ready")) << instance.Describe();
    ASSERT_TRUE(Has(instance.err, "this run is the instance")) << instance.err;

    std::string reply = Exchange(SocketPath(theirRuntime), Whole({"/", "from root"}));
    EXPECT_EQ(reply, "");
    // Their own later run is still served.
    Running own({exe_, "their own"}, as, kOtherUser);
    own.CloseInput();
    own.Finish();
    EXPECT_EQ(own.status, 0) << own.Describe();
    ASSERT_TRUE(WaitForCalls(1)) << instance.err;
    std::vector<Record> calls = Records("call");
    ASSERT_EQ(calls.size(), 1u) << Show(Records());
    EXPECT_EQ(calls[0].back(), "their own");
    instance.CloseInput();
    instance.Finish();
    EXPECT_TRUE(Has(instance.err, "a connection of uid 0 refused: not the effective user (uid 65534)")) << instance.err;

    // A listener of the other user at root's own socket, holding root's lock.
    lvrtest::MakeDirs(runtime_ + "/lvr");
    chmod((runtime_ + "/lvr").c_str(), 0700);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t listener = fork();
    if (listener == 0) {
        close(ready[0]);
        std::string lock = SocketPath() + "-lock";
        int lockFd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
        if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
            setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || setresuid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            listen(fd, 8) != 0)
            _exit(2);
        ssize_t ignored = write(ready[1], "r", 1);
        (void)ignored;
        // Any byte that arrives ends it with status 1; otherwise it waits to be killed.
        for (;;) {
            int client = accept(fd, nullptr, nullptr);
            char c;
            if (client >= 0 && recv(client, &c, 1, 0) == 1) _exit(1);
            if (client >= 0) close(client);
        }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    record_ = dir_ / "record";
    lvrtest::RunResult root = Later({"root's"}, Options());
    EXPECT_EQ(root.status, 0) << root.err;
    EXPECT_TRUE(Has(root.err, "the socket's listener is uid 65534, not the effective user (uid 0)")) << root.err;
    EXPECT_TRUE(Has(root.out, "ready")) << root.err;
    kill(listener, SIGKILL);
    int st = 0;
    waitpid(listener, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st)) << "the other user's listener got bytes (status " << WEXITSTATUS(st) << ")";
}

TEST_F(SingleInstance, BadMessagesAreRefusedAndTheInstanceGoesOn) {
    auto instance = Instance({"instance"}, Options());
    const std::string path = SocketPath();
    struct Case {
        const char* what;
        std::string bytes;
        const char* reply;
        const char* trace;
    } cases[] = {
        {"nothing at all", "", "", "a message that ends after 0 bytes dropped"},
        {"a cut header", Whole({"/tmp", "x"}).substr(0, 10), "", "a message that ends after 10 bytes dropped"},
        {"a cut body", Whole({"/tmp", "a longer argument"}).substr(0, 30), "",
         "a message that ends after 30 of its 45 bytes dropped"},
        {"over the limit", Header(2, 64 * 1024 * 1024) + std::string(4096, 'x'), "NO",
         "a message of 67108864 bytes, over the limit"},
        {"not UTF-8", Whole({"/tmp", "caf\xE9"}), "NO", "string 1 is not UTF-8"},
        {"a zero byte", Whole({"/tmp", std::string("a\0b", 3)}), "NO", "string 1 holds a zero byte"},
        {"another program", "hello, world\n and more bytes", "NO", "not a message of this launcher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Exchange(path, c.bytes), c.reply);
    }
    // One that connects and stalls delays the next run, within its bounded wait.
    int stalled = -1;
    Exchange(path, Header(2, 100), &stalled);
    int64_t started = lvrtest::NowMs();
    lvrtest::RunResult later = Later({"after the stall"}, Options());
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_LT(lvrtest::NowMs() - started, 5000);
    close(stalled);
    EXPECT_EQ(Exchange(path, Whole({"/somewhere", "by hand"})), "OK");

    ASSERT_TRUE(WaitForCalls(2)) << instance->err;
    std::vector<Record> calls = Records("call");
    EXPECT_EQ(calls[0].back(), "after the stall");
    EXPECT_EQ(calls[1], (Record{"call", "/somewhere", "by hand"}));
    instance->CloseInput();
    instance->Finish();
    for (const Case& c : cases) EXPECT_TRUE(Has(instance->err, c.trace)) << c.what << "\n" << instance->err;
    EXPECT_TRUE(Has(instance->err, "a message that ends after 16 of its 116 bytes dropped")) << instance->err;
}

TEST_F(SingleInstance, AHandlerThatThrowsOrBlocks) {
    auto instance = Instance({"instance"}, Options());
    EXPECT_EQ(Later({"throw"}, Options()).status, 0);
    // The exception reaches the thread's uncaught-exception handler, which prints it; the next message
    // is handled all the same.
    EXPECT_EQ(Later({"next"}, Options()).status, 0);
    ASSERT_TRUE(WaitForCalls(1)) << instance->err;
    EXPECT_EQ(Records("call")[0].back(), "next");

    // A handler that blocks holds up the calls, not the runs: each ends as soon as its message is
    // taken, and the calls follow in order once it returns.
    EXPECT_EQ(Later({"block"}, Options()).status, 0);
    for (const char* arg : {"after 1", "after 2", "after 3"}) {
        int64_t started = lvrtest::NowMs();
        EXPECT_EQ(Later({arg}, Options()).status, 0);
        EXPECT_LT(lvrtest::NowMs() - started, 5000);
    }
    usleep(300 * 1000);
    EXPECT_EQ(Records("call").size(), 1u) << Show(Records());
    lvrtest::WriteFile(record_ + ".go", "");
    ASSERT_TRUE(WaitForCalls(5)) << instance->err;
    std::vector<Record> calls = Records("call");
    std::vector<std::string> order;
    for (const Record& r : calls) order.push_back(r.back());
    EXPECT_EQ(order, (std::vector<std::string>{"next", "block", "after 1", "after 2", "after 3"}));
    instance->CloseInput();
    instance->Finish();
    EXPECT_TRUE(
        Has(instance->err,
            "Exception in thread \"lvr-instance-handler\" java.lang.IllegalStateException: the handler refuses"))
        << instance->err;
    EXPECT_TRUE(Has(instance->err, "at InstanceApp.handle")) << instance->err;
}

TEST_F(SingleInstance, AnInstanceThatDoesNotAnswerLetsTheRunStartOnItsOwn) {
    auto instance = Instance({"instance"}, Options());
    instance->Signal(SIGSTOP);
    // kill() returns before every thread of the instance has stopped: the later run must not meet a
    // listener that still answers. The stop is reported once the whole process has stopped.
    siginfo_t stopped = {};
    ASSERT_EQ(waitid(P_PID, (id_t)instance->pid(), &stopped, WSTOPPED | WNOWAIT), 0) << strerror(errno);
    int64_t started = lvrtest::NowMs();
    lvrtest::RunResult later = Later({"late"}, Options());
    int64_t took = lvrtest::NowMs() - started;
    instance->Signal(SIGCONT);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_TRUE(Has(later.err, "the running instance did not take the message within 5 s: this run starts on its own"))
        << later.err;
    EXPECT_TRUE(Has(later.out, "ready"));
    EXPECT_GE(took, 5000);
    // Woken up, the instance finds its answer unheard: the message is not handled twice.
    instance->CloseInput();
    instance->Finish();
    EXPECT_EQ(Records("call").size(), 0u) << Show(Records());
    EXPECT_EQ(Records("main").size(), 2u) << Show(Records());
    EXPECT_TRUE(Has(instance->err, "did not wait for the answer: dropped")) << instance->err;
}

TEST_F(SingleInstance, RunsWithoutASingleInstance) {
    struct Case {
        const char* what;
        std::string keys;
        const char* trace;  // what the runs say, or null for nothing about an instance
        const char* lvrDirectoryMode;
    } cases[] = {
        {"singleinstance=false", "singleinstance=false\ninstancehandler=InstanceApp.handle\n", nullptr, nullptr},
        {"no handler", "singleinstance=true\n",
         "instance: off: singleinstance=true needs instancehandler=CLASS.METHOD in the embedded configuration",
         nullptr},
        {"a directory anyone may write", "singleinstance=true\ninstancehandler=InstanceApp.handle\n",
         "instance: off: the instance directory", "0777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exe_ = App(c.keys, std::string("app-") + std::to_string(&c - cases));
        if (c.lvrDirectoryMode) {
            lvrtest::MakeDirs(runtime_ + "/lvr");
            chmod((runtime_ + "/lvr").c_str(), (mode_t)strtol(c.lvrDirectoryMode, nullptr, 8));
        }
        auto first = Instance({"first"}, Options());
        lvrtest::RunResult second = Later({"second"}, Options());
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_TRUE(Has(second.out, "ready")) << second.err;
        if (c.trace) {
            EXPECT_TRUE(Has(second.err, c.trace)) << second.err;
        } else {
            EXPECT_FALSE(Has(second.err, "instance:")) << second.err;
        }
        first->CloseInput();
        first->Finish();
        EXPECT_EQ(first->status, 0);
        rmdir((runtime_ + "/lvr").c_str());
    }
}

}  // namespace
