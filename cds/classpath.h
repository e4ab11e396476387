// The class path as the application class loader searches it. The loader searches the JARs that a
// JAR's manifest names (Class-Path) right after that JAR, depth first, each once. The runtime's
// archive code resolves those names by itself and misses some (an absolute name it takes as relative
// to the JAR's directory), and their classes then stay out of the archive. Named on the class path at
// the place where the loader reaches them anyway, they are archived like any other, and the loader
// finds every class where it found it before.
#pragma once

#include "base/strings.h"

class CJvmBridge;

/// classPath (":"-separated) with the JARs that manifests name put in after the JAR that names them,
/// in the loader's order; every entry of classPath stays where it is. False when there is nothing to
/// add, or when a manifest names more than this reading follows (then expanded is classPath).
bool ExpandClassPath(const char* classPath, MyCString& expanded);

/// One word of a Class-Path value as the loader resolves it, a URL relative to the JAR whose directory
/// is jarDir (ending in "/"): the local path it names. False for what the loader would not take as a
/// local file or what this reading does not decode with certainty (another scheme, a host, a query or
/// fragment, a byte outside printable ASCII, an escaped "/", "." or ":", a path above the root).
bool ResolveClassPathWord(const MyCString& jarDir, const char* word, int length, MyCString& path);

/// Puts the expansion of the bridge's class path option in its place; given receives the class path
/// as it was, which the application is to see (System.setProperty after the VM is made). False, and
/// nothing changed, when there is nothing to add or the class path could not be given back exactly
/// (bytes the locale does not decode).
bool ExpandClassPathOption(CJvmBridge& bridge, MyCString& given);
/// Gives the class path option back what it was before ExpandClassPathOption.
void RestoreClassPathOption(CJvmBridge& bridge, const MyCString& given);
