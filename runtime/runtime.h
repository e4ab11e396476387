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
/// First readable libjvm.so in or around directory that this process can load, or empty.
MyCString ProbeJvmLibrary(CSettingsLoader& settings, const char* directory);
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
