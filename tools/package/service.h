// A server application's systemd unit (--service): the command run as a system user of its own that
// the package creates, restarted when it fails, with systemd's usual confinement, its data in a state
// directory. The formats enable and start it as their own packages do (deb/scripts.h, rpm/).
#pragma once

#include <string>

namespace lvrpack {

struct CService {
    std::string name;         // the unit NAME.service, its user and group, its state and cache directories
    std::string description;  // Description=
    std::string command;      // the installed executable ExecStart runs
};

/// Why the package name cannot name the service's user and group (system user names are lower-case
/// letters, digits, "_" and "-", starting with a letter, at most 32 characters), or empty.
std::string ServiceUserProblem(const std::string& name);

/// The unit's text.
std::string ServiceUnitText(const CService& service);
/// Its path in the package, relative to the root.
std::string ServiceUnitPath(const std::string& name);
/// The service's state directory (its user's home and working directory) and cache directory.
std::string ServiceStateDirectory(const std::string& name);
std::string ServiceCacheDirectory(const std::string& name);

}  // namespace lvrpack
