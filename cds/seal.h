// The seal: what the writer saw of the archive it made, and for which identity. The runtime maps an
// archive without checking its length, and a file cut short kills it with SIGBUS (seen on the i386
// server VM), so an archive is offered only while it is still exactly the file the writer sealed.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "base/strings.h"

/// What a seal records. Not the inode: an installed copy of a shipped archive has a new one.
struct CSeal {
    uint64_t identity = 0;
    int64_t size = 0;
    int64_t seconds = 0;  // modification time
    int64_t nanoseconds = 0;
};

/// The identity a seal records for an archive of every class on the class path, made before any run
/// recorded what it loads: a run maps it and records, and the archive made from that replaces it.
uint64_t ProvisionalIdentity(uint64_t identity);
/// True when the open file (status st) is long enough for a static archive and starts like one.
bool LooksLikeArchive(int fd, const struct stat& st);
/// The seal of a file with this status, made for identity.
CSeal SealOf(uint64_t identity, const struct stat& st);
/// "lvr-seal 2 <identity: 16 hex digits> <size> <seconds> <nanoseconds>\n".
MyCString SealText(const CSeal& seal);
/// Reads a seal text back: true only for a text that SealText gives, byte for byte.
bool ParseSeal(const char* text, int length, CSeal& seal);
/// True when kept, the text read back from a seal file, is the seal of this file for identity.
bool SealMatches(const MyCString& kept, uint64_t identity, const struct stat& st);
/// Reads a seal file from an open descriptor: at most a little more than any seal is long.
MyCString ReadSeal(int fd);
