// Redirection at descriptor level, so the launcher's messages, the runtime's own output and the
// application's System.out/System.err all reach the target alike.
#include "redirect/std_redir.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/trace.h"

CStdRedir::CStdRedirTarget::CStdRedirTarget(const char* text) : fd(-1), name(text), pipe(nullptr) {
    if (!text) return;
    if (text[0] == '|') {
        // The command inherits whatever stdout and stderr are at this moment.
        fflush(stdout);
        fflush(stderr);
        // Only descriptors 1 and 2 are meant to reach the processes started later; the original
        // descriptors of the targets and the saved copies stay with the launcher ("e", O_CLOEXEC).
        pipe = popen(text + 1, "we");
        if (pipe) fd = fileno(pipe);
    } else {
        fd = open(text, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
    }
    if (fd < 0) Trace("redirection target %s cannot be opened", text);
}

CStdRedir::CStdRedirTarget::~CStdRedirTarget() {
    // A command's stream is left to the process exit: pclose would wait for the command, which only
    // ends once the redirected streams let go of the pipe as well.
    if (fd != -1) close(fd);
}

CStdRedir::CStdRedir() : savedStdout(-1), savedStderr(-1) {}

namespace {

// Points stream (1 or 2) at fd, keeping a copy of what it was in saved. When that copy cannot be
// made the stream stays where it is, so it is never left redirected with no way back.
bool RedirectStream(int stream, int fd, int& saved) {
    if (fd == -1 || saved != -1) return false;
    int copy = fcntl(stream, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        Trace("descriptor %d not redirected: no descriptor left to keep its old target", stream);
        return false;
    }
    // Whatever stdio holds back was written before the switch and belongs to the old target.
    fflush(stream == 1 ? stdout : stderr);
    if (dup2(fd, stream) < 0) {
        close(copy);
        return false;
    }
    saved = copy;
    return true;
}

}  // namespace

void CStdRedir::RedirectStderr(const char* text) {
    CStdRedirTarget* target = FindOrAddTarget(text);
    if (RedirectStream(2, target->fd, savedStderr)) Trace("stderr redirected to %s", target->name.c_str());
}

void CStdRedir::RedirectStdout(const char* text) {
    CStdRedirTarget* target = FindOrAddTarget(text);
    if (RedirectStream(1, target->fd, savedStdout)) Trace("stdout redirected to %s", target->name.c_str());
}

CStdRedir::CStdRedirTarget* CStdRedir::FindOrAddTarget(const char* text) {
    CStringRefT<char> wanted(text ? text : "");
    for (int i = 0; i < targets.length; ++i) {
        CStdRedirTarget* t = targets.data[i];
        if (t->name.length != wanted.length) continue;
        if (wanted.length == 0 || memcmp(t->name.data, wanted.data, (size_t)wanted.length) == 0) return t;
    }
    CStdRedirTarget* t = new CStdRedirTarget(text ? text : "");
    targets.Append(t);
    return t;
}

CStdRedir::~CStdRedir() {
    // Buffered output was written while the target was in place; send it there before letting go.
    fflush(stdout);
    fflush(stderr);
    for (int i = 0; i < targets.length; ++i) delete targets.data[i];
    targets.FreeData();
    if (savedStdout != -1) dup2(savedStdout, 1);
    if (savedStderr != -1) dup2(savedStderr, 2);
    if (savedStdout != -1 || savedStderr != -1) Trace("stdout and stderr given back");
}
