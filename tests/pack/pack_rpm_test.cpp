// lvr-pack --rpm: an RPM package of the bundled application, its license and version checked before
// anything is made, its Requires from rpm's own generator, the same files as the Debian package of the
// same run, accepted by rpmlint with the filters lvr-pack writes beside it, installed with rpm into a
// database of its own, run by another user where no Java is installed, and erased without a trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kMaintainer[] = "Lvr Tests <tests@example.org>";

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

RunResult Rpm(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FindProgram("rpm")};
    argv.insert(argv.end(), args.begin(), args.end());
    return lvrtest::Run(argv, RunOptions{{}, {}, "", "", 300});
}

// rpmlint's errors for a package, with the filters that lie beside it.
std::string RpmlintErrors(const std::string& rpm) {
    RunResult r = lvrtest::Run({FindProgram("rpmlint"), rpm}, RunOptions{{}, {}, "", "", 300});
    std::string errors;
    for (const std::string& line : Lines(r.out))
        if (line.find(": E: ") != std::string::npos) errors += line + "\n";
    if (r.out.find("rpmlintrc:") == std::string::npos) errors += "rpmlint read no rpmlintrc:\n" + r.out;
    return errors;
}

TEST(PackRpm, RefusesLicensesAndVersionsRpmCannotTakeBeforeAnythingIsMade) {
    TempDir tmp;
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
    const std::vector<std::string> base = {"-l",           LVR_BINARY,  "-j",          BundleJar(),      "-o",
                                           tmp / "app",    "--rpm",     tmp / "x.rpm", "--version",      "1.0-1",
                                           "--maintainer", kMaintainer, "--copyright", tmp / "copyright"};
    struct Case {
        std::vector<std::string> extra;
        const char* fragment;
    };
    const Case cases[] = {
        {{}, "--rpm needs --license SPDX-EXPRESSION"},
        {{"--license", ""}, "--license: \"\" is no SPDX license expression: it is empty"},
        {{"--license", "MIT\nGroup: x"}, "a line break"},
        {{"--license", "MIT or GPL-2.0-only"}, "\"or\" follows a license"},
        {{"--license", "MIT AND"}, "it ends where a license identifier belongs"},
        {{"--license", "(MIT OR Apache-2.0"}, "a \"(\" is not closed"},
        {{"--license", "MIT)"}, "a \")\" closes no \"(\""},
        {{"--license", "GPL-2.0-only WITH"}, "WITH needs an exception identifier"},
        {{"--license", "MIT, BSD"}, "\",\" is neither"},
        {{"--license", "MIT", "--version", "1.0-beta-1"},
         "cannot be an RPM version: its upstream version 1.0-beta holds \"-\""},
        {{"--license", "MIT", "--version", "1.0:2-1"}, "is no Debian version"},
        {{"--license", "MIT", "--deb", tmp / "x.rpm"}, "--deb and --rpm name the same file"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(args.back());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(tmp / "x.rpm"));
        EXPECT_FALSE(Exists(tmp / "app"));
    }
    // Expressions SPDX allows are taken (the package is refused later, for want of a runtime to find).
    for (const char* license : {"MIT", "Apache-2.0 OR GPL-2.0-only WITH Classpath-exception-2.0",
                                "(MIT AND BSD-3-Clause) OR LicenseRef-Lvr-1.0", "GPL-2.0+"}) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--license", license, "--runtime", tmp / "no-jdk"});
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 1) << license << ": " << r.err;
        EXPECT_EQ(r.err.find("--license"), std::string::npos) << r.err;
    }
}

std::set<std::string> Listed(const std::string& text, const std::string& prefix) {
    std::set<std::string> paths;
    for (const std::string& line : Lines(text))
        if (line.compare(0, prefix.size(), prefix) == 0) paths.insert(line);
    return paths;
}

