// A Debian package of a bundled application: the application and its runtime under /opt/NAME/,
// /usr/bin/NAME a link to it, the documents Debian asks for and, for a desktop application, its menu
// entry and icon; built by dpkg-deb. The callers check every value first (package/fields.h,
// package/desktop.h), so nothing here can add lines or fields of its own.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/package/model.h"

namespace lvrpack {

/// The absolute path of dpkg-deb on PATH; throws when there is none.
std::string FindDpkgDeb();

/// Writes request.file (replacing it); returns its size in bytes.
uint64_t BuildDeb(const CPackageRequest& request);

}  // namespace lvrpack
