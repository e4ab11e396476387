// lvr-pack's bundling options: the application with a runtime of its own beside it (--runtime) and
// packages of it (--deb, --rpm), with or without that runtime, with a menu entry and icon for a
// desktop application (--desktop). The plain packing stays in lvr-pack.cpp; this drives it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/executable/commands.h"
#include "tools/package/filetypes.h"

namespace lvrpack {

/// getopt values of the long-only bundling options.
enum {
    kOptRuntime = 1300,
    kOptAddModules,
    kOptJlinkJdk,
    kOptDeb,
    kOptMaintainer,
    kOptDescription,
    kOptCopyright,
    kOptDesktop,
    kOptTitle,
    kOptCategories,
    kOptMimeTypes,
    kOptIcon,
    kOptCdsRun,
    kOptCdsRunMayFail,
    kOptVm,
    kOptRpm,
    kOptLicense,
    kOptAddLauncher,
    kOptAddLauncherDesktop,
    kOptFileType,
    kOptService,
    kOptTar,
};

struct CBundleOptions {
    std::string runtime, jlinkJdk, deb, rpm, debVersion, maintainer, description, copyright, license, vm;
    std::vector<std::string> addModules;
    bool haveDebVersion = false, haveMaintainer = false, haveDescription = false, haveCopyright = false,
         haveLicense = false;
    bool desktop = false;
    std::string title, categories = "Utility;", mimeTypes, icon;
    bool haveTitle = false, haveCategories = false, haveMimeTypes = false, haveIcon = false;
    /// --cds-run: the training run's words, split as argv= lines are; --cds-run-may-fail: a status
    /// other than 0 is no error.
    std::vector<std::string> cdsRun;
    bool haveCdsRun = false, cdsRunMayFail = false;
    /// --add-launcher and --add-launcher-desktop values, in order.
    std::vector<std::string> commandValues, commandDesktops;
    /// --file-type values as given.
    std::vector<std::string> fileTypeValues;
    /// --service.
    bool service = false;
    /// --tar FILE.
    std::string tar;
    /// Whether any bundling option was given.
    bool Any() const;
    /// Whether a package is asked for (--deb or --rpm).
    bool Packages() const { return !deb.empty() || !rpm.empty(); }
};

/// Whether the command line makes a package, so that --version takes the package version.
bool DebVersionFollows(int argc, char** argv);
/// Takes one bundling option as getopt returned it; false when id is none of them.
bool TakeBundleOption(CBundleOptions& options, int id, const char* value);
/// The added commands of --add-launcher and --add-launcher-desktop, for the main command output;
/// problem says why they cannot be, and the result is then empty.
std::vector<CAddedCommand> AddedCommands(const CBundleOptions& options, const std::string& output,
                                         std::string* problem);
/// Why the bundling options do not go together with the output, or empty when they do.
std::string BundleOptionsProblem(const CBundleOptions& options, const std::string& output);

/// Writes output, with --runtime output's directory's jre/, and the packages and archive asked for.
/// pack writes the application executable, or that of an added command, to the path it is given;
/// config is the configuration file, empty for none.
void Bundle(const CBundleOptions& options, const std::string& launcher, const std::string& jar,
            const std::string& config, const std::string& output,
            const std::function<void(const std::string& path, const CAddedCommand* command)>& pack);

}  // namespace lvrpack
