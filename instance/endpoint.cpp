/*
 * Works out where an executable's instance listens and gives the socket code its deadline-bound
 * reads. OpenInstanceEndpoint opens the directory, then builds both file names on InstanceStem and
 * the address on the directory's descriptor. Deadlines are absolute MonotonicMs values, so
 * ReadFully can pass one through many WaitReady calls without extending it.
 */
#include "instance/endpoint.h"

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "base/trace.h"
#include "cds/identity.h"

namespace {

// Enough of the name for a person reading the directory; the hash tells the copies apart.
const int kNamePart = 40;

}  // namespace

MyCString InstanceStem(const MyCString& exePath) {
    CHash hash;
    hash.AddText("instance");
    hash.AddText(exePath.data);
    MyCString stem = FileNamePart(exePath);
    if (stem.length > kNamePart) stem.SetLength(kNamePart);
    stem.Append('-');
    stem.Append(Hex(hash.value));
    return stem;
}

bool OpenInstanceEndpoint(const MyCString& exePath, CInstanceEndpoint& endpoint) {
    static const CPrivateDirectoryUse use = {"instance", "instance directory", "this run starts on its own"};
    MyCString dir;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, as the base directory specification says.
    if (runtime && runtime[0] == '/') {
        dir = runtime;
        dir.Append("/lvr");
    } else {
        dir = CacheDirectoryPath();
    }
    if (dir.IsEmpty()) {
        Trace("instance: off: neither XDG_RUNTIME_DIR, XDG_CACHE_HOME nor HOME is an absolute path");
        return false;
    }
    if (!OpenPrivateDirectory(dir, true, use, endpoint.dir)) return false;

    MyCString stem = InstanceStem(exePath);
    endpoint.socketName = stem;
    endpoint.socketName.Append(".instance");
    endpoint.lockName = endpoint.socketName;
    endpoint.lockName.Append("-lock");
    memset(&endpoint.address, 0, sizeof endpoint.address);
    endpoint.address.sun_family = AF_UNIX;
    // The path names the descriptor, so the address works only while endpoint.dir.fd stays open.
    int n = snprintf(endpoint.address.sun_path, sizeof endpoint.address.sun_path, "/proc/self/fd/%d/%s",
                     endpoint.dir.fd, endpoint.socketName.c_str());
    // snprintf returns the length it needed without the terminator, so n equal to the size already
    // means a cut path.
    if (n < 0 || n >= (int)sizeof endpoint.address.sun_path) {
        Trace("instance: off: the socket's address does not fit");
        close(endpoint.dir.fd);
        endpoint.dir.fd = -1;
        return false;
    }
    // Counts the terminator too: /proc/self/fd/7/app-1f.instance has 31 characters, which gives 2
    // + 31 + 1 = 34 on Linux.
    endpoint.addressLength = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + (size_t)n + 1);
    return true;
}

long PeerUid(int fd) {
    struct ucred credentials;
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) return -1;
    return (long)credentials.uid;
}

int64_t MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool WaitReady(int fd, short events, int64_t deadline) {
    for (;;) {
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) return false;
        struct pollfd p = {fd, events, 0};
        // Waits in slices of at most a second, which also keeps the timeout within int: 2500 ms
        // left gives 1000, 1000 and 500.
        int n = poll(&p, 1, (int)(left > 1000 ? 1000 : left));
        // A hang-up or an error counts as ready too; the recv that follows in ReadFully finds out
        // which.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

size_t ReadFully(int fd, void* buffer, size_t n, int64_t deadline) {
    size_t got = 0;
    char* bytes = static_cast<char*>(buffer);
    while (got < n) {
        if (!WaitReady(fd, POLLIN, deadline)) break;
        // MSG_DONTWAIT keeps a readiness that came to nothing from blocking past the deadline:
        // EAGAIN goes back to WaitReady.
        ssize_t r = recv(fd, bytes + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += (size_t)r;
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return got;
}
