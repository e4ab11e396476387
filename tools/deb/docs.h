// The documents an application's Debian package carries beside its files: the copyright file (the
// application's terms and those of the runtime it bundles), the changelog, and the lintian overrides
// for what the package's layout does on purpose.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

/// Why text (a --copyright file) cannot open the copyright file: empty or not UTF-8; or empty.
std::string CopyrightTextProblem(const std::string& text);

/// /usr/share/doc/NAME/copyright: own (the application's text, line ends made LF), then what covers
/// the runtime in runtimeDir, which the package installs as /opt/NAME/jre (none when runtimeDir is
/// empty). A text in Debian's machine-readable format gets the runtime as one more Files paragraph;
/// any other text gets it as a section of prose. A licence (an SPDX expression) is named after the
/// application's text.
std::string CopyrightText(const std::string& own, const std::string& name, const std::string& runtimeDir,
                          const std::string& license = "");

/// The changelog entry for the package, in Debian's changelog format.
std::string ChangelogText(const std::string& name, const std::string& version, const std::string& maintainer,
                          int64_t when);
/// The time the changelog gives: SOURCE_DATE_EPOCH when it is set (a reproducible build), else now.
int64_t ChangelogTime();
/// SOURCE_DATE_EPOCH, when it is set to a time (seconds since 1970), as dpkg-deb reads it.
bool SourceDateEpoch(int64_t* seconds);

/// The lintian overrides of package name, each with the reason: the /opt tree and, when the
/// package has them, the JARs and the runtime's licence files that live in it, and the runtime's
/// libraries with text relocations. files and textRelocated are paths relative to the package's root.
std::string LintianOverrides(const std::string& name, const std::string& version, const std::vector<std::string>& files,
                             const std::vector<std::string>& textRelocated, bool bundled = true);

/// text compressed as "gzip -9n" does: no file name, no time stamp, the maximum level.
std::string Gzipped(const std::string& text);

}  // namespace lvrpack
