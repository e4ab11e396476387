// A Debian package of a bundled application: the application and its runtime under /opt/NAME/,
// /usr/bin/NAME a link to it, built by dpkg-deb. Every field text that goes into the control file is
// checked first, so a name, version or description cannot add lines or fields of its own.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

/// Why name is no Debian package name (lower-case letters, digits, "+", "-", "."; at least two,
/// starting with a letter or digit), or empty when it is one.
std::string PackageNameProblem(const std::string& name);
/// Why version is no Debian version ([epoch:]upstream[-revision]), or empty when it is one.
std::string PackageVersionProblem(const std::string& version);
/// Why text cannot be a one-line control field value (empty, control characters, not UTF-8), or empty.
std::string FieldTextProblem(const std::string& text);

/// The absolute path of dpkg-deb on PATH; throws when there is none.
std::string FindDpkgDeb();

struct CDebRequest {
    std::string file;        // the package to write
    std::string name;        // package and command name
    std::string version;     // checked with PackageVersionProblem
    std::string maintainer;  // empty: a placeholder
    std::string description;
    std::string arch;                   // Debian's architecture name
    std::string app;                    // the application executable
    std::string runtime;                // its runtime directory
    std::string appDir;                 // the application's directory
    std::vector<std::string> appFiles;  // files and directories below appDir the application needs
};

/// Writes the package (replacing file); returns its size in bytes.
uint64_t BuildDeb(const CDebRequest& request);

}  // namespace lvrpack
