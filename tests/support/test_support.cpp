#include "support/test_support.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace lvrtest {

namespace {

void Put16(std::string& s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// The tests build for i386 too, where no 32-bit zlib is installed.
uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

// The ELF class and machine bytes of a file's header, empty for anything else.
std::string ElfKind(const char* path) {
    char header[20];
    FILE* f = fopen(path, "rb");
    if (!f) return "";
    size_t got = fread(header, 1, sizeof header, f);
    fclose(f);
    if (got < sizeof header || memcmp(header, ELFMAG, SELFMAG) != 0) return "";
    return std::string(1, header[4]) + std::string(header + 18, 2);
}

}  // namespace

std::vector<std::string> Runnable(const std::vector<std::string>& argv) {
    static const std::vector<std::string> emulator = [] {
        std::vector<std::string> words;
        std::string word;
        for (const char* p = LVR_TEST_EMULATOR;; ++p) {
            if (*p == ' ' || *p == 0) {
                if (!word.empty()) words.push_back(word);
                word.clear();
                if (*p == 0) break;
            } else {
                word += *p;
            }
        }
        return words;
    }();
    // The emulator runs this test too, so /proc/self/exe is a program of the build's architecture.
    static const std::string own = ElfKind("/proc/self/exe");
    if (emulator.empty() || argv.empty() || own.empty() || ElfKind(argv[0].c_str()) != own) return argv;
    std::vector<std::string> full = emulator;
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

bool Emulated() { return LVR_TEST_EMULATED != 0; }

std::string ShellCommand(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : Runnable(argv)) {
        if (!line.empty()) line += ' ';
        line += '\'';
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : path;
}

std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

// The environment of a child: the test's own, changed as options say.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
    std::vector<std::string> env;
    bool clearAll = false;
    for (const auto& u : options.unsetEnv)
        if (u == "*") clearAll = true;
    if (!clearAll) {
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool drop = options.setEnv.count(name) > 0;
            for (const auto& u : options.unsetEnv)
                if (u == name) drop = true;
            if (!drop) env.push_back(entry);
        }
    }
    for (const auto& kv : options.setEnv) env.push_back(kv.first + "=" + kv.second);
    return env;
}

// What execve gets: the command through Runnable, and the environment options make.
struct CExec {
    std::vector<std::string> env, command;
    std::vector<char*> envp, args;
    CExec(const std::vector<std::string>& argv, const RunOptions& options)
        : env(ChildEnvironment(options)), command(Runnable(argv)) {
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        for (auto& a : command) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
    }
};

}  // namespace

RunResult RunApplication(const std::string& exe, const std::vector<std::string>& args, RunOptions options) {
    for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "CLASS_PATH",
                             "JRE_HOME", "JAVA_HOME", "LVR_TRACE"})
        if (!options.setEnv.count(name)) options.unsetEnv.push_back(name);
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = Run(argv, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    return r;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    if (pipe(outPipe) || pipe(errPipe) || pipe(inPipe)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    CExec exec(argv, options);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Only the three standard streams: what the test runner happens to have open must not count
        // against a child's descriptor limit or keep pipes of other children alive.
        close_range(3, ~0U, 0);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(exec.args[0], exec.args.data(), exec.envp.data());
        fprintf(stderr, "exec %s: %s\n", exec.args[0], strerror(errno));
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) {
        ssize_t ignored = write(inPipe[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    close(inPipe[1]);

    int64_t deadline = NowMs() + (int64_t)options.timeoutSeconds * 1000;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        int64_t left = deadline - NowMs();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, (int)(left > 1000 ? 1000 : left));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, (size_t)got);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) {
        result.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        result.signal = WTERMSIG(st);
    }
    return result;
}

Running::Running(const std::vector<std::string>& argv, const RunOptions& options, long uid) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    CExec exec(argv, options);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close_range(3, ~0U, 0);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid((gid_t)uid) != 0 || setuid((uid_t)uid) != 0)) _exit(125);
        execve(exec.args[0], exec.args.data(), exec.envp.data());
        fprintf(stderr, "exec %s: %s\n", exec.args[0], strerror(errno));
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    input_ = inPipe[1];
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
}

Running::~Running() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

void Running::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

bool Running::WaitFor(const std::string& text, int timeoutMs) {
    int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (out.find(text) != std::string::npos) return true;
        int64_t left = deadline - NowMs();
        if (left <= 0 || !Pump((int)left)) return false;
    }
}

void Running::Signal(int s) {
    if (pid_ > 0 && !reaped_) kill(pid_, s);
}

