// restartstatus=N: when the VM ends the process with status N, the process becomes a new start of the
// application. It stays the same process (execve), so whatever waits for it (a shell, a service
// manager, a desktop session) goes on waiting, the JDK's tools find it under the same process id, and
// nothing of the old VM stays in memory. The image is replaced by the last clean-up of exit: after the
// shutdown hooks, after the runtime has removed its own files (its hsperfdata entry among them), and
// after the launcher's clean-ups (the stream redirection undone, a class-data writer started). The new
// start gets what the first one had: the executable at its path (so a file an update replaced starts
// as the new version), the arguments (or those of lvr.restart.arguments), the environment, the working
// directory, the inherited descriptors, the signal dispositions and mask and the descriptor limit,
// which the runtime raises.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <jvmti.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/trace.h"
#include "base/unicode.h"
#include "config/settings.h"
#include "instance/endpoint.h"
#include "instance/instance.h"
#include "jvm/jvm_bridge.h"
#include "launcher/keyshm.h"

extern char** environ;

namespace {

// The times of the restarts so far, carried from one image to the next and taken out of the
// environment before anything else can see it.
const char kTimesVariable[] = "LVR_RESTART_TIMES";
const int kMaxRestarts = 10;
const int64_t kWindowMs = 60 * 1000;
const char kArgumentsProperty[] = "lvr.restart.arguments";

struct CInheritedFd {
    int fd;
    dev_t device;
    ino_t inode;
};

struct CRestart {
    int status = 0;
    MyCString exePath;
    MyCStringArray argv;  // as the process got it, argv[0] included
    MyCStringArray environment;
    int directory = -1;
    CBufferT<CInheritedFd> inherited;
    CBufferT<int> ignored;
    sigset_t mask;
    struct rlimit files;
    bool haveFiles = false;
    CBufferT<int64_t> times;
    // Written by the VM's exit hook and its end, on whichever thread ends it, before exit runs the
    // clean-up that reads them.
    int exitStatus = -1;
    bool haveArguments = false;
    MyCString arguments;
};

// Made only with restartstatus, so that a start without it pays nothing here; never destroyed, since
// the clean-up that reads it runs among the destructors of the statics at exit.
CRestart* armed = nullptr;
// LVR_RESTART_TIMES as it came, kept before the variable is taken out of the environment.
char timesText[256];

void ReadTimes(const char* text) {
    CRestart& restart = *armed;
    if (!text) return;
    const char* p = text;
    while (*p && restart.times.length < kMaxRestarts) {
        char* end = nullptr;
        errno = 0;
        long long t = strtoll(p, &end, 10);
        if (end == p || errno != 0 || (*end != ',' && *end != 0) || t < 0) return;
        restart.times.Append((int64_t)t);
        p = *end ? end + 1 : end;
    }
}

// Calls visit for every open descriptor above the standard three, but the listing's own.
void ForEachDescriptor(void (*visit)(int fd)) {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    int own = dirfd(d);
    while (struct dirent* e = readdir(d)) {
        char* end = nullptr;
        long fd = strtol(e->d_name, &end, 10);
        if (*end == 0 && end != e->d_name && fd >= 3 && fd != own) visit((int)fd);
    }
    closedir(d);
}

// The descriptors a new start would get from whoever started this process: those it had at the start
// without close-on-exec. Each is known by its file, since the application may have closed one and got
// the same number for something else.
void RecordInherited(int fd) {
    CRestart& restart = *armed;
    int flags = fcntl(fd, F_GETFD);
    struct stat st;
    if (flags < 0 || (flags & FD_CLOEXEC) || fstat(fd, &st) != 0) return;
    CInheritedFd one = {fd, st.st_dev, st.st_ino};
    restart.inherited.Append(one);
}

bool WasInherited(int fd) {
    CRestart& restart = *armed;
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    for (int i = 0; i < restart.inherited.length; ++i) {
        const CInheritedFd& one = restart.inherited.data[i];
        if (one.fd == fd && one.device == st.st_dev && one.inode == st.st_ino) return true;
    }
    return false;
}

// Everything else the runtime, the application and the launcher opened stays behind.
void CloseOnExecUnlessInherited(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC) && !WasInherited(fd)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void RestoreSignals() {
    CRestart& restart = *armed;
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP) continue;
        bool ignored = false;
        for (int i = 0; i < restart.ignored.length; ++i) ignored = ignored || restart.ignored.data[i] == s;
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        sigemptyset(&action.sa_mask);
        // The C library's own signals refuse to be changed; that is all the failure can mean.
        sigaction(s, &action, nullptr);
    }
}

void JNICALL OnVmExit(jint status) { __atomic_store_n(&armed->exitStatus, (int)(status & 0xFF), __ATOMIC_RELEASE); }

// After the shutdown hooks, on the thread that ends the VM, while Java can still be called.
void JNICALL OnVmDeath(jvmtiEnv*, JNIEnv* env) {
    CRestart& restart = *armed;
    jclass system = env->FindClass("java/lang/System");
    jmethodID getProperty =
        system ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;") : nullptr;
    jstring key = getProperty ? env->NewStringUTF(kArgumentsProperty) : nullptr;
    jstring value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
    if (value && !env->ExceptionCheck()) {
        const jchar* units = env->GetStringChars(value, nullptr);
        if (units) {
            // The words of a command line are in the local encoding, as the first start's were.
            UnicodeString wide(units, env->GetStringLength(value));
            WideToLocal(restart.arguments, wide.c_str());
            restart.haveArguments = true;
            env->ReleaseStringChars(value, units);
        }
    }
    CJvmBridge::CheckException(env, false);
}

