// The seal: what the writer saw of the archive it made. The runtime maps an archive without checking
// its length, and a file cut short kills it with SIGBUS (seen on the i386 server VM), so an archive is
// offered only while it is still exactly the file the writer sealed.
#pragma once

#include <sys/stat.h>

#include "base/strings.h"

/// True when the open file (status st) is long enough for a static archive and starts like one.
bool LooksLikeArchive(int fd, const struct stat& st);
/// The seal text of a file with this status (size, modification time, inode).
MyCString SealOf(const struct stat& st);
/// True when kept, the text read back from a seal file, is the seal of a file with this status.
bool SealMatches(const MyCString& kept, const struct stat& st);
/// Reads a seal file, at most a seal's length and a little more, from an open descriptor.
MyCString ReadSeal(int fd);
