// Who may have written what class-data sharing reads. An archive is class data the runtime trusts as
// the application's own code, so, as the runtime does for its own hsperfdata directory, a directory or
// file is used only when it is what it says (no link), belongs to the effective user (or, for what an
// installation shipped, to root) and no one else may write it. Every check is made on the open
// descriptor, and the runtime is handed that descriptor's path, so nothing can be swapped in between.
#pragma once

#include <sys/stat.h>

#include "base/strings.h"

enum CTrustedOwners {
    OWNER_USER,          // the effective user only
    OWNER_USER_OR_ROOT,  // the effective user or root
};

/// Why a file with this status may not be used ("" when it may): its kind, owner and mode.
MyCString DistrustOf(const struct stat& st, bool directory, CTrustedOwners owners);
/// Opens the directory at path without following a link in its last component and checks it. The
/// descriptor (close-on-exec), or -1 with why set.
int OpenTrustedDirectory(const char* path, CTrustedOwners owners, MyCString& why);
/// Opens name in the directory dirFd without following a link (flags: O_RDONLY, O_RDWR, ...; with
/// O_CREAT, mode 0600) and checks it as a regular file; st receives its status. -1 with why set.
int OpenTrustedFile(int dirFd, const char* name, int flags, CTrustedOwners owners, struct stat* st, MyCString& why);
/// True when name in dirFd is a regular file owned by the effective user (a marker that counts).
bool HasTrustedMarker(int dirFd, const char* name);
/// The canonical path of the directory open at dirFd, when that path leads there for as long as only
/// the effective user and root want it to: every directory above belongs to one of them and no one
/// else may write it, or it is sticky (as /tmp is) and the entry in it is theirs. False, with why set,
/// otherwise. A path of a checked directory is then as good as its descriptor, and a runtime started
/// by the application can be handed it without a descriptor number that means nothing there.
bool ReachedOnlyByOwners(int dirFd, MyCString& path, MyCString& why);
/// "/proc/self/fd/N": the path by which a runtime in this process reaches exactly what fd is. Only for
/// runtimes no application runs in: options are visible to the application, which may pass them on.
MyCString DescriptorPath(int fd);
