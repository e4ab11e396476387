// The seal: what the writer saw of the archive it made. The runtime maps an archive without checking
// its length, and a file cut short kills it with SIGBUS (seen on the i386 server VM), so an archive is
// offered only while it is still exactly the file the writer sealed.
#pragma once

#include "base/strings.h"

/// A regular file that starts like a static archive and is long enough to be one.
bool LooksLikeArchive(const char* path);
/// The seal text of the file at path (size, modification time, inode); empty when it is not there.
MyCString SealOf(const char* path);
/// True when the seal file holds the seal of the archive as it is now.
bool IsSealed(const MyCString& archive, const MyCString& sealPath);