bool ParseStatus(const MyCString& text, int& status) {
    if (text.length < 1 || text.length > 3) return false;
    int n = 0;
    for (int i = 0; i < text.length; ++i) {
        if (text.data[i] < '0' || text.data[i] > '9') return false;
        n = n * 10 + (text.data[i] - '0');
    }
    status = n;
    return n >= 1 && n <= 255;
}

}  // namespace

void PrepareRestart(CSettingsLoader& settings, CJvmBridge& bridge, int argc, char** argv) {
    const char* times = getenv(kTimesVariable);
    if (times) {
        snprintf(timesText, sizeof timesText, "%s", times);
        unsetenv(kTimesVariable);
    }
    MyCString value = GetFirstSetting(settings, "restartstatus");
    if (value.IsEmpty()) return;
    int status = 0;
    if (!ParseStatus(value, status)) {
        Trace("restart: off: restartstatus \"%s\" is no status from 1 to 255", value.c_str());
        return;
    }
    armed = new CRestart;
    CRestart& restart = *armed;
    restart.status = status;
    ReadTimes(timesText);
    restart.exePath = settings.exePath;
    for (int i = 0; i < argc; ++i) restart.argv.Add(argv[i] ? argv[i] : "");
    // The hand-off variable is this image's own; the new one makes its own block.
    MyCString handOff = HandOffVariableName();
    handOff.Append('=');
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, handOff.c_str(), (size_t)handOff.length) != 0) restart.environment.Add(*e);
    restart.directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ForEachDescriptor(RecordInherited);
    pthread_sigmask(SIG_BLOCK, nullptr, &restart.mask);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction action;
        if (s != SIGKILL && s != SIGSTOP && sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            restart.ignored.Append(s);
    }
    restart.haveFiles = getrlimit(RLIMIT_NOFILE, &restart.files) == 0;
    bridge.SetExitHook(OnVmExit);
    Trace("restart: the application starts again when it ends with status %d (%d restart(s) in the last minute)",
          restart.status, restart.times.length);
}

void WatchVmEnd(JavaVM* vm) {
    if (!armed || !vm) return;
    jvmtiEnv* jvmti = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&jvmti), JVMTI_VERSION_1_1) != JNI_OK || !jvmti) {
        Trace("restart: no tool interface to read %s at the end: a restart keeps the arguments", kArgumentsProperty);
        return;
    }
    jvmtiEventCallbacks callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.VMDeath = OnVmDeath;
    if (jvmti->SetEventCallbacks(&callbacks, (jint)sizeof callbacks) != JVMTI_ERROR_NONE ||
        jvmti->SetEventNotificationMode(JVMTI_ENABLE, JVMTI_EVENT_VM_DEATH, nullptr) != JVMTI_ERROR_NONE)
        Trace("restart: the VM's end cannot be watched: a restart keeps the arguments");
}

CRestartAtExit::~CRestartAtExit() {
    if (!armed) return;
    CRestart& restart = *armed;
    int status = __atomic_load_n(&restart.exitStatus, __ATOMIC_ACQUIRE);
    if (status != restart.status) return;
    int64_t now = MonotonicMs();
    CBufferT<int64_t> recent;
    for (int i = 0; i < restart.times.length; ++i)
        if (restart.times.data[i] <= now && now - restart.times.data[i] < kWindowMs)
            recent.Append(restart.times.data[i]);
    if (recent.length >= kMaxRestarts) {
        Trace("restart: status %d again after %d restarts within a minute: no more, the application ends with it",
              status, recent.length);
        return;
    }
    recent.Append(now);

    MyCStringArray& argv = restart.argv;
    CBufferT<char*> words;
    words.Append(argv.Count() > 0 ? argv.Item(0) : const_cast<char*>(restart.exePath.c_str()));
    if (restart.haveArguments) {
        SplitArguments(words, restart.arguments.Data());
    } else {
        for (int i = 1; i < argv.Count(); ++i) words.Append(argv.Item(i));
    }
    Trace("restart: status %d: the application starts again (restart %d within a minute) with %d argument(s)%s", status,
          recent.length, words.length - 1, restart.haveArguments ? " from lvr.restart.arguments" : "");
    words.Append(nullptr);

    MyCString times;
    times.Format("%s=", kTimesVariable);
    for (int i = 0; i < recent.length; ++i) {
        MyCString one;
        one.Format(i ? ",%lld" : "%lld", (long long)recent.data[i]);
        times.Append(one);
    }
    restart.environment.Add(times.c_str());
    CBufferT<char*> envp;
    for (int i = 0; i < restart.environment.Count(); ++i) envp.Append(restart.environment.Item(i));
    envp.Append(nullptr);

    // What the runtime and the application left in stdio buffers (a class list among them) is written
    // now: the new image starts with empty ones.
    fflush(nullptr);
    if (restart.directory >= 0 && fchdir(restart.directory) != 0)
        Trace("restart: cannot go back to the first start's working directory: %s", strerror(errno));
    ForEachDescriptor(CloseOnExecUnlessInherited);
    if (restart.haveFiles) setrlimit(RLIMIT_NOFILE, &restart.files);
    RestoreSignals();
    pthread_sigmask(SIG_SETMASK, &restart.mask, nullptr);
    execve(restart.exePath.c_str(), words.data, envp.data);
    // An update that removed the file leaves the running image.
    int error = errno;
    if (error == ENOENT) execve("/proc/self/exe", words.data, envp.data);
    Trace("restart: %s cannot be started again: %s: the application ends with status %d", restart.exePath.c_str(),
          strerror(error), status);
}
