// The Class-Path of a JAR's manifest, read the way the runtime's class loader reads it. The loader
// searches the JARs a manifest names right after the JAR that names them, but the runtime's archive
// code resolves those names on its own (an absolute one it takes as relative to the JAR's directory),
// so their classes miss the archive unless the class path itself names them (classpath.h).
#pragma once

#include <stdint.h>

#include "base/strings.h"

/// The value of Class-Path in the main section of the manifest text (length bytes). False when the
/// section has none, or when the text is one the runtime's manifest parser would reject (a line too
/// long, a continuation without a header, a malformed header): then the loader follows nothing.
bool ManifestClassPath(const char* text, int length, MyCString& value);

enum CJarKind {
    JAR_UNREADABLE,  // not a ZIP archive this reader takes whole (ZIP64, damaged), or not readable
    JAR_PLAIN,       // a JAR whose manifest names nothing the loader follows
    JAR_CLASS_PATH,  // a JAR with a Class-Path the loader follows
};
/// What the file at path (a JAR, or an executable with one at its end) is, and its manifest's Class-Path
/// value for JAR_CLASS_PATH. A manifest that is encrypted, oversized or rejected (ManifestClassPath), and
/// a JAR index, which makes the loader take the index instead, count as naming nothing.
CJarKind ReadJarClassPath(const char* path, MyCString& value);

/// Class names, each once, as a class list holds them: "a/b/C" and a line end each.
struct CClassNames {
    CBufferT<char> text;
    int count = 0;
    /// False when the name is there already.
    bool Add(const char* name, int length);

private:
    CBufferT<uint64_t> slots;  // hashes of the names, open addressing
    bool Insert(uint64_t key);
};
/// Adds the classes the JAR (or executable with one at its end) at path holds to names, in the order of
/// its central directory, until names has limit of them: no module or package descriptors, and of a
/// multi-release JAR the base versions only. False when it is no ZIP archive this reader can walk.
bool AddJarClassNames(const char* path, CClassNames& names, int limit);