TEST(PackRpm, BundledPackageHasRpmsRequiresTheDebianFilesAndRpmlintsFilters) {
    // The run the Debian package's test checks as well.
    CDesktopPackages packages = DesktopPackages();
    const CSharedPack& pack = packages.pack;
    const std::string name = packages.name, rpm = packages.rpm;
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const char* arch = sizeof(void*) == 4 ? "i686" : "x86_64";
    EXPECT_NE(pack.result.out.find("package: " + rpm + " (" + name + " 2:1.0~rc1+x-3, " + arch + ")"),
              std::string::npos)
        << pack.result.out;

    RunResult header = Rpm({"-qp", "--queryformat",
                            "%{NAME}|%{EPOCH}|%{VERSION}|%{RELEASE}|%{ARCH}|%{LICENSE}|%{PACKAGER}|%{SUMMARY}\n"
                            "%{DESCRIPTION}\n",
                            rpm});
    ASSERT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(Lines(header.out)[0], name + "|2|1.0~rc1+x|3|" + arch + "|" + CDesktopPackages::kLicense + "|" +
                                        kMaintainer + "|" + CDesktopPackages::kDescription)
        << header.out;
    std::vector<std::string> lines = Lines(header.out);
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 80u) << lines[i];

    // What the launcher and the runtime link, from the system; nothing the runtime carries itself.
    RunResult requires = Rpm({"-qp", "--requires", rpm});
    RunResult files = Rpm({"-qpl", rpm});
    ASSERT_EQ(requires.status, 0) << requires.err;
    EXPECT_TRUE(Has(requires.out, "libc.so.6")) << requires.out;
    for (const std::string& file : Lines(files.out)) {
        std::string base = file.substr(file.rfind('/') + 1);
        if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) {
            // "libjava.so()(64bit)" on 64-bit machines, "libjava.so" on 32-bit ones.
            EXPECT_FALSE(Has("\n" + requires.out, "\n" + base + "(") || Has("\n" + requires.out, "\n" + base + "\n"))
                << base << " is carried:\n"
                << requires.out;
        }
    }
    EXPECT_FALSE(Has(requires.out, "java")) << requires.out;
    RunResult provides = Rpm({"-qp", "--provides", rpm});
    // The package itself, and its menu entry and the MIME types it opens (rpm's generator for desktop
    // files); none of its libraries.
    for (const std::string& line : Lines(provides.out))
        EXPECT_TRUE(line.rfind(name, 0) == 0 || line.rfind("application(", 0) == 0 ||
                    line.rfind("mimehandler(", 0) == 0)
            << provides.out;
    EXPECT_TRUE(Has(provides.out, "mimehandler(text/x-lvr-test)\n")) << provides.out;
    EXPECT_FALSE(Has(provides.out, ".so")) << provides.out;

    // One staged tree, two formats: the same files outside each format's own documents.
    RunResult debFiles = lvrtest::Run({FindProgram("dpkg-deb"), "--contents", packages.deb});
    std::set<std::string> fromDeb;
    for (const std::string& line : Lines(debFiles.out)) {
        size_t at = line.find(" ./");
        if (at == std::string::npos) continue;
        std::string path = line.substr(at + 2);
        path = path.substr(0, path.find(" -> "));
        if (path.back() == '/') path.pop_back();
        if (path.compare(0, 5, "/opt/") == 0 || path.compare(0, 9, "/usr/bin/") == 0 ||
            path.compare(0, 17, "/usr/share/icons/") == 0 || path.compare(0, 24, "/usr/share/applications/") == 0)
            fromDeb.insert(path);
    }
    std::set<std::string> fromRpm = Listed(files.out, "/opt/"), rest = Listed(files.out, "/usr/");
    fromRpm.insert(rest.begin(), rest.end());
    fromRpm.erase("/usr/share/licenses/" + name);
    fromRpm.erase("/usr/share/licenses/" + name + "/COPYRIGHT");
    for (const char* shared : {"/usr/bin", "/usr/share/icons/hicolor/48x48/apps", "/usr/share/applications",
                               "/usr/share/icons/hicolor/48x48", "/usr/share/icons/hicolor", "/usr/share/icons"})
        fromDeb.erase(shared);
    EXPECT_EQ(fromRpm, fromDeb);
    EXPECT_TRUE(fromRpm.count("/opt/" + name + "/" + name + ".classlist"));

    // Installing makes the archive, as the Debian package's postinst does; erasing the last copy removes it.
    RunResult scripts = Rpm({"-qp", "--scripts", rpm});
    EXPECT_TRUE(Has(scripts.out, "--lvr-cds-ship /opt/" + name + "/" + name + ".classlist")) << scripts.out;
    EXPECT_TRUE(Has(scripts.out, "if [ \"$1\" -eq 0 ]; then")) << scripts.out;

    if (FindProgram("rpmlint").empty())
        ADD_FAILURE() << "rpmlint is not installed (package rpmlint)";
    else
        EXPECT_EQ(RpmlintErrors(rpm), "");
    EXPECT_TRUE(Has(ReadFile(pack / ("rpm/" + name + ".rpmlintrc")), "# The application lives in /opt/" + name));
    // The licence as Debian's copyright file names it, and the application's own text alone.
    RunResult license = lvrtest::Run({"/bin/sh", "-c", "rpm2cpio \"$1\" | cpio -i --quiet --to-stdout \"$2\"", "sh",
                                      rpm, "./usr/share/licenses/" + name + "/COPYRIGHT"});
    EXPECT_EQ(license.out, "Copyright 2026 Lvr Tests\n\nLicense: MIT\nSPDX-License-Identifier: " +
                               std::string(CDesktopPackages::kLicense) + "\n")
        << license.err;
}

