// What ties an archive to everything the runtime checks when it maps one: the executable, the runtime's
// files, every option and the class path's jars. Two runs with the same identity can share an archive.
#pragma once

#include <stdint.h>

#include "base/strings.h"

class CJvmBridge;
struct CRuntimeFacts;

/// FNV-1a: the identity needs spread, not secrecy.
struct CHash {
    uint64_t value = 1469598103934665603ULL;
    void Add(const void* bytes, size_t n);
    /// Zero-terminated, so that "ab"+"c" and "a"+"bc" differ; null counts as empty.
    void AddText(const char* text);
    void AddNumber(int64_t n);
    /// Size and modification time, what the runtime checks of a jar, or a mark that the file is not
    /// there. Not the inode: an installed copy of an application has new ones and the same archive.
    void AddFileStamp(const char* path);
};

/// Sixteen lower-case hexadecimal digits.
MyCString Hex(uint64_t value);

/// What an archive is made for, in three parts, so that the writer can tell the files of a replaced
/// executable or runtime (dead) from those of another configuration of the same one (in use).
struct CArchiveIdentity {
    uint64_t where = 0;      // the executable's path and the runtime library's real path
    uint64_t installed = 0;  // what replacing the executable or the runtime changes (InstalledStamp)
    uint64_t variant = 0;    // what runs of one installation may differ in at once: options, the
                             // environment's options, the class path and its jars
    /// What a seal records: installed and variant together.
    uint64_t Sealed() const;
    /// The name of its files in the cache: <name>-<where>-<installed>-<variant> (cache.h).
    MyCString Stem(const MyCString& exePath) const;
};

/// The stamps of the executable and of the runtime's library, release file and modules.
uint64_t InstalledStamp(const MyCString& exePath, const MyCString& libjvm, const CRuntimeFacts& facts);
/// The installed and variant parts of a stem that Stem made; false for any other text.
bool ParseStem(const MyCString& stem, uint64_t* installed, uint64_t* variant);

/// Everything the runtime checks, read from the bridge's options so far. The runtime counts by the real
/// path of libjvm, so one runtime found two ways (PATH's "bin/../lib", JAVA_HOME's "lib", a link to its
/// directory) has one identity. For a runtime that maps an archive made elsewhere, the application's
/// directory appHome counts as a name, not a place, so the identity moves with the application. False
/// (traced) when the class path holds what no archive can.
bool ArchiveIdentity(const MyCString& exePath, const MyCString& appHome, const MyCString& libjvm,
                     const CRuntimeFacts& facts, bool aotLinking, CJvmBridge& bridge, CArchiveIdentity& identity);

/// The characters of the executable's name that are safe in a file name, for a person reading the cache.
MyCString FileNamePart(const MyCString& exePath);
