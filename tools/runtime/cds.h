// The class-data archive a bundled application ships with when its configuration says cds=auto, so
// that every user's first run maps it: the class list (from a training run the packer names with
// --cds-run, or else the classes of the JAR and its libraries with the runtime's own start-up list),
// the archive the application makes of it in a writer mode, and, for a runtime that wants the archive
// made at the installed paths, the package's scripts that make and remove it there.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

/// Whether the configuration text says cds=auto (the application's own first line for the key).
bool WantsClassDataArchive(const std::string& config);

struct CClassListRequest {
    std::string app;                        // the packed application, beside its runtime
    std::string runtime;                    // that runtime's directory
    std::vector<std::string> jars;          // the JAR and the class path and libs JARs
    bool training = false;                  // --cds-run given
    std::vector<std::string> trainingArgs;  // its words
    bool trainingMayFail = false;           // --cds-run-may-fail: a status other than 0 is only noted
    bool aheadOfTime = false;               // train the ahead-of-time cache instead of a class list
};

/// Whether the runtime has the ahead-of-time cache, as its own java says (not by its version).
bool RuntimeHasAheadOfTimeCache(const std::string& runtime);
/// Writes the class list beside the application (app + ".classlist"), or with aheadOfTime the training
/// run's configuration (app + ".aotconf"); returns how many classes the list names (0 for a
/// configuration). Throws when there is none to be had, or when the training run failed and may not.
size_t MakeClassList(const CClassListRequest& request);
/// Has the application at app make its archive from its class list, or its ahead-of-time cache from its
/// configuration; returns the archive's size. Throws with the application's own message when it cannot.
uint64_t MakeClassDataArchive(const std::string& app, bool aheadOfTime = false);
/// Has the application at app tell whether a run of it, as it lies, maps its shipped archive; throws
/// with its reason when not.
void CheckClassDataArchive(const std::string& app);
/// Whether the runtime in runtime maps an archive made while the application lay elsewhere.
bool RuntimeRelocatesArchive(const std::string& runtime);
/// The files besides the executable at app that MakeClassDataArchive writes, and the class list.
std::vector<std::string> ClassDataFiles(const std::string& app);
/// The archive's (or cache's) and the class list's (or configuration's) suffixes on the executable's path.
const char* ClassDataSuffix(bool aheadOfTime = false);
const char* ClassDataListSuffix(bool aheadOfTime = false);

/// The shell commands of a package whose archive is made when it is installed: the installed
/// application at app makes it (a failure is reported, never fatal), and what that made is removed.
std::string ArchiveInstallCommands(const std::string& app, const std::string& name);
std::string ArchiveRemoveCommands(const std::string& app);

}  // namespace lvrpack
