// One running instance per user and executable. The instance is whoever holds the lock file: the
// kernel lets it go when the process ends however it ends, so a socket left by a crashed instance is
// simply taken over, and two runs that start together cannot both win. A run that finds the lock
// taken connects to the socket and hands over its message instead of starting a VM.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/trace.h"
#include "base/unicode.h"
#include "cds/trust.h"
#include "config/settings.h"
#include "instance/endpoint.h"
#include "instance/instance.h"
#include "instance/listener.h"
#include "instance/message.h"
#include "jvm/jvm_bridge.h"
#include "launcher/launch.h"

extern const char kInstanceEnding[INSTANCE_REPLY_SIZE + 1];

// atexit itself lives in a static part of the C library that the launcher does not link.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace {

// How long a later run waits for the instance to take its message before it starts on its own.
const int kHandOverMs = 5000;
// Between the lock taken and the socket listening, a later run finds no listener for a moment.
const long kRetryNs = 2 * 1000 * 1000;

struct CInstanceState {
    CInstanceRole role = INSTANCE_NONE;
    CInstanceEndpoint endpoint;
    int lockFd = -1;
    int listenFd = -1;
    bool ended = false;
    MyCString handler;
};

// Made only with singleinstance=true; never destroyed, since the clean-ups at exit end the instance.
CInstanceState* single = nullptr;

bool IsTrue(const MyCString& value) { return value.CompareToIgnoreCase(CStringRefT<char>("true")) == 0; }

// CLASS.METHOD: a class name of one or more parts, then a method name that is a Java identifier's
// plain form (no dots, slashes, brackets or parentheses).
bool IsHandlerName(const MyCString& name) {
    int dot = name.length - 1;
    while (dot >= 0 && name.data[dot] != '.') --dot;
    if (dot <= 0 || dot == name.length - 1) return false;
    for (int i = 0; i < name.length; ++i) {
        char c = name.data[i];
        if (c == '(' || c == ')' || c == '[' || c == ';' || c == ' ' || c == '\t' || c == '<' || c == '>') return false;
        if (i > dot && c == '/') return false;
    }
    return name.data[0] != '.' && name.data[0] != '/';
}

void Pause() {
    struct timespec pause = {0, kRetryNs};
    nanosleep(&pause, nullptr);
}

// What main would get: the argv values, expanded (after the exports, as the launch has them) and split
// into words, then the command-line arguments, each turned from the local encoding into UTF-8 as main
// turns it into Java's UTF-16.
bool BuildMessage(CSettingsLoader& settings, int count, char** args, CBufferT<char>& message) {
    MyCStringArray strings;
    MyCString directory(settings.workDir);
    if (directory.length > 1 && directory.data[directory.length - 1] == '/') directory.SetLength(directory.length - 1);
    strings.Add(LocalToUtf8(directory.c_str()).c_str());

    ApplyExports(settings);
    MyCStringArray values;
    GetAllSettings(settings, "argv", values);
    CBufferT<char*> words;
    for (int i = 0; i < values.Count(); ++i) SplitArguments(words, values.Item(i));
    for (int i = 0; i < words.length; ++i) strings.Add(LocalToUtf8(words.data[i]).c_str());
    for (int i = 0; i < count; ++i) strings.Add(LocalToUtf8(args[i] ? args[i] : "").c_str());
    if (EncodeInstanceMessage(strings, message)) return true;
    Trace("instance: the arguments take more than the %d bytes a message may have: this run starts on its own",
          INSTANCE_BODY_LIMIT);
    return false;
}

enum CHandOver {
    HANDED_OVER,  // the instance has the message
    TRY_AGAIN,    // no listener yet, or it is ending: the lock tells again who is the instance
    ON_ITS_OWN,   // refused, or no answer in time: this run starts as it would without the key
};

