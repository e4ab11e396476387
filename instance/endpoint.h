// Where a user's instance of one executable listens: a Unix socket beside a lock file, in a directory
// that only that user may write ($XDG_RUNTIME_DIR/lvr, else the class-data cache directory), checked
// as the cache directory is and reached through its descriptor from then on.
#pragma once

#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "cds/cache.h"

struct CInstanceEndpoint {
    CCacheDirectory dir;
    MyCString socketName;  // <name>-<hash of the executable's path>.instance
    MyCString lockName;    // the same with -lock: held (flock) by the instance while it lives
    // "/proc/self/fd/<dir>/<socket>": bound and connected through the checked descriptor, so nothing
    // can swap the directory in between, and short enough for sun_path wherever the directory is.
    struct sockaddr_un address;
    socklen_t addressLength = 0;
};

/// Opens (creating it when missing) and checks the directory and works out the names for the
/// executable at exePath. False, traced, when there is no directory that can be trusted.
bool OpenInstanceEndpoint(const MyCString& exePath, CInstanceEndpoint& endpoint);
/// The socket and lock names for exePath: a readable part of the executable's name and a hash of its
/// whole path, so that each installed copy has an instance of its own.
MyCString InstanceStem(const MyCString& exePath);
/// The user id of the process at the other end of a connected Unix socket, or -1 when unknown.
long PeerUid(int fd);
/// Milliseconds of the monotonic clock.
int64_t MonotonicMs();
/// Waits until fd is ready for events or the deadline (MonotonicMs) has passed; false on timeout.
bool WaitReady(int fd, short events, int64_t deadline);
/// Reads exactly n bytes by the deadline; the bytes read, fewer at the end of input or on timeout.
size_t ReadFully(int fd, void* buffer, size_t n, int64_t deadline);
