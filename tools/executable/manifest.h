// What a JAR's manifest asks of `java -jar` beyond its main class, and what a packed application can
// carry of it: the module options become option= lines of the embedded configuration, the splash
// image a splashimage= line, everything the launcher cannot do is reported. The launcher never reads
// the manifest itself, so anything not carried here is lost.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lvrpack {

class CInputFile;

/// One header of a manifest's main section: its name as written and its value as the Java runtime
/// reads it (continuation lines joined, the one space after the colon removed, nothing trimmed).
struct CManifestHeader {
    std::string name;
    std::string value;
};

/// The headers of the main section (up to the first empty line), in order. Lines end in CR LF, LF or
/// CR; a line starting with a space continues the one before; a line without a colon is no header.
/// Any bytes are accepted.
std::vector<CManifestHeader> MainSection(const std::string& manifest);

/// The value of the last header named name (matched without regard to case, as the runtime does),
/// or null.
const std::string* FindHeader(const std::vector<CManifestHeader>& headers, const char* name);
/// The result points into headers, so they must outlive it.
const std::string* FindHeader(std::vector<CManifestHeader>&& headers, const char* name) = delete;

/// What a packed application does about the attributes `java -jar` acts on.
struct CManifestPlan {
    struct COption {
        std::string attribute;  // the manifest attribute it comes from
        std::string value;      // the option= value, written so that the launcher's expansion gives it back
    };
    std::vector<COption> options;
    /// The SplashScreen-Image entry for a splashimage= line, or empty.
    std::string splashImage;
    /// The configuration's own splashimage value, which the manifest's then gives way to.
    std::string configuredSplash;
    /// One sentence each (no "warning:" prefix): an attribute or an entry of one that is not applied.
    std::vector<std::string> warnings;
};

/// The options and warnings for a manifest's main section.
CManifestPlan PlanFromManifest(const std::vector<CManifestHeader>& headers);

/// Drops the splash image from the plan, with a warning, when the archive has no such entry.
void CheckSplashEntry(CManifestPlan& plan, const std::function<bool(const std::string&)>& hasEntry);
/// Puts the plan's lines in front of config's own (after a UTF-8 mark), so that configured options
/// come later and win where the runtime lets a later option win. A configured splashimage line keeps
/// the plan's out; a splash image that config cannot hold becomes a warning (it gives config a UTF-8
/// mark where that is all it takes).
void AddManifestOptions(std::string& config, CManifestPlan& plan);
/// Tells on standard output which options came from the manifest of jar, and on standard error what
/// of it is not applied.
void ReportManifestPlan(const CManifestPlan& plan, const std::string& jar);

/// For --inspect: each option of the plan with whether config carries it, then the warnings.
void PrintManifestPlan(const CManifestPlan& plan, const std::string& config);
/// For --inspect: the plan for the manifest of the archive in file (nothing when it has none, a note
/// when it cannot be read), against the embedded configuration config.
void InspectManifest(const CInputFile& file, const std::string& config);

}  // namespace lvrpack
