// Java runtime discovery and class path assembly.
#pragma once

#include "base/strings.h"

class CSettingsLoader;

/// Path of the libjvm.so to load, from the sources named by jre_order (default "cbsie"), or empty.
MyCString FindJavaRuntime(CSettingsLoader& settings);
/// Source "s": the runtime behind the "java" command on the search path.
MyCString FindRuntimeOnPath(CSettingsLoader& settings);
/// Source "e": JRE_HOME, then JAVA_HOME.
MyCString FindRuntimeFromEnvironment(CSettingsLoader& settings);
/// Source "i": the newest runtime installed in the usual places that fits this launcher and the
/// configuration (architecture, minjre/maxjre, vm), or empty.
MyCString FindInstalledRuntime(CSettingsLoader& settings);
/// For tests: the system-wide places source "i" lists instead of the built-in ones (each ending in
/// "/"), or null for the built-in ones again. The per-user places below HOME stay.
void UseInstalledRuntimePlaces(const char* const* places, int count);

/// What a runtime's release file says about it, as far as the search needs it. Each is empty when
/// the file does not say it in a form that can be believed.
struct CRuntimeRelease {
    MyCString javaVersion;  // JAVA_VERSION: "17.0.2", "1.8.0_392"
    MyCString osArch;       // OS_ARCH: "x86_64", "x86", "aarch64", "arm"; "amd64", "i586" before Java 9
};
/// Reads the KEY="value" lines of n bytes of a release file (zero bytes and all); the first line
/// that names a key decides.
void ParseRuntimeRelease(const char* text, int n, CRuntimeRelease& release);
/// Reads directory's release file (its first 64 KiB); false (errno telling why) when there is no
/// regular file to read. identity, if given, receives the file's device and inode.
bool ReadRuntimeRelease(const char* directory, CRuntimeRelease& release, uint64_t* identity = nullptr);
/// The release file of the runtime a libjvm.so belongs to, looked for up to four directories up (by
/// text); home, if given, receives that runtime's directory. False when there is none.
bool ReadReleaseNearLibrary(const char* libjvm, CRuntimeRelease& release, MyCString* home);
/// Whether an OS_ARCH value names the architecture this launcher is built for.
bool ReleaseArchIsOwn(const char* osArch);
/// Orders two version texts by their numeric fields (a missing field counts as 0): <0, 0 or >0.
int CompareJavaVersions(const char* a, const char* b);
/// First readable libjvm.so in or around directory that this process can load, or empty.
MyCString ProbeJvmLibrary(CSettingsLoader& settings, const char* directory);
/// The same, looking only in the count places (relative directories ending in "/") given.
MyCString ProbeJvmLibraryAt(CSettingsLoader& settings, const char* directory, const char* const* places, int count);
/// The configured VM variant ("vm"), or "-" when none; cached in settings.vmVariant.
MyCString GetVmVariant(CSettingsLoader& settings);
/// False only for an ELF file of another class, byte order or machine than this process; non-ELF is left
/// to the loader.
bool IsLoadableByThisProcess(const char* path);

/// The executable, the classpath entries, the libs jars, then CLASSPATH and CLASS_PATH, ":"-joined.
MyCString BuildClassPath(CSettingsLoader& settings);
/// EnumCallback for "classpath": context is the MyCString that collects ":"-prefixed entries.
void AppendClassPathEntries(void* context, const char* value);
/// Appends ":" + path for every .jar/.zip below directory, depth first.
void ScanLibraryDirectory(const char* directory, MyCString& accumulator);
/// A relative path below appHome if readable there, else below workDir if readable, else below appHome.
MyCString ResolveRelativePath(CSettingsLoader& settings, const MyCString& path);
