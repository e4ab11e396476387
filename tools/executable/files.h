// The files of the application beside its executable that its configuration names: the JARs of
// its classpath and libs entries, as the launcher will find them. A bundled runtime is linked for
// what they need, and a package installs those that lie in the application's directory.
#pragma once

#include <string>
#include <vector>

namespace lvrpack {

/// Expands a configured value as the launcher would, where only the application's directory is
/// known (APPLICATION_HOME); false when the value depends on anything else.
bool ExpandAtPackTime(const std::string& value, const std::string& appHome, std::string* out);

/// A configured entry that could not be followed at pack time, and why.
struct CSkippedEntry {
    std::string key, value, why;
};

struct CApplicationFiles {
    std::vector<std::string> jars;      // the JAR, then those of classpath and libs, as paths
    std::vector<std::string> relative;  // those below appDir, relative to it
    std::vector<CSkippedEntry> skipped;
    std::vector<CSkippedEntry> notCarried;  // followed where they lie, but no package or archive carries them
};

/// The files config names for the application whose JAR is jar and whose executable lies in appDir.
CApplicationFiles FindApplicationFiles(const std::string& config, const std::string& jar, const std::string& appDir);

}  // namespace lvrpack
