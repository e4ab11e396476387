// A Debian package of a bundled application: the application and its runtime under /opt/NAME/,
// /usr/bin/NAME a link to it, the documents Debian asks for and, for a desktop application, its menu
// entry and icon; built by dpkg-deb. The callers check every value first (package/fields.h,
// package/desktop.h), so nothing here can add lines or fields of its own.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/package/desktop.h"
#include "tools/package/icon.h"

namespace lvrpack {

/// The absolute path of dpkg-deb on PATH; throws when there is none.
std::string FindDpkgDeb();

struct CDebRequest {
    std::string file;                   // the package to write
    std::string name;                   // package and command name
    std::string version;                // checked with PackageVersionProblem
    std::string maintainer;             // checked with MaintainerProblem
    std::string description;            // empty: a default
    std::string copyright;              // the application's part of the copyright file
    std::string arch;                   // Debian's architecture name
    std::string app;                    // the application executable
    std::string runtime;                // its runtime directory
    std::string appDir;                 // the application's directory
    std::vector<std::string> appFiles;  // files and directories below appDir the application needs
    bool desktop = false;               // with a menu entry
    CDesktopEntry entry;
    bool haveIcon = false;
    CIcon icon;
    std::function<void(const std::string& home)> prepare;  // run on the laid-out /opt/NAME, if set
    std::string postinst, prerm;                           // maintainer scripts, empty for none
};

/// Writes the package (replacing file); returns its size in bytes.
uint64_t BuildDeb(const CDebRequest& request);

}  // namespace lvrpack