TEST(PackRpm, InstallsIntoItsOwnDatabaseRunsAsAnotherUserWithoutJavaAndErasesEveryTrace) {
    if (geteuid() != 0) GTEST_SKIP() << "installing the package with rpm -i needs root";
    CDesktopPackages packages = DesktopPackages();
    const std::string name = packages.name;
    ASSERT_EQ(packages.pack.result.status, 0) << packages.pack.result.out << packages.pack.result.err;
    const std::string home = "/opt/" + name;
    const std::vector<std::string> installed = {
        home, "/usr/bin/" + name, "/usr/share/applications/" + name + ".desktop",
        "/usr/share/icons/hicolor/48x48/apps/" + name + ".png", "/usr/share/licenses/" + name};
    // A run of this tree that stopped half-way may have left its copy; nothing else uses these names.
    for (const std::string& path : installed)
        if (PathExists(path)) lvrtest::Run({"/bin/rm", "-rf", path});
    TempDir tmp;
    const std::string db = tmp / "rpmdb";
    ASSERT_EQ(Rpm({"--dbpath", db, "--initdb"}).status, 0);
    // This machine's rpm database knows none of the C library's files: the dependencies name Fedora's.
    RunResult install = Rpm({"--dbpath", db, "-i", "--nodeps", packages.rpm});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    struct CErase {
        std::string db, name;
        ~CErase() { Rpm({"--dbpath", db, "-e", "--nodeps", name}); }
    } erase{db, name};
    for (const std::string& path : installed) EXPECT_TRUE(PathExists(path)) << path;
    EXPECT_TRUE(Exists(home + "/" + name + ".jsa")) << install.out << install.err;
    RunResult verify = Rpm({"--dbpath", db, "-V", "--nodeps", name});
    EXPECT_EQ(verify.out, "") << verify.err;

    std::vector<std::string> command = {
        "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/" + name, "a b"};
    bool withoutJava = NoJavaUnavailable().empty();
    RunResult run = withoutJava
                        ? RunWithoutJava(BundledCommand(command, home + "/jre"), "/")
                        : lvrtest::Run(BundledCommand(command, home + "/jre"), RunOptions{{}, {}, "/", "", 120});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ExpectedOutput(home + "/jre", false, "a b")) << run.err;

    RunResult erased = Rpm({"--dbpath", db, "-e", "--nodeps", name});
    EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
    for (const std::string& path : installed) EXPECT_FALSE(PathExists(path)) << path << " is left";
    if (!withoutJava) GTEST_SKIP() << "ran the installed command with Java present: " << NoJavaUnavailable();
}

// A Java 25 package built reproducibly carries the archive made in its own tree, every time clamped
// to SOURCE_DATE_EPOCH as rpm installs it; lvr-pack checked it on the package's payload, and another
// user's first run of the installed package, without a home, maps it.
TEST(PackRpm, AReproducibleJava25PackageCarriesTheArchiveThatItsUsersFirstRunMaps) {
    CReproduciblePackages packages = ReproduciblePackages();
    if (!packages.skip.empty()) GTEST_SKIP() << packages.skip;
    const CSharedPack& pack = packages.pack;
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const std::string name = packages.name, home = "/opt/" + name, app = home + "/" + name;
    RunResult times = Rpm({"-qp", "--queryformat", "[%{FILEMTIMES} %{FILENAMES}\n]", packages.rpm});
    ASSERT_EQ(times.status, 0) << times.err;
    std::set<std::string> files;
    for (const std::string& line : Lines(times.out)) {
        std::string path = line.substr(line.find(' ') + 1);
        files.insert(path);
        if (path.compare(0, home.size(), home) == 0) {
            EXPECT_EQ(atoll(line.c_str()), CReproduciblePackages::kEpoch) << line;
        }
    }
    for (const char* suffix : {"", ".jsa", ".seal", ".classlist"}) EXPECT_TRUE(files.count(app + suffix)) << suffix;
    // Carried, not made when installed.
    RunResult scripts = Rpm({"-qp", "--scripts", packages.rpm});
    EXPECT_FALSE(Has(scripts.out, "--lvr-cds-ship")) << scripts.out;

    if (geteuid() != 0) GTEST_SKIP() << "installing the package with rpm -i needs root";
    lvrtest::Run({"/bin/rm", "-rf", home, "/usr/bin/" + name, "/usr/share/licenses/" + name});
    TempDir tmp;
    const std::string db = tmp / "rpmdb";
    ASSERT_EQ(Rpm({"--dbpath", db, "--initdb"}).status, 0);
    RunResult install = Rpm({"--dbpath", db, "-i", "--nodeps", packages.rpm});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    struct CErase {
        std::string db, name;
        ~CErase() { Rpm({"--dbpath", db, "-e", "--nodeps", name}); }
    } erase{db, name};
    RunOptions options{{}, {}, "/", "", 120};
    options.setEnv = {{"HOME", "/nonexistent"}, {"LVR_TRACE", "1"}};
    options.unsetEnv = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "XDG_CACHE_HOME"};
    RunResult run = lvrtest::Run(BundledCommand({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                 "--", "/usr/bin/" + name},
                                                home + "/jre"),
                                 options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ExpectedOutput(home + "/jre", false, "")) << run.err;
    EXPECT_TRUE(Has(run.err, "lvr: cds: using the shipped archive " + app + ".jsa\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "lvr: cds: archive " + app + ".jsa used\n")) << run.err;
}

}  // namespace
