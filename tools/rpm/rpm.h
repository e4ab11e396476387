// An RPM package of an application, for Fedora, RHEL and its rebuilds, and openSUSE: the staged tree
// of package/model.h, described in rpmbuild's input file and built by it, whose own generator
// computes Requires from what the files link. Beside the package goes NAME.rpmlintrc, rpmlint's
// filters for what the package does on purpose, each with its reason.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/package/model.h"

namespace lvrpack {

/// The absolute path of rpmbuild on PATH; throws when there is none.
std::string FindRpmbuild();

/// Why version (a Debian-style [epoch:]upstream[-revision], already checked as such) cannot become
/// RPM's Epoch, Version and Release, or empty when it can.
std::string RpmVersionProblem(const std::string& version);
/// Why text is no SPDX license expression ("MIT", "Apache-2.0 OR GPL-2.0-only WITH Classpath-exception-2.0",
/// with parentheses), or empty when it is one.
std::string LicenseProblem(const std::string& text);

/// RPM's name of the machine: i686, x86_64, aarch64 or armv7hl; empty for any other.
std::string RpmArch(const CElfInfo& machine);

/// Writes request.file (replacing it) and, beside it, NAME.rpmlintrc; returns the package's size. Runs
/// request.verify, when set, on the package's files as its payload holds them (rpm2cpio and cpio),
/// with the modes and times rpm gives them when it installs them.
uint64_t BuildRpm(const CPackageRequest& request);

}  // namespace lvrpack
