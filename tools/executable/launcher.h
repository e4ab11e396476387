// The launchers lvr-pack was installed or built with, found from an architecture's name: where lvr
// is installed, lvr-pack is BIN/lvr-pack and the launchers BIN/../lib/lvr/ARCH/lvr
// (/usr/bin and /usr/lib/lvr in the Debian package); in a build tree, lvr-pack is
// BUILD/x86_64/tools/lvr-pack and the launchers BUILD/ARCH/lvr.
#pragma once

#include <string>

namespace lvrpack {

/// Whether arch names a launcher lvr-pack can look for: "i386", "x86_64", "aarch64" or "armhf".
bool IsLauncherArch(const std::string& arch);
/// Those names for a message: "i386, x86_64, aarch64 or armhf".
std::string LauncherArchList();

/// The launcher for arch beside lvr-pack's own resolved path: the installed layout first, then the
/// build tree's. Throws when neither holds one, or when the one found is not an ELF executable for arch.
std::string FindLauncherFor(const std::string& arch);

}  // namespace lvrpack
