// SIGINT and SIGTERM become System.exit(0), then reach the handlers that were there before.
//
// Attaching to the VM and calling into Java are not async-signal-safe (the interrupted thread may
// hold the very locks those calls need), so the handler only writes the signal number to a pipe and
// a thread of our own does the work. sigwait alone would not do: the runtime unblocks SIGINT and
// SIGTERM in every thread that runs Java, so the signals keep arriving as handler calls anywhere.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "jvm/jvm_bridge.h"
#include "launcher/launch.h"

namespace {

// Never a signal number; tells the dispatcher to finish.
const unsigned char STOP_DISPATCHER = 0;

struct sigaction prevSigInt;
struct sigaction prevSigTerm;
int pipeRead = -1;
int pipeWrite = -1;
pthread_t dispatcher;
bool installed = false;

// The C library's special dispositions (error, default, ignore, hold) are small integers.
bool IsFunction(const struct sigaction& disposition) {
    intptr_t value = (intptr_t)disposition.sa_handler;
    return value < -1 || value > 4;
}

void CallPrevious(const struct sigaction& previous, int s) {
    if (!IsFunction(previous)) return;
    if (previous.sa_flags & SA_SIGINFO) {
        // The original siginfo stayed in the handler; a three-argument handler still gets a record
        // it can read.
        siginfo_t info;
        memset(&info, 0, sizeof info);
        info.si_signo = s;
        info.si_code = SI_USER;
        previous.sa_sigaction(s, &info, nullptr);
    } else {
        previous.sa_handler(s);
    }
}

void HandleSignal(int s) {
    CJvmBridge* bridge = __atomic_load_n(&pjvm, __ATOMIC_ACQUIRE);
    JavaVM* vm = bridge ? __atomic_load_n(&bridge->vm, __ATOMIC_ACQUIRE) : nullptr;
    if (vm) {
        JNIEnv* env = nullptr;
        // As a daemon, so that a teardown running meanwhile does not wait for this thread.
        if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
            if (env) CJvmBridge::ExitJvm(env, 0);
            vm->DetachCurrentThread();
        }
    }
    // Reached only when the application refused to exit or there was no VM to ask.
    if (s == SIGINT) {
        CallPrevious(prevSigInt, s);
    } else if (s == SIGTERM) {
        CallPrevious(prevSigTerm, s);
    }
}

void* DispatchSignals(void*) {
    for (;;) {
        unsigned char s;
        ssize_t n = read(pipeRead, &s, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || s == STOP_DISPATCHER) return nullptr;
        HandleSignal(s);
    }
}

}  // namespace

void OnTerminationSignal(int signal) {
    int savedErrno = errno;
    unsigned char number = (unsigned char)signal;
    // Non-blocking: with the pipe full the signal is dropped, and enough of them are queued already.
    ssize_t ignored = write(pipeWrite, &number, 1);
    (void)ignored;
    errno = savedErrno;
}

void InstallSignalHandlers() {
    if (installed) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    pipeRead = fds[0];
    pipeWrite = fds[1];

    // The dispatcher inherits a full mask: it should be interrupted by nothing while it waits.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    int rc = pthread_create(&dispatcher, nullptr, DispatchSignals, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc == 0) pthread_detach(dispatcher);
    if (rc != 0) {
        close(pipeRead);
        close(pipeWrite);
        pipeRead = pipeWrite = -1;
        return;
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &prevSigInt);
    sigaction(SIGTERM, &action, &prevSigTerm);
    installed = true;
}

void RestoreSignalHandlers() {
    if (!installed) return;
    installed = false;
    sigaction(SIGTERM, &prevSigTerm, nullptr);
    sigaction(SIGINT, &prevSigInt, nullptr);
    // The dispatcher finishes what is queued and stops. It is not waited for: a signal that came in
    // while the teardown was ending may have it attaching to a VM that no longer runs threads, and
    // it holds nothing the exit needs. The pipe stays open, so a handler call that began just before
    // the restore cannot write into a closed or reused descriptor.
    ssize_t ignored = write(pipeWrite, &STOP_DISPATCHER, 1);
    (void)ignored;
}
