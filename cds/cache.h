// The per-user cache of archives. Files, all in one directory, for the stem S = <name>-<where>-<identity>:
//   S.jsa          the archive (made visible by rename only when complete and checked)
//   S.seal         its seal
//   S.lock         held (flock) by the one writer that dumps
//   S.<pid>.list   the class list of a recording run
//   S.<pid>.tmp    an archive being written (S.<pid>.stmp: its seal)
//   S.rejected     the runtime refused an archive of this identity once
//   S.failed       no more attempts for this identity
// Files of another identity at the same <where> are stale and go when a writer has made a new archive.
#pragma once

#include "base/strings.h"

/// $XDG_CACHE_HOME/lvr, else $HOME/.cache/lvr, created (mode 0700) when missing; empty (traced) when
/// neither works. A relative XDG_CACHE_HOME is ignored, as the base directory specification says.
MyCString CacheDirectory();
/// stem + suffix.
MyCString StemFile(const MyCString& stem, const char* suffix);
/// Creates an empty marker file when there is none.
void TouchMarker(const MyCString& path);
/// Removes the files of stem that no live process owns any more, and every file of another identity of
/// the same executable and runtime.
void RemoveLeftovers(const MyCString& stem);
