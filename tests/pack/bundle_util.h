// Helpers of the bundled-runtime tests: the fixture application laid out in a directory, and runs in
// a mount namespace where no Java is installed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace packtest {

/// Debian's name of this build's architecture ("i386" or "amd64").
const char* DebianArch();
/// A JDK of the other architecture, or empty when none is installed.
std::string OtherArchJdk();

/// Makes dir (and its parents) with what the fixture's configuration names: lib/sub/dep.jar and
/// extra/cp.jar; returns the configuration file written beside it.
std::string LayOutApplication(const std::string& dir, const std::string& configDir);
/// The configuration the fixture is packed with.
extern const char kBundleConfig[];
/// The fixture's JAR.
std::string BundleJar();

/// Why commands cannot run without Java here (unshare not permitted, ...), or empty when they can.
const std::string& NoJavaUnavailable();
/// Runs argv (argv[0] a path, or a name looked up on PATH) in cwd, in a mount namespace where
/// /usr/lib/jvm is empty, PATH finds no java and JAVA_HOME, JRE_HOME and CLASSPATH are unset.
lvrtest::RunResult RunWithoutJava(const std::vector<std::string>& argv, const std::string& cwd);

/// argv to run a bundled application whose runtime is jre. In the sanitizer build the process's dlopen
/// goes through AddressSanitizer's interceptor, which searches as if libasan had called it: the
/// runtime's own dlopen of libzip.so (to inflate its zipped lib/modules) then misses the runtime's
/// $ORIGIN, so there the command gets the runtime's lib/ as its library path.
std::vector<std::string> BundledCommand(std::vector<std::string> argv, const std::string& jre);

/// The lines the fixture prints for a runtime in home with these modules and arguments.
std::string ExpectedOutput(const std::string& home, bool zipfs, const std::string& args);

/// One run of lvr-pack whose outputs every test of this build tree shares when it asks for the same
/// run: linking a runtime takes a fifth of a minute or more, and most package tests need one. The
/// first test to ask runs it, under a lock, so tests running at the same time wait for that run
/// instead of linking the same runtime again; the others read what it wrote. The run is the same
/// when the arguments are and the files they name (lvr-pack and the launcher too) have not changed.
struct CSharedPack {
    std::string dir;            // the run's own directory: "@/" in the arguments stands for dir + "/"
    lvrtest::RunResult result;  // as the run ended
    /// dir + "/" + name
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
};
/// layOut, when given, writes the inputs the run reads into its directory first (always the same ones);
/// env holds variables the run has besides the test's environment, which count as arguments do.
CSharedPack SharedPack(const std::vector<std::string>& args,
                       const std::function<void(const std::string& dir)>& layOut = nullptr,
                       const std::map<std::string, std::string>& env = {});
/// A name for packages that the tests of this build tree install: the same for every test of the
/// tree, unlike any other checkout's on this machine.
std::string SharedPackageName(const std::string& prefix);

/// Runs a package tool (args[0] a name on PATH: dpkg, rpm, ...) and waits for the lock another dpkg
/// run (a package manager, another test) may hold for a while.
lvrtest::RunResult PackageTool(const std::vector<std::string>& args,
                               const lvrtest::RunOptions& options = lvrtest::RunOptions{{}, {}, "", "", 300});

/// The desktop application's packages, Debian's and RPM's, and its portable archive, from one shared
/// run: the fixture with its runtime, cds=auto, a menu entry and an icon; what the package tests of
/// both formats and the archive's test check.
struct CDesktopPackages {
    static const char kVersion[], kMaintainer[], kDescription[], kLicense[], kCopyright[];
    std::string name;  // SharedPackageName("lvr-bundle-test")
    CSharedPack pack;
    std::string dir, deb, rpm;  // the application's directory, the packages
    std::string tar;            // and the portable archive
    std::string Icon() const;   // the icon's bytes
};
CDesktopPackages DesktopPackages();

/// The fixture bundled with Temurin 25, whose runtime maps archives made elsewhere, and cds=auto, as a
/// Debian and an RPM package and a portable archive, from one shared run built reproducibly
/// (SOURCE_DATE_EPOCH=kEpoch): each carries the class-data archive made in its own tree, which
/// lvr-pack checked there as installed or unpacked.
struct CReproduciblePackages {
    static const long long kEpoch;
    std::string skip;  // why there are none (no 64-bit Temurin 25 here), or empty
    std::string name;  // SharedPackageName("lvr-repro-test")
    CSharedPack pack;
    std::string dir, deb, rpm, tar;  // the application's directory, the packages, the portable archive
};
CReproduciblePackages ReproduciblePackages();

/// Names in dir that a run of lvr-pack may have left behind (".lvr-pack-" in them).
std::vector<std::string> Leftovers(const std::string& dir);

/// The real path, or path when it has none.
using lvrtest::RealPath;

/// The ELF files below dir (regular files starting with the ELF magic), relative to it, sorted.
std::vector<std::string> ElfFiles(const std::string& dir);
/// The names of an ELF file's sections (32- or 64-bit, little-endian); empty for anything else.
std::vector<std::string> ElfSections(const std::string& path);
/// The sections of path that a stripped file has no more: the symbol table, debug sections,
/// .comment; empty when it is stripped.
std::vector<std::string> UnstrippedSections(const std::string& path);

}  // namespace packtest
