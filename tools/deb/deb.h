// A Debian package of an application: the staged tree of package/model.h with the documents Debian
// asks for, its control fields (Depends from what the files link, and the distribution's runtime when
// it carries none) and maintainer scripts; built by dpkg-deb. The callers check every value first
// (package/fields.h, package/desktop.h), so nothing here can add lines or fields of its own.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/package/model.h"

namespace lvrpack {

/// The absolute path of dpkg-deb on PATH; throws when there is none.
std::string FindDpkgDeb();

/// Writes request.file (replacing it); returns its size in bytes. Runs request.verify, when set, on
/// the package's files as dpkg-deb unpacks them.
uint64_t BuildDeb(const CPackageRequest& request);

}  // namespace lvrpack
