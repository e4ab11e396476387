// An application's package as every format describes it: what it is called, who answers for it, the
// files it installs (the application under /opt/NAME, /usr/bin/NAME, its menu entry and icon) and
// what it does when installed and removed. Each format (deb/, rpm/) writes its own control data from
// one of these and packs the same staged tree, so the formats cannot drift apart.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/common/elf.h"
#include "tools/package/desktop.h"
#include "tools/package/filetypes.h"
#include "tools/package/icon.h"
#include "tools/package/service.h"

namespace lvrpack {

struct CPackageRequest {
    std::string file;                   // the package to write
    std::string name;                   // package and command name
    std::string version;                // checked with PackageVersionProblem
    std::string maintainer;             // checked with MaintainerProblem
    std::string description;            // empty: a default
    std::string copyright;              // the application's copyright text
    std::string license;                // SPDX expression; empty when not given
    CElfInfo machine;                   // the launcher's: the package's architecture
    std::string app;                    // the application executable
    std::string runtime;                // its bundled runtime directory; empty: the distribution's runtime
    int javaFeature = 0;                // without a bundled runtime: the oldest Java feature version it needs
    bool javaDesktop = false;           // without a bundled runtime: it needs AWT or Swing
    std::string appDir;                 // the application's directory
    std::vector<std::string> appFiles;  // files and directories below appDir the application needs
    bool desktop = false;               // with a menu entry
    CDesktopEntry entry;
    bool haveIcon = false;
    CIcon icon;
    std::function<void(const std::string& home)> prepare;  // run on the laid-out /opt/NAME, if set
    /// Run, if set and the format can, on /opt/NAME as the built package installs it (its files' times
    /// as the package tool rewrites them), before the package takes file's name; throws when the
    /// package will not do.
    std::function<void(const std::string& home)> verify;
    /// The shell commands that make the application's class-data archive once it is installed, and
    /// those that remove what they made; empty for none. Each format runs them at its own moments.
    std::string installCommands, removeCommands;
    /// The added commands' executables in appDir, installed beside the application, each with its
    /// /usr/bin/NAME; and the menu entries of those that have one.
    std::vector<std::string> commands;
    std::vector<CDesktopEntry> commandEntries;
    /// The application's own file types: /usr/share/mime/packages/NAME.xml, when there are any.
    std::vector<CFileType> fileTypes;
    /// The service's unit, when service is set; each format enables it as its own packages do.
    bool service = false;
    CService serviceUnit;
};

/// Prose broken into lines of at most 79 columns, as package tools show them; a line feed in text
/// starts a new line. Every line ends in a line feed.
std::string Wrapped(const std::string& text);

/// /opt/NAME, where the package installs the application.
std::string InstallHome(const std::string& name);

/// The package's one-line summary: the description, or a default.
std::string PackageSummary(const CPackageRequest& request);
/// The lines that follow the summary in every format, each ending in a line feed: what the
/// application runs on.
std::string PackageAbout(const CPackageRequest& request);

/// Lays out below root what the package installs, as it is to be installed: the application, its
/// added commands and its files (and runtime) in /opt/NAME, /usr/bin/NAME links to the commands, the
/// menu entries and icon, the file types' definition and the service's unit; every file readable by
/// all. Runs request.prepare on the result; returns root + "/opt/NAME".
std::string StageApplication(const CPackageRequest& request, const std::string& root);

/// A file of a package being laid out, below root, with the directories above it.
void WritePackageFile(const std::string& root, const std::string& path, const std::string& bytes);

/// The paths below root, relative to it, sorted; skip (a top-level name) and what is below it left out.
std::vector<std::string> TreePaths(const std::string& root, const std::string& skip = "");

/// A directory made below TMPDIR (or /tmp) for the object's lifetime.
class CScratchDirectory {
public:
    explicit CScratchDirectory(const std::string& prefix);
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

/// A new empty file beside file, where a format's tool writes the package before it takes file's
/// name; refuses a file that is a directory.
std::string PartialBeside(const std::string& file);
/// Moves a finished package from partial to file (mode 0644), removing partial when it cannot;
/// returns the package's size.
uint64_t CommitPackage(const std::string& partial, const std::string& file);

}  // namespace lvrpack
