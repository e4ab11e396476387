#include "cds/trust.h"

#include <errno.h>
#include <fcntl.h>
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

MyCString DescriptorPath(int fd) {
    MyCString path;
    path.Format("/proc/self/fd/%d", fd);
    return path;
}