// One attempt to connect and hand over, by the deadline.
CHandOver HandOver(const CBufferT<char>& message, int64_t deadline) {
    CInstanceState& state = *single;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Trace("instance: no socket: %s: this run starts on its own", strerror(errno));
        return ON_ITS_OWN;
    }
    int64_t left = deadline - MonotonicMs();
    if (left < 1) left = 1;
    // Bounds a connect that waits for room in a full backlog as well as the writes.
    struct timeval timeout = {(time_t)(left / 1000), (suseconds_t)((left % 1000) * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const struct sockaddr* address = reinterpret_cast<const struct sockaddr*>(&state.endpoint.address);
    if (connect(fd, address, state.endpoint.addressLength) != 0) {
        int error = errno;
        close(fd);
        if (error == ENOENT || error == ECONNREFUSED || error == EAGAIN || error == EINTR) return TRY_AGAIN;
        Trace("instance: cannot connect to the instance: %s: this run starts on its own", strerror(error));
        return ON_ITS_OWN;
    }
    // The arguments go to nobody but the same user: the directory should see to it, the peer's
    // credentials make sure.
    long uid = PeerUid(fd);
    if (uid != (long)geteuid()) {
        Trace(
            "instance: the socket's listener is uid %ld, not the effective user (uid %ld): this run starts on its "
            "own",
            uid, (long)geteuid());
        close(fd);
        return ON_ITS_OWN;
    }
    int sent = 0;
    while (sent < message.length) {
        ssize_t n = send(fd, message.data + sent, (size_t)(message.length - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += (int)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    char reply[INSTANCE_REPLY_SIZE] = {0, 0};
    size_t got = sent == message.length ? ReadFully(fd, reply, sizeof reply, deadline) : 0;
    close(fd);
    if (got == sizeof reply && memcmp(reply, kInstanceAccepted, sizeof reply) == 0) return HANDED_OVER;
    if (got == sizeof reply && memcmp(reply, kInstanceRefused, sizeof reply) == 0) {
        Trace("instance: the running instance refused the message: this run starts on its own");
        return ON_ITS_OWN;
    }
    if (MonotonicMs() >= deadline) return TRY_AGAIN;
    // "Ending", or the connection gone without a word (the instance died meanwhile): whoever holds the
    // lock next is asked.
    return TRY_AGAIN;
}

void AtExitEnd(void*) { EndSingleInstance(); }

// Called with the lock held: no other process can be the instance now.
bool BecomeInstance() {
    CInstanceState& state = *single;
    CInstanceEndpoint& endpoint = state.endpoint;
    struct stat st;
    if (fstatat(endpoint.dir.fd, endpoint.socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        Trace("instance: taking over %s/%s, left by an instance that has ended", endpoint.dir.path.c_str(),
              endpoint.socketName.c_str());
        unlinkat(endpoint.dir.fd, endpoint.socketName.c_str(), 0);
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const struct sockaddr* address = reinterpret_cast<const struct sockaddr*>(&endpoint.address);
    // Only the user may connect; the directory already keeps everyone else out.
    mode_t mask = umask(077);
    bool bound = fd >= 0 && bind(fd, address, endpoint.addressLength) == 0;
    umask(mask);
    if (!bound || listen(fd, SOMAXCONN) != 0) {
        Trace("instance: cannot listen on %s/%s: %s: this run starts on its own", endpoint.dir.path.c_str(),
              endpoint.socketName.c_str(), strerror(errno));
        if (fd >= 0) close(fd);
        if (bound) unlinkat(endpoint.dir.fd, endpoint.socketName.c_str(), 0);
        return false;
    }
    state.listenFd = fd;
    if (!StartListener(fd)) {
        close(fd);
        state.listenFd = -1;
        unlinkat(endpoint.dir.fd, endpoint.socketName.c_str(), 0);
        return false;
    }
    // System.exit ends the process without returning to the entry point.
    __cxa_atexit(AtExitEnd, nullptr, &__dso_handle);
    Trace("instance: this run is the instance; it listens on %s/%s", endpoint.dir.path.c_str(),
          endpoint.socketName.c_str());
    return true;
}

void CloseAll() {
    CInstanceState& state = *single;
    if (state.lockFd >= 0) close(state.lockFd);
    if (state.endpoint.dir.fd >= 0) close(state.endpoint.dir.fd);
    state.lockFd = state.endpoint.dir.fd = -1;
}

}  // namespace

CInstanceRole StartSingleInstance(CSettingsLoader& settings, int count, char** args) {
    MyCString value = GetFirstSetting(settings, "singleinstance");
    if (value.IsEmpty() || !IsTrue(value)) return INSTANCE_NONE;
    single = new CInstanceState;
    CInstanceState& state = *single;
    // Like mainclass: an external configuration file cannot name code of its own to run.
    state.handler = GetFirstSetting(settings, "instancehandler", true);
    if (!IsHandlerName(state.handler)) {
        Trace("instance: off: singleinstance=true needs instancehandler=CLASS.METHOD in the embedded configuration%s%s",
              state.handler.IsEmpty() ? "" : ", not ", state.handler.c_str());
        return INSTANCE_NONE;
    }
    int64_t started = MonotonicMs();
    if (!OpenInstanceEndpoint(settings.exePath, state.endpoint)) return INSTANCE_NONE;
    CInstanceEndpoint& endpoint = state.endpoint;
    MyCString why;
    struct stat st;
    state.lockFd = OpenTrustedFile(endpoint.dir.fd, endpoint.lockName.c_str(), O_RDWR | O_CREAT, OWNER_USER, &st, why);
    if (state.lockFd < 0) {
        Trace("instance: off: the lock file %s/%s %s: this run starts on its own", endpoint.dir.path.c_str(),
              endpoint.lockName.c_str(), why.c_str());
        CloseAll();
        return INSTANCE_NONE;
    }

    CBufferT<char> message;
    bool built = false;
    int64_t deadline = started + kHandOverMs;
    for (;;) {
        if (flock(state.lockFd, LOCK_EX | LOCK_NB) == 0) {
            if (BecomeInstance()) {
                state.role = INSTANCE_OWN;
                return INSTANCE_OWN;
            }
            CloseAll();
            return INSTANCE_NONE;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Trace("instance: off: the lock file cannot be locked: %s: this run starts on its own", strerror(errno));
            break;
        }
        if (!built) {
            if (!BuildMessage(settings, count, args, message)) break;
            built = true;
        }
        CHandOver result = HandOver(message, deadline);
        if (result == HANDED_OVER) {
            Trace("instance: handed over to the running instance in %ld ms: %d argument(s), working directory %s",
                  (long)(MonotonicMs() - started), count, settings.workDir.c_str());
            CloseAll();
            return INSTANCE_HANDED_OVER;
        }
        if (result == ON_ITS_OWN) break;
        if (MonotonicMs() >= deadline) {
            Trace("instance: the running instance did not take the message within %d s: this run starts on its own",
                  kHandOverMs / 1000);
            break;
        }
        Pause();
    }
    CloseAll();
    return INSTANCE_NONE;
}

void StartInstanceHandler() {
    if (!single || single->role != INSTANCE_OWN || !pjvm || !pjvm->vm) return;
    StartDispatcher(pjvm->vm, single->handler);
}

void EndSingleInstance() {
    if (!single || single->role != INSTANCE_OWN || single->ended) return;
    CInstanceState& state = *single;
    state.ended = true;
    StopListener();
    // The name goes first: from here on a later run finds no listener, and once the lock is free it
    // becomes the instance itself.
    unlinkat(state.endpoint.dir.fd, state.endpoint.socketName.c_str(), 0);
    shutdown(state.listenFd, SHUT_RDWR);
    CloseAll();
    Trace("instance: no longer the instance");
}
