// lvr as a Debian package: scripts/make-deb.sh makes it from this build and the i386, aarch64 and armhf
// ones with the maintainer it is given, lintian accepts it, dpkg installs it, the installed lvr-pack
// packs an application for each architecture with --arch alone, the applications run on the real
// runtimes (the ARM ones under qemu-user), and a purge leaves nothing behind. The man page it carries
// documents every option lvr-pack has. And as an RPM package (scripts/make-rpm.sh): the same files,
// rpmlint accepts it, rpm installs it into a database of its own and erases it without a trace.
#include <ctype.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "support/test_support.h"

using namespace lvrtest;

namespace {

using lvrtest::Has;
const char kManPage[] = LVR_SOURCE_DIR "/tools/lvr-pack.1";
// Used in two ways: as text sought in the archive listing, where a "." is put in front and a line
// end must follow, and as real paths once the package is installed. So an entry must be absolute
// and name a plain file; a directory would be listed with a trailing slash and not match.
const std::vector<std::string> kPackagePaths = {"/usr/bin/lvr-pack",
                                                "/usr/lib/lvr/i386/lvr",
                                                "/usr/lib/lvr/x86_64/lvr",
                                                "/usr/lib/lvr/aarch64/lvr",
                                                "/usr/lib/lvr/armhf/lvr",
                                                "/usr/share/man/man1/lvr-pack.1.gz",
                                                "/usr/share/doc/lvr/copyright",
                                                "/usr/share/doc/lvr/changelog.gz",
                                                "/usr/share/lintian/overrides/lvr"};
// Must survive word for word as "name <email>" in the Debian control field, the changelog trailer
// and the RPM packager field.
const char kMaintainerName[] = "Lvr Package Test", kMaintainerEmail[] = "package-test@example.org";

// The four launchers the package holds, the runtimes their applications run on here, and how.
struct Arch {
    // Serves as the --arch value and as the directory name under /usr/lib/lvr, so it must match
    // both.
    const char* name;
    std::string launcher;
    std::string jre;
    // The fifth byte of an ELF file: 1 for 32-bit, 2 for 64-bit.
    char elfClass;
    const char* emulator;  // nullptr: runs as it is
};
// The order matters: the packaging scripts receive the launchers by position, in the order of this
// table.
const Arch kArches[] = {
    {"i386", PACKAGE_I386_LAUNCHER, PACKAGE_I386_JRE, 1, nullptr},
    {"x86_64", LVR_BINARY, LVR_TEST_JRE, 2, nullptr},
    {"aarch64", PACKAGE_AARCH64_LAUNCHER, "/usr/lib/jvm/java-17-openjdk-arm64", 2, "/usr/bin/qemu-aarch64"},
    {"armhf", PACKAGE_ARMHF_LAUNCHER, "/usr/lib/jvm/java-17-openjdk-armhf", 1, "/usr/bin/qemu-arm"},
};

// Why the package cannot be made here (a launcher not built), or empty.
std::string MissingLauncher() {
    for (const Arch& a : kArches)
        if (a.launcher.empty() || !lvrtest::Exists(a.launcher))
            return std::string("no ") + a.name + " launcher at '" + a.launcher + "' (build the " + a.name +
                   " preset first)";
    return "";
}

// lstat does not follow links, so a symlink whose target is gone still counts as present and is
// caught as a leftover.
bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The C locale keeps tool messages in English, which the search for "lock" in Dpkg relies on. The
// command goes through sh, so callers put paths in single quotes.
RunResult Shell(const std::string& command, const std::string& cwd = "") {
    RunOptions o;
    o.cwd = cwd;
    o.setEnv["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    o.setEnv["LC_ALL"] = "C";
    return lvrtest::Run({"/bin/sh", "-c", command}, o);
}

// dpkg refuses to start while another dpkg or apt holds its lock; on a shared machine that passes.
RunResult Dpkg(const std::string& args) {
    RunResult r;
    for (int attempt = 0; attempt < 60; ++attempt) {
        r = Shell("dpkg " + args);
        // Success, or a failure that does not mention a lock, is returned at once. Otherwise 60
        // attempts with 2 seconds after each give about two minutes, after which the last failure
        // is returned.
        if (r.status == 0 || !Has(r.err, "lock")) break;
        sleep(2);
    }
    return r;
}

// Runs make-deb.sh on the four builds into dir with the maintainer's environment.
RunResult MakeDeb(const std::string& dir, const char* name = kMaintainerName, const char* email = kMaintainerEmail) {
    RunOptions o;
    // A null name or email must reach the script as a missing variable, even when the shell
    // running the tests exports one.
    o.unsetEnv = {"DEBFULLNAME", "DEBEMAIL"};
    if (name) o.setEnv["DEBFULLNAME"] = name;
    if (email) o.setEnv["DEBEMAIL"] = email;
    std::vector<std::string> argv = {LVR_SOURCE_DIR "/scripts/make-deb.sh", LVR_PACK_BINARY};
    for (const Arch& a : kArches) argv.push_back(a.launcher);
    argv.push_back(dir);
    return lvrtest::Run(argv, o);
}

// The full three-word state is compared, so a package removed but not purged ("deinstall ok
// config-files") counts as not installed. The single quotes keep the shell from expanding
// ${Status}.
bool Installed() { return Shell("dpkg-query -W -f='${Status}' lvr").out == "install ok installed"; }

// The long options lvr-pack --help lists.
std::set<std::string> HelpOptions() {
    RunResult help = lvrtest::Run({LVR_PACK_BINARY, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    std::set<std::string> options;
    bool listing = false;
    for (const std::string& line : Lines(help.out)) {
        // Usage text above this heading is ignored; from here on, descriptions are scanned as well
        // as the option column.
        if (line == "Options:") listing = true;
        if (!listing || line.empty()) continue;
        // Takes lower-case letters and hyphens after the two dashes: in "--jlink-jdk DIR" the scan
        // stops at the space and stores 11 characters. A bare "--" leaves end at at + 2 and is
        // dropped. The search then goes on behind the dashes, so one line can yield several
        // options.
        for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < line.size() && (islower((unsigned char)line[end]) || line[end] == '-')) ++end;
            if (end > at + 2) options.insert(line.substr(at, end - at));
        }
    }
    return options;
}

TEST(Package, ManPageDocumentsEveryOption) {
    std::string page = ReadFile(kManPage);
    ASSERT_FALSE(page.empty()) << kManPage;
    std::set<std::string> options = HelpOptions();
    // With an empty set the loop below would check nothing and the test would pass, so two known
    // options must be there first.
    ASSERT_TRUE(options.count("--arch") && options.count("--inspect")) << "lvr-pack --help lists no options";
    for (const std::string& option : options) {
        // roff writes each hyphen as \-
        std::string roff;
        // For example, --jlink-jdk is looked up as \-\-jlink\-jdk.
        for (char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_TRUE(Has(page, roff)) << option << " is in lvr-pack --help but not in " << kManPage;
    }
}

TEST(Package, ManPageRendersWithoutWarnings) {
    if (Shell("command -v groff").status != 0) GTEST_SKIP() << "groff is not installed (package groff-base)";
    // -ww turns on the warnings and -z drops the rendered page. Warnings need not change the exit
    // status, so the check for an empty error stream is what catches them.
    RunResult r = Shell(std::string("groff -man -Tutf8 -ww -z '") + kManPage + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Package, NamesItsMaintainerLicenceAndChangesAndLintianAcceptsIt) {
    if (Shell("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
        GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is missing (package dpkg-dev)";
    if (!MissingLauncher().empty()) GTEST_SKIP() << MissingLauncher();
    TempDir dir;
    // No made-up maintainer: without one, or with an address nobody reads, there is no package.
    struct Refused {
        const char* name;
        const char* email;
        const char* fragment;
    };
    // The first two rows drop one variable each, showing that either one missing is enough. The
    // rest set both, with one value the script must turn down.
    for (const Refused& c : {Refused{nullptr, kMaintainerEmail, "DEBFULLNAME and DEBEMAIL are not both set"},
                             Refused{kMaintainerName, nullptr, "DEBFULLNAME and DEBEMAIL are not both set"},
                             Refused{"root", kMaintainerEmail, "is no person's name"},
                             Refused{kMaintainerName, "root@localhost", "is no address others can write to"},
                             Refused{kMaintainerName, "me@box.localdomain", "is no address others can write to"},
                             Refused{kMaintainerName, "nobody", "is no address others can write to"}}) {
        SCOPED_TRACE(std::string(c.name ? c.name : "-") + " " + (c.email ? c.email : "-"));
        RunResult r = MakeDeb(dir / "refused", c.name, c.email);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
        // A refusal must come before the output directory is made; this also leaves the path free
        // for the next row.
        EXPECT_FALSE(Exists(dir / "refused"));
    }

    RunResult made = MakeDeb(dir / "out");
    ASSERT_EQ(made.status, 0) << made.err;
    // The script prints the path of the finished package as its last line.
    const std::string deb = Lines(made.out).back();
    // Asked for a single field, dpkg-deb prints the bare value; asked for several, as in the
    // install test, it puts the field name in front.
    RunResult maintainer = Shell("dpkg-deb -f '" + deb + "' Maintainer");
    EXPECT_EQ(maintainer.out, std::string(kMaintainerName) + " <" + kMaintainerEmail + ">\n");
    // "/" binds tighter than "+", so the path is joined before the closing quote is added. -x only
    // unpacks: no root is needed and no maintainer script runs.
    ASSERT_EQ(Shell("dpkg-deb -x '" + deb + "' '" + dir / "x" + "'").status, 0);
    // The copyright file in Debian's machine-readable format says MIT (Expat, in Debian's short names)
    // and carries the text of LICENSE.
    std::string copyright = ReadFile(dir / "x/usr/share/doc/lvr/copyright");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_TRUE(Has(copyright, "MIT licence")) << copyright;
    EXPECT_TRUE(Has(copyright, "\nFiles: *\nCopyright: 2026 the lvr developers\nLicense: Expat\n")) << copyright;
    std::string license = ReadFile(LVR_SOURCE_DIR "/LICENSE");
    ASSERT_TRUE(Has(license, "MIT License\n"));
    // Debian's format indents the licence text by one space and writes an empty line as " .", so
    // the lines of LICENSE are converted that way before the search. The lines above "Permission"
    // are left out, as the fields checked before stand for them.
    for (const std::string& line : Lines(license.substr(license.find("Permission"))))
        EXPECT_TRUE(Has(copyright, "\n " + (line.empty() ? std::string(".") : line) + "\n")) << line;
    RunResult changelog = Shell("gzip -dc '" + dir / "x/usr/share/doc/lvr/changelog.gz" + "'");
    EXPECT_EQ(changelog.out.rfind("lvr (" LVR_VERSION ") unstable; urgency=medium\n", 0), 0u) << changelog.out;
    // Stops at the two spaces that come before the date in a changelog trailer, as the date is not
    // fixed.
    EXPECT_TRUE(Has(changelog.out, std::string("\n -- ") + kMaintainerName + " <" + kMaintainerEmail + ">  "));

    if (Shell("command -v lintian").status != 0) {
        // A failure rather than a skip, so a machine without lintian cannot report the package as
        // accepted.
        ADD_FAILURE() << "lintian is not installed (package lintian)";
        return;
    }
    RunResult lintian = Shell("lintian --no-cfg '" + deb + "'");
    std::string errors;
    // Only errors and warnings count; they are gathered in one string so that a failure shows them
    // together.
    for (const std::string& line : Lines(lintian.out))
        if (line.compare(0, 3, "E: ") == 0 || line.compare(0, 3, "W: ") == 0) errors += line + "\n";
    EXPECT_EQ(errors, "") << lintian.err;
}

// Purges the package when the test installed it and stopped early.
struct CPurgeGuard {
    bool armed = false;
    ~CPurgeGuard() {
        // ASSERT macros return from the test function, so this destructor is what cleans up after
        // a failed one.
        if (armed) Dpkg("--purge lvr");
    }
};

// The order is essential: the paths new to this machine are recorded before the install, because
// afterwards nothing tells them from directories that were there already.
TEST(Package, InstallsPacksForEveryArchitectureAndPurgesClean) {
    if (geteuid() != 0) GTEST_SKIP() << "dpkg -i needs root";
    if (Shell("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0)
        GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is missing (package dpkg-dev)";
    if (!MissingLauncher().empty()) GTEST_SKIP() << MissingLauncher();
    if (Installed())
        GTEST_SKIP() << "the lvr package is already installed here; the test would replace and purge it "
                        "(dpkg --purge lvr first)";

    TempDir dir;
    RunResult made = MakeDeb(dir / "out");
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> printed = Lines(made.out);
    ASSERT_FALSE(printed.empty());
    const std::string deb = printed.back();
    EXPECT_EQ(deb, dir / "out/lvr_" LVR_VERSION "_amd64.deb");

    RunResult fields = Shell("dpkg-deb -f '" + deb + "' Package Version Architecture Depends");
    ASSERT_EQ(fields.status, 0) << fields.err;
    // The library dependencies are matched up to ">= ", so the minimum version may differ between
    // build machines.
    for (const std::string want :
         {"Package: lvr\n", "Version: " LVR_VERSION "\n", "Architecture: amd64\n", "libc6 (>= ", "zlib1g (>= "})
        EXPECT_TRUE(Has(fields.out, want)) << want << "\n" << fields.out;
    RunResult contents = Shell("dpkg-deb -c '" + deb + "'");
    ASSERT_EQ(contents.status, 0) << contents.err;
    // What the package brings: every path it holds that is not on the machine yet.
    std::vector<std::string> brought;
    for (const std::string& line : Lines(contents.out)) {
        EXPECT_TRUE(Has(line, " root/root ")) << line;
        // The path is the text after the last space: "./usr/lib/lvr/" becomes "/usr/lib/lvr", and
        // the root entry "./" stays "/". A name with a space in it would break this.
        std::string path = line.substr(line.rfind(' ') + 1);
        ASSERT_EQ(path.rfind("./", 0), 0u) << line;
        path.erase(0, 1);
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        // Shared directories such as /usr/bin exist already, so they are not expected to vanish
        // with the purge.
        if (!PathExists(path)) brought.push_back(path);
    }
    for (const std::string& path : kPackagePaths) EXPECT_TRUE(Has(contents.out, " ." + path + "\n")) << path;
    // Makes sure the final check for leftovers covers the package's own directory and does not run
    // over an empty list.
    EXPECT_TRUE(std::find(brought.begin(), brought.end(), "/usr/lib/lvr") != brought.end());

    CPurgeGuard guard;
    RunResult installed = Dpkg("-i '" + deb + "'");
    // Armed before the status is checked, since a failed dpkg -i can leave the package unpacked or
    // half configured.
    guard.armed = true;
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    ASSERT_TRUE(Installed());
    for (const std::string& path : kPackagePaths) EXPECT_TRUE(PathExists(path)) << path;
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print two whole binaries.
    for (const Arch& a : kArches)
        EXPECT_TRUE(ReadFile(std::string("/usr/lib/lvr/") + a.name + "/lvr") == ReadFile(a.launcher)) << a.name;
    RunResult page = Shell("gzip -dc /usr/share/man/man1/lvr-pack.1.gz");
    EXPECT_TRUE(page.out == ReadFile(kManPage)) << "the installed man page is not tools/lvr-pack.1";

    MakeDirs(dir / "work");
    for (const Arch& a : kArches) {
        SCOPED_TRACE(a.name);
        const std::string app = dir / (std::string("app-") + a.name);
        // Rewritten in each round, because the application must load the libjvm.so of its own
        // architecture.
        WriteFile(dir / "app.cfg", "jvmdll=" + a.jre + "/lib/server/libjvm.so\nmainclass=PackProbe\n");
        // The command on PATH, from another directory, with no launcher named.
        RunResult packed = Shell(std::string("lvr-pack --arch ") + a.name + " --config ../app.cfg --jar '" + TestJar() +
                                     "' -o '" + app + "'",
                                 dir / "work");
        ASSERT_EQ(packed.status, 0) << packed.err;
        std::string bytes = ReadFile(app);
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes[4], a.elfClass) << "packed from the wrong launcher";
        // Bytes 18 and 19 hold the ELF machine number. The class byte alone cannot tell i386 from
        // armhf (both 1) or x86_64 from aarch64 (both 2).
        EXPECT_EQ(bytes.substr(18, 2), ReadFile(a.launcher).substr(18, 2)) << "packed from the wrong launcher";
        std::vector<std::string> argv = {app, "one", "two"};
        if (a.emulator) {
            if (!Exists(a.emulator)) {
                ADD_FAILURE() << "no " << a.emulator << " to run the " << a.name << " application (package qemu-user)";
                continue;
            }
            // Gives qemu, -L, /, app, one, two. -L is where qemu looks for the foreign loader and
            // libraries, here the machine's own root.
            argv.insert(argv.begin(), {a.emulator, "-L", "/"});
        }
        RunOptions o;
        // Keeps the caller's Java settings from having a say in which runtime is used.
        o.unsetEnv = {"JAVA_HOME", "JRE_HOME"};
        o.cwd = dir / "work";
        RunResult ran = lvrtest::Run(argv, o);
        EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
        EXPECT_TRUE(Has(ran.out, "PackProbe loaded from " + app + ", ")) << ran.out << ran.err;
        EXPECT_TRUE(Has(ran.out, ", args one two")) << ran.out;
    }

    RunResult purged = Dpkg("--purge lvr");
    // Cleared before the assertion: the purge has been tried, and the guard should not repeat it.
    guard.armed = false;
    ASSERT_EQ(purged.status, 0) << purged.out << purged.err;
    EXPECT_FALSE(Installed());
    // Stricter than Installed(): dpkg -s still succeeds for a package whose configuration files
    // remain, so a failure shows that the record is gone too.
    EXPECT_NE(Shell("dpkg -s lvr").status, 0);
    for (const std::string& path : brought) EXPECT_FALSE(PathExists(path)) << path << " left behind";
}

// Runs make-rpm.sh on the four builds into dir.
RunResult MakeRpm(const std::string& dir) {
    RunOptions o;
    o.setEnv["DEBFULLNAME"] = kMaintainerName;
    o.setEnv["DEBEMAIL"] = kMaintainerEmail;
    std::vector<std::string> argv = {LVR_SOURCE_DIR "/scripts/make-rpm.sh", LVR_PACK_BINARY};
    for (const Arch& a : kArches) argv.push_back(a.launcher);
    argv.push_back(dir);
    return lvrtest::Run(argv, o);
}

// The first half only queries the package file and needs no root. The second installs it with a
// private database, but --dbpath moves just the database: the files still land in the real /usr.
TEST(Package, RpmHoldsTheSameFilesRpmlintAcceptsItAndItErasesClean) {
    if (Shell("command -v rpmbuild && command -v rpmlint").status != 0)
        GTEST_SKIP() << "rpmbuild or rpmlint is missing (packages rpm, rpmlint)";
    if (!MissingLauncher().empty()) GTEST_SKIP() << MissingLauncher();
    TempDir dir;
    RunResult made = MakeRpm(dir / "out");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string rpm = Lines(made.out).back();
    EXPECT_EQ(rpm, dir / "out/lvr-" LVR_VERSION "-1.x86_64.rpm");
    // The format has no line end, so the expected text has none either.
    RunResult header = Shell("rpm -qp --queryformat '%{NAME} %{VERSION} %{ARCH} %{LICENSE} %{PACKAGER}' '" + rpm + "'");
    EXPECT_EQ(header.out,
              std::string("lvr " LVR_VERSION " x86_64 MIT ") + kMaintainerName + " <" + kMaintainerEmail + ">");
    RunResult files = Shell("rpm -qpl '" + rpm + "'");
    for (const char* path :
         {"/usr/bin/lvr-pack", "/usr/lib/lvr/i386/lvr", "/usr/lib/lvr/x86_64/lvr", "/usr/lib/lvr/aarch64/lvr",
          "/usr/lib/lvr/armhf/lvr", "/usr/share/man/man1/lvr-pack.1.gz", "/usr/share/licenses/lvr/LICENSE"})
        EXPECT_TRUE(Has(files.out, std::string(path) + "\n")) << path << "\n" << files.out;
    // What lvr-pack links; nothing of the launchers, which run on other machines (and architectures).
    RunResult requires = Shell("rpm -qp --requires '" + rpm + "'");
    EXPECT_TRUE(Has(requires.out, "libz.so.1()(64bit)")) << requires.out;
    // These names would appear if rpm's dependency scan took in the launchers, and the package
    // would then demand loaders of other architectures.
    for (const char* foreign : {"ld-linux-aarch64", "ld-linux-armhf", "ld-linux.so.2", "(ARM"})
    EXPECT_FALSE(Has(requires.out, foreign)) << requires.out;
    RunResult lint = Shell("rpmlint '" + rpm + "'");
    for (const std::string& line : Lines(lint.out)) EXPECT_FALSE(Has(line, ": E: ")) << line;
    // Also guards the loop above, which would pass if rpmlint had printed nothing.
    EXPECT_TRUE(Has(lint.out, "lvr.rpmlintrc")) << lint.out;

    // Comes this late so that the checks above count without root as well.
    if (geteuid() != 0) GTEST_SKIP() << "rpm -i needs root";
    if (PathExists("/usr/bin/lvr-pack") || PathExists("/usr/lib/lvr"))
        GTEST_SKIP() << "lvr is installed here already; erasing the test's copy would remove it";
    ASSERT_EQ(Shell("rpm --dbpath '" + dir / "db" + "' --initdb").status, 0);
    // This machine's rpm database knows no Fedora package that provides the C library.
    RunResult installed = Shell("rpm --dbpath '" + dir / "db" + "' -i --nodeps '" + rpm + "'");
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    WriteFile(dir / "app.cfg", "mainclass=PackProbe\n");
    RunResult packed = Shell("lvr-pack --arch x86_64 --config '" + dir / "app.cfg" + "' --jar '" + TestJar() +
                             "' -o '" + dir / "app" + "'");
    EXPECT_EQ(packed.status, 0) << packed.err;
    // 20 bytes cover the ELF identification, file type and machine number, enough to show which
    // launcher was used. The application is not run here, so its configuration names no runtime.
    EXPECT_EQ(ReadFile(dir / "app").substr(0, 20), ReadFile(LVR_BINARY).substr(0, 20));
    // Must name the same database as the install; the system's own has no record of this copy.
    RunResult erased = Shell("rpm --dbpath '" + dir / "db" + "' -e --nodeps lvr");
    EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
    // Directories are checked too, as rpm leaves behind those that the package does not own.
    for (const char* path : {"/usr/bin/lvr-pack", "/usr/lib/lvr", "/usr/share/man/man1/lvr-pack.1.gz",
                             "/usr/share/doc/lvr", "/usr/share/licenses/lvr"})
        EXPECT_FALSE(PathExists(path)) << path << " left behind";
}

}  // namespace
