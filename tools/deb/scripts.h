// The parts of a Debian package's maintainer scripts that a service needs, as Debian's own packages
// have them: the system user made before anything starts, the unit enabled through deb-systemd-helper
// and started through deb-systemd-invoke only where systemd runs (never in a container or a chroot
// without it), stopped before removal, masked after it and forgotten with its data on purge. Each part
// tests the script's arguments itself, so parts of different subjects can follow one another.
#pragma once

#include <string>
#include <vector>

#include "tools/package/service.h"

namespace lvrpack {

/// postinst: the user and group, then the unit enabled and (re)started.
std::string ServicePostinst(const CService& service);
/// prerm: the service stopped before its files go.
std::string ServicePrerm(const CService& service);
/// postrm: systemd told; the unit masked on removal, its state, the directories and the mask forgotten
/// on purge. The user stays, as Debian's system users do: files may still belong to it.
std::string ServicePostrm(const CService& service);

/// A maintainer script of parts (each ending in a line feed), or empty when every part is.
std::string MaintainerScript(const std::vector<std::string>& parts);

}  // namespace lvrpack
