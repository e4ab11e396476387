// The per-user cache of archives. Files, all in one directory, for the stem
// S = <name>-<where>-<installed>-<variant> (identity.h):
//   S.jsa              the archive (made visible by rename only when complete and checked)
//   S.seal             its seal
//   S.lock             held (flock) by the one writer that dumps
//   S.pid<pid>.list    the class list of a recording run (the runtime's "%p" makes "pid<pid>")
//   S.pid<pid>.tmp     an archive being written (S.pid<pid>.stmp: its seal)
//   S.rejected         the runtime refused an archive of this identity once
//   S.failed           no more attempts for this identity
//   S.shipped-refused  the runtime refused the application's shipped archive
// A file named S.pid<pid>.<anything> belongs to that process while it lives. Files of another
// <installed> at the same <name>-<where> are of an executable or runtime that has been replaced since,
// and go when a writer of the current one has made a new archive; files of another <variant> belong to
// runs of the same executable and runtime with other options and are never touched.
// The directory is reached through one descriptor, opened and checked once (trust.h), and every file in
// it by name relative to that descriptor, never by a path that could lead elsewhere.
#pragma once

#include "base/strings.h"

struct CCacheDirectory {
    MyCString path;  // canonical, and reached only through directories of the user or root (trust.h)
    int fd = -1;
};

/// $XDG_CACHE_HOME/lvr, else $HOME/.cache/lvr (a relative XDG_CACHE_HOME is ignored, as the base
/// directory specification says); empty when neither variable is an absolute path.
MyCString CacheDirectoryPath();
/// CacheDirectoryPath(), opened when it can be trusted. A missing one is created with mode
/// 0700 when create is set, and only below a directory of the effective user's. False, traced, when
/// there is no such directory or others could change where its path leads (traced only when create is
/// set); an existing one is never changed.
bool OpenCacheDirectory(bool create, CCacheDirectory& cache);
/// How the trace lines of OpenPrivateDirectory name a directory: "cds: off: the cache directory D
/// ...: no archive is used or written there".
struct CPrivateDirectoryUse {
    const char* trace;    // the subsystem's prefix
    const char* name;     // what the directory is
    const char* without;  // what a run does without it
};
/// dir, opened when it can be trusted (trust.h) and written. A missing one is created with mode 0700
/// when create is set, and only below a directory of the effective user's. False, traced when create
/// is set, when there is no such directory; an existing one is never changed.
bool OpenPrivateDirectory(MyCString dir, bool create, const CPrivateDirectoryUse& use, CCacheDirectory& out);
/// name + suffix.
MyCString StemFile(const MyCString& stem, const char* suffix);
/// Creates an empty marker file name in dirFd when there is none.
void TouchMarker(int dirFd, const char* name);
/// What a name found in the cache directory is to a stem. Names are what others may have put there, so
/// nothing but the exact forms above counts.
struct CCacheEntry {
    enum Kind {
        OTHER,  // another executable, runtime or variant, or no name of ours: left alone
        OWN,    // one of the stem's own files
        OLDER,  // of a replaced executable or runtime (or named as before the installed part existed)
    } kind = OTHER;
    MyCString stem;     // the stem the file is of (OWN and OLDER)
    long pid = 0;       // the process the file belongs to while it lives (1 to 2^31-1), or 0
    bool lock = false;  // the stem's lock
};
CCacheEntry ClassifyCacheEntry(const char* name, const MyCString& stem);
/// After a writer of stem (a name in cache) has made a new archive: removes what is provably dead, the
/// files of stem and of older stems that belong to processes that have ended, and every other file
/// of an older stem unless a writer holds its lock. Nothing of another variant is touched.
void RemoveLeftovers(CCacheDirectory& cache, const MyCString& stem);
