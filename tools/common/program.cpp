/*
 * Starts a program by fork and execve, collects what it prints and reports how it ended, and also
 * finds programs on PATH and condenses their output for an error. RunTool throws when the program
 * cannot start, but a program that starts and fails is an ordinary result whose status and signal
 * the caller must check. ToolMessage then turns that result into text to quote.
 */
#include "tools/common/program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/elf.h"
#include "tools/common/io.h"

namespace lvrpack {

CToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& unset) {
    // execPipe tells a failed start from a program that ran. Its write end closes on a successful
    // execve, so the parent reads end of file; after a failure the child sends errno through it.
    int outPipe[2], errPipe[2], execPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) throw CPackError("cannot run " + argv[0] + ": " + ErrnoText());
    if (pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(execPipe, O_CLOEXEC) != 0) {
        std::string err = ErrnoText();
        close(outPipe[0]);
        close(outPipe[1]);
        throw CPackError("cannot run " + argv[0] + ": " + err);
    }
    // The argument and environment arrays are built before fork, so the child need not allocate
    // memory.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        bool keep = true;
        // The "=" must follow the name directly, so unsetting JAVA leaves JAVA_HOME alone. The
        // match before it guarantees that the entry is long enough for this index.
        for (const std::string& name : unset)
            if (strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=') keep = false;
        if (keep) env.push_back(*e);
    }
    env.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        // The copies made by dup2 lack the close-on-exec flag, so they survive execve while the
        // original pipe ends close.
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // An ignored signal stays ignored across execve, so the default is restored for the new
        // program.
        signal(SIGPIPE, SIG_DFL);
        execve(args[0], args.data(), env.data());
        int e = errno;
        ssize_t ignored = write(execPipe[1], &e, sizeof e);
        (void)ignored;
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which exit
        // would run and flush a second time.
        _exit(127);
    }
    int forkErrno = errno;
    // While the parent held a write end, its reads would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        close(execPipe[0]);
        errno = forkErrno;
        throw CPackError("cannot run " + argv[0] + ": " + ErrnoText());
    }
    CToolResult result;
    result.pid = (int)pid;
    // Both streams are drained together: reading one to its end first could hang once the program
    // fills the other pipe and blocks.
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                sinks[i]->append(buf, (size_t)got);
            } else {
                close(fds[i].fd);
                // poll skips entries with a negative descriptor, so the other stream can go on
                // alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int execErrno = 0;
    ssize_t got;
    while ((got = read(execPipe[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    close(execPipe[0]);
    int st = 0;
    // The child is reaped before the start error is examined, so even a failed start leaves no
    // zombie.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (got == (ssize_t)sizeof execErrno) {
        std::string why = strerror(execErrno);
        // A program of another architecture fails to start with "No such file or directory" (its
        // loader is missing) or "Exec format error".
        if ((execErrno == ENOENT || execErrno == ENOEXEC) && access(argv[0].c_str(), X_OK) == 0) {
            CElfInfo elf = ReadElfInfo(argv[0], "program");
            if (elf.elf)
                why += " (it is a " + elf.Describe() +
                       " program, which this machine cannot run; --jlink-jdk runs the tools of a JDK of the "
                       "same version that it can run)";
        }
        throw CPackError("cannot run " + argv[0] + ": " + why);
    }
    // After a signal, status keeps its -1, so a test for nonzero status catches both kinds of
    // failure.
    if (WIFEXITED(st)) result.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) result.signal = WTERMSIG(st);
    return result;
}

std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(start, colon - start) + "/" + name;
        start = colon + 1;
        // Relative PATH entries are skipped, so the result does not depend on the current
        // directory.
        if (candidate[0] == '/' && IsFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string ToolMessage(const CToolResult& result) {
    std::string text = result.err;
    // Standard output goes first, with a newline added if its last line lacks one, so the two
    // streams do not run together.
    if (!result.out.empty()) text = result.out + (text.empty() || result.out.back() == '\n' ? "" : "\n") + text;
    std::string message;
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find('\n', i);
        if (e == std::string::npos) e = text.size();
        std::string line = text.substr(i, e - i);
        i = e + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        // Only indented "at " and "... " lines count as stack frames; the exception's own line and
        // "Caused by:" lines stay.
        if (first > 0 && (line.compare(first, 3, "at ") == 0 || line.compare(first, 4, "... ") == 0)) continue;
        // Later lines are indented by two spaces to line up under callers that start the quotation
        // with a newline and two spaces.
        if (!message.empty()) message += "\n  ";
        message += line;
    }
    if (result.signal)
        message += (message.empty() ? "" : "\n  ") + std::string("ended by signal ") + std::to_string(result.signal) +
                   " (" + strsignal(result.signal) + ")";
    return message.empty() ? "(no message)" : message;
}

}  // namespace lvrpack
