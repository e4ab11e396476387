// The per-user cache of archives. Files, all in one directory, for the stem S = <name>-<where>-<identity>:
//   S.jsa          the archive (made visible by rename only when complete and checked)
//   S.seal         its seal
//   S.lock         held (flock) by the one writer that dumps
//   S.<pid>.list   the class list of a recording run
//   S.<pid>.tmp    an archive being written (S.<pid>.stmp: its seal)
//   S.rejected     the runtime refused an archive of this identity once
//   S.failed       no more attempts for this identity
// Files of another identity at the same <where> are stale and go when a writer has made a new archive.
// The directory is reached through one descriptor, opened and checked once (trust.h), and every file in
// it by name relative to that descriptor, never by a path that could lead elsewhere.
#pragma once

#include "base/strings.h"

struct CCacheDirectory {
    MyCString path;  // for messages
    int fd = -1;
};

/// $XDG_CACHE_HOME/lvr, else $HOME/.cache/lvr (a relative XDG_CACHE_HOME is ignored, as the base
/// directory specification says); empty when neither variable is an absolute path.
MyCString CacheDirectoryPath();
/// CacheDirectoryPath(), opened when it can be trusted. A missing one is created with mode
/// 0700 when create is set, and only below a directory of the effective user's. False, traced, when
/// there is no such directory (traced only when create is set); an existing one is never changed.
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
/// What a name found in the cache directory is to stem (<name>-<where>-<identity>).
enum CCacheEntry {
    ENTRY_OTHER,    // not of this executable and runtime: left alone
    ENTRY_STALE,    // of this executable and runtime but another identity
    ENTRY_OWN,      // one of stem's own files (S.jsa, S.seal, S.lock, markers, ...)
    ENTRY_PROCESS,  // S.<pid>.list, .tmp or .stmp: written by the process pid (1 to 2^31-1)
};
/// Classifies name; pid receives the process of an ENTRY_PROCESS name. Names are what others may have
/// put there, so nothing but these exact forms counts.
CCacheEntry ClassifyCacheEntry(const char* name, const MyCString& stem, long* pid);
/// Removes the files of stem (a name in cache) that no live process owns any more, and every file of
/// another identity of the same executable and runtime.
void RemoveLeftovers(CCacheDirectory& cache, const MyCString& stem);
