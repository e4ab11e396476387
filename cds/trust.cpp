#include "cds/trust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

MyCString DistrustOf(const struct stat& st, bool directory, CTrustedOwners owners) {
    MyCString why;
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        why = directory ? "is not a directory" : "is not a regular file";
    } else if (st.st_uid != geteuid() && !(owners == OWNER_USER_OR_ROOT && st.st_uid == 0)) {
        why.Format("belongs to uid %ld, not to the effective user (uid %ld)%s", (long)st.st_uid, (long)geteuid(),
                   owners == OWNER_USER_OR_ROOT ? " or root" : "");
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        why.Format("may be written by %s (mode %04o)", (st.st_mode & S_IWOTH) ? "anyone" : "its group",
                   (unsigned)(st.st_mode & 07777));
    }
    return why;
}

int OpenTrustedDirectory(const char* path, CTrustedOwners owners, MyCString& why) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        struct stat st;
        // O_NOFOLLOW with O_DIRECTORY reports a link as "not a directory" on some systems.
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
            why = "is a symbolic link";
        else
            why.Format("cannot be opened: %s", strerror(error));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = strerror(errno);
        close(fd);
        return -1;
    }
    why = DistrustOf(st, true, owners);
    if (!why.IsEmpty()) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenTrustedFile(int dirFd, const char* name, int flags, CTrustedOwners owners, struct stat* st, MyCString& why) {
    // O_NONBLOCK: a FIFO in the file's place must not stall the run before the check refuses it.
    int fd = openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        if (errno == ELOOP)
            why = "is a symbolic link";
        else
            why.Format("cannot be opened: %s", strerror(errno));
        return -1;
    }
    if (fstat(fd, st) != 0) {
        why = strerror(errno);
        close(fd);
        return -1;
    }
    why = DistrustOf(*st, false, owners);
    if (!why.IsEmpty()) {
        close(fd);
        return -1;
    }
    // Reads and writes of a regular file never block; the flag only guarded the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool HasTrustedMarker(int dirFd, const char* name) {
    struct stat st;
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && DistrustOf(st, false, OWNER_USER).IsEmpty();
}

namespace {

// Why someone other than the effective user and root could change what the entry of a directory with
// status dir leads to ("" when no one can); entryUid owns that entry.
MyCString DistrustOfAncestor(const struct stat& dir, uid_t entryUid) {
    MyCString why;
    if (!S_ISDIR(dir.st_mode)) {
        why = "is not a directory";
    } else if (dir.st_uid != 0 && dir.st_uid != geteuid()) {
        why.Format("belongs to uid %ld", (long)dir.st_uid);
    } else if ((dir.st_mode & (S_IWGRP | S_IWOTH)) &&
               !((dir.st_mode & S_ISVTX) && (entryUid == 0 || entryUid == geteuid()))) {
        why.Format("may be written by %s (mode %04o)", (dir.st_mode & S_IWOTH) ? "anyone" : "its group",
                   (unsigned)(dir.st_mode & 07777));
    }
    return why;
}

}  // namespace

bool ReachedOnlyByOwners(int dirFd, MyCString& path, MyCString& why) {
    char link[PATH_MAX];
    ssize_t n = readlink(DescriptorPath(dirFd).c_str(), link, sizeof link);
    struct stat want;
    if (n <= 0 || n >= (ssize_t)sizeof link || link[0] != '/' || fstat(dirFd, &want) != 0) {
        why = "has no path that names it";
        return false;
    }
    path = MyCString(link, (int)n);
    // From the root down: once a directory is known to change only at its owners' will, so is the
    // entry in it that the next step looks at.
    struct stat parent, entry;
    if (lstat("/", &parent) != 0) {
        why = "has no path that names it";
        return false;
    }
    MyCString above("/");
    for (int at = 1; at <= path.length; ++at) {
        if (at < path.length && path.data[at] != '/') continue;
        MyCString here(path.data, at);
        if (lstat(here.c_str(), &entry) != 0) {
            why.Format("is no longer at %s", path.c_str());
            return false;
        }
        MyCString distrust = DistrustOfAncestor(parent, entry.st_uid);
        if (!distrust.IsEmpty()) {
            why.Format("is reached through %s, which %s", above.c_str(), distrust.c_str());
            return false;
        }
        parent = entry;
        above = here;
    }
    if (entry.st_dev != want.st_dev || entry.st_ino != want.st_ino) {
        why.Format("is no longer at %s", path.c_str());
        return false;
    }
    return true;
}

MyCString DescriptorPath(int fd) {
    MyCString path;
    path.Format("/proc/self/fd/%d", fd);
    return path;
}