void Running::Finish(int timeoutMs) {
    if (pid_ <= 0 || reaped_) return;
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

std::string Running::Describe() const {
    return "status " + std::to_string(status) + ", signal " + std::to_string(signal) + (timedOut ? ", timed out" : "") +
           "\n--- stdout\n" + out + "--- stderr\n" + err;
}

bool Running::Pump(int timeoutMs) {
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

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/lvrtest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty() || getenv("LVR_KEEP_TEMP")) return;
    // Tests may leave unreadable or unwritable entries behind; give them back before removing.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    int ignored = system(cmd.c_str());
    (void)ignored;
}

void WriteFile(const std::string& path, const std::string& bytes, int mode) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
    if (!bytes.empty()) {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    fclose(f);
    chmod(path.c_str(), (mode_t)mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void MakeDirs(const std::string& path) {
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if ((i == path.size() || path[i] == '/') && !cur.empty()) mkdir(cur.c_str(), 0755);
        if (i < path.size()) cur += path[i];
    }
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string MakeZip(const std::string& name, const std::string& content, const std::string& comment) {
    return MakeZip({{name, content}}, comment);
}

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& comment) {
    std::string zip, cd;
    for (const auto& file : files) {
        const std::string& name = file.first;
        const std::string& content = file.second;
        uint32_t crc = Crc32(content);
        uint32_t local = (uint32_t)zip.size();
        Put32(zip, 0x04034b50);
        Put16(zip, 10);
        Put16(zip, 0);
        Put16(zip, 0);  // stored
        Put16(zip, 0);
        Put16(zip, 0x21);
        Put32(zip, crc);
        Put32(zip, (uint32_t)content.size());
        Put32(zip, (uint32_t)content.size());
        Put16(zip, (unsigned)name.size());
        Put16(zip, 0);
        zip += name;
        zip += content;
        Put32(cd, 0x02014b50);
        Put16(cd, 20);
        Put16(cd, 10);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0x21);
        Put32(cd, crc);
        Put32(cd, (uint32_t)content.size());
        Put32(cd, (uint32_t)content.size());
        Put16(cd, (unsigned)name.size());
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put32(cd, 0);
        Put32(cd, local);
        cd += name;
    }
    uint32_t cdOffset = (uint32_t)zip.size();
    zip += cd;
    Put32(zip, 0x06054b50);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, (unsigned)files.size());
    Put16(zip, (unsigned)files.size());
    Put32(zip, (uint32_t)cd.size());
    Put32(zip, cdOffset);
    Put16(zip, (unsigned)(comment.size() > 0xFFFF ? 0xFFFF : comment.size()));
    return zip;  // the comment bytes themselves are appended by the caller
}

size_t FindSlot(const std::string& image) {
    static const char marker[] = "\x6A\x05\0\0\0\0\0\0L7V3R9K";
    const std::string needle(marker, 16);  // 8 slot bytes, 7 marker characters, the zero byte
    size_t at = image.find(needle);
    if (at == std::string::npos || image.find(needle, at + 1) != std::string::npos) return std::string::npos;
    return at;
}

void WriteGenerated(const std::string& out, const std::string& launcher, const std::string& config,
                    const std::string& archive, const std::string& comment, int64_t archiveLength) {
    std::string image = ReadFile(launcher);
    ASSERT_FALSE(image.empty()) << launcher;
    size_t slot = FindSlot(image);
    ASSERT_NE(slot, std::string::npos) << "no single archive-length slot in " << launcher;
    int64_t s = archiveLength >= 0 ? archiveLength : (int64_t)archive.size();
    for (int i = 0; i < 8; ++i) image[slot + i] = (char)((uint64_t)s >> (8 * i));
    std::string file = image + config;
    Put32(file, (uint32_t)config.size());
    file += std::string(16, '\0');
    file += archive;
    file += comment;
    WriteFile(out, file, 0755);
}

void Pack(const std::string& out, const std::string& config, const std::string& jar, const std::string& launcher) {
    TempDir tmp;
    std::string cfg = tmp / "app.cfg";
    WriteFile(cfg, config);
    RunResult r = Run({LVR_PACK_BINARY, "--launcher", launcher, "--config", cfg, "--jar", jar, "-o", out});
    ASSERT_EQ(r.status, 0) << "lvr-pack failed:\n" << r.out << r.err;
}

std::string TestJar() { return std::string(LVR_TEST_CLASSES) + "/../tests.jar"; }

std::string TestJre() { return LVR_TEST_JRE; }

std::string TestLibjvm(const char* variant) { return std::string(LVR_TEST_JRE) + "/lib/" + variant + "/libjvm.so"; }

std::vector<std::string> TestLibjvms() {
    std::vector<std::string> all = {TestLibjvm()};
    const std::string newer = "/usr/lib/jvm/temurin-25-jdk-amd64/lib/server/libjvm.so";
    if (std::string(LVR_ARCH_DIR) == "amd64" && access(newer.c_str(), R_OK) == 0) all.push_back(newer);
    return all;
}

}  // namespace lvrtest
