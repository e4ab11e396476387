// The programs lvr-pack runs (jdeps, jlink, strip, dpkg-deb, the runtime's java, the application
// itself): started directly, never through a shell, so that no path or value is read as a command.
#pragma once

#include <string>
#include <vector>

namespace lvrpack {

/// The result of a program lvr-pack ran.
struct CToolResult {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;
    std::string out, err;
    int pid = 0;  // the process it ran as
};

/// Runs argv[0] (a path) with argv, no shell in between, standard input empty, this process's
/// environment without the variables named in unset; collects both output streams. Throws when the
/// program cannot be started.
CToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& unset = {});

/// The absolute path of the program name on PATH, or empty when there is none.
std::string FindProgram(const std::string& name);

/// The tool's messages without Java stack frames, for quoting in one error.
std::string ToolMessage(const CToolResult& result);

}  // namespace lvrpack
