// More commands of one application (--add-launcher NAME=CFG): each its own executable beside the main
// one, with its own configuration, whose archive is empty: its class path starts with the main
// executable, which is the application's JAR, followed by the main configuration's classpath and libs
// entries, so the commands share one copy of the JAR, its libraries and the runtime.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

struct CAddedCommand {
    std::string name;      // its executable's file name beside the main one, and /usr/bin/NAME in a package
    std::string config;    // the configuration file given
    bool desktop = false;  // a menu entry of its own (--add-launcher-desktop NAME[=TITLE])
    std::string title;     // that entry's Name=; empty: name
};

/// Why name cannot be a command beside the application's files: not a file name of letters, digits and
/// ".", "_", "-", "+" starting with a letter or digit, or one of the names the application directory
/// already gives (jre, the configuration, class-data and ahead-of-time files beside an executable); or
/// empty.
std::string CommandNameProblem(const std::string& name);

/// Parses "NAME=CFG"; says why it is none, or returns empty.
std::string AddedCommandProblem(const std::string& value, CAddedCommand* command);
/// Checks the added commands against the main command mainName and one another and applies the
/// --add-launcher-desktop values (NAME or NAME=TITLE); says what is wrong, or returns empty.
std::string AddedCommandsProblem(std::vector<CAddedCommand>& commands, const std::string& mainName,
                                 const std::vector<std::string>& desktopValues, bool desktopPackage);

/// The configuration text an added command carries: the main executable mainName first on its class
/// path, the main configuration's classpath and libs lines, then its own text (after its UTF-8 mark,
/// if it has one).
std::string AddedCommandConfiguration(const std::string& mainName, const std::string& mainConfig,
                                      const std::string& own);

/// An archive without entries, as it reads once prefix bytes precede it: the end record alone.
std::string EmptyArchive(uint64_t prefix);

}  // namespace lvrpack
