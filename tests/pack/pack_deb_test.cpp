// lvr-pack --deb: a Debian package of the bundled application with its menu entry and icon, its
// control fields, menu values, icon and copyright file checked before anything is made, accepted by
// lintian, installed with dpkg, run as a command where no Java is installed, and purged without a
// trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

RunResult Dpkg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FindProgram(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    // Another dpkg run (a package manager, another test) may hold the lock for a while.
    RunResult r;
    for (int attempt = 0; attempt < 120; ++attempt) {
        r = lvrtest::Run(argv);
        if (r.status == 0 || r.err.find("lock") == std::string::npos) break;
        sleep(1);
    }
    return r;
}

// Purges the package at the end of the test, whatever happened in between.
class CInstalled {
public:
    explicit CInstalled(const std::string& name) : name_(name) {}
    ~CInstalled() { Dpkg({"dpkg", "--purge", name_}); }

private:
    std::string name_;
};

const char kMaintainer[] = "Lvr Tests <tests@example.org>";

// The arguments of a package that lvr-pack accepts, to which a case adds its own (a later option wins).
std::vector<std::string> DebArgs(const TempDir& tmp, const std::string& output, const std::string& version) {
    if (!Exists(tmp / "copyright")) WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
    return {"-l",           LVR_BINARY,   "-j",          BundleJar(),      "--runtime", TestJre(),
            "-o",           tmp / output, "--deb",       tmp / "x.deb",    "--version", version,
            "--maintainer", kMaintainer,  "--copyright", tmp / "copyright"};
}

// Names in dir other than the inputs DebArgs writes: what a refused run must not have left.
std::vector<std::string> Written(const TempDir& tmp) {
    std::vector<std::string> found;
    for (const char* name : {"x.deb", "jre", "app", "app.lvr-pack-app"})
        if (Exists(tmp / name)) found.push_back(name);
    return found;
}

TEST(PackDeb, RefusesControlFieldsAndMenuValuesBeforeAnythingIsMade) {
    TempDir tmp;
    struct Case {
        const char* output;  // the package and command name
        const char* version;
        std::vector<std::string> extra;
        const char* fragment;
        std::vector<std::string> without = {};  // options of DebArgs left out
    };
    const Case cases[] = {
        {"MyApp", "1.0", {}, "no Debian package name"},
        {"a", "1.0", {}, "shorter than two characters"},
        {"my_app", "1.0", {}, "no Debian package name"},
        {".app", "1.0", {}, "does not start with a lower-case letter or a digit"},
        {"app", "", {}, "is no Debian version: it is empty"},
        {"app", "abc", {}, "does not start with a digit"},
        {"app", "1.0\nDepends: evil", {}, "is no Debian version"},
        {"app", "1.0-", {}, "revision"},
        {"app", "x:1.0", {}, "epoch"},
        {"app", "1 0", {}, "is no Debian version"},
        {"app", "1.0-a_b", {}, "revision"},
        {"app", "1.0", {}, "--deb needs --maintainer", {"--maintainer"}},
        {"app", "1.0", {}, "--deb needs --copyright FILE", {"--copyright"}},
        {"app", "1.0", {"--maintainer", "A <a@example.org>\nDepends: evil"}, "--maintainer: it holds a line break"},
        {"app", "1.0", {"--maintainer", "A \xFF <a@example.org>"}, "--maintainer: it is not UTF-8"},
        {"app", "1.0", {"--maintainer", "Jane Doe"}, "not one name and one address"},
        {"app", "1.0", {"--maintainer", "<jane@example.org>"}, "no name before the address"},
        {"app", "1.0", {"--maintainer", "Doe, Jane <jane@example.org>"}, "which mail addresses reserve"},
        {"app", "1.0", {"--maintainer", "Jane <jane@example.org> (work)"}, "not one name and one address"},
        {"app", "1.0", {"--maintainer", "Jane <jane.example.org>"}, "has no \"@\""},
        {"app", "1.0", {"--maintainer", "Jane <ja..ne@example.org>"}, "misplaced \".\""},
        {"app", "1.0", {"--maintainer", "Jane <jane@localhost>"}, "is this machine"},
        {"app", "1.0", {"--maintainer", "Jane <jane@box.localdomain>"}, "is this machine"},
        {"app", "1.0", {"--maintainer", "Jane <jane@example>"}, "no domain name"},
        {"app", "1.0", {"--maintainer", "Jane <jane@-x.example.org>"}, "no domain name"},
        {"app", "1.0", {"--maintainer", "Jane <jane@example.123>"}, "no top-level domain"},
        {"app", "1.0", {"--maintainer", "root <root@example.org>"}, "root is no maintainer"},
        {"app", "1.0", {"--description", "one\ntwo"}, "--description: it holds a line break"},
        {"app", "1.0", {"--description", " "}, "--description: it is empty"},
        {"app", "1.0", {"--description", "greeter"}, "--description: it is a single word"},
        {"app", "1.0", {"--description", "App greets the world"}, "starts with the package's name app"},
        {"app", "1.0", {"--description", "app-like greeter"}, "starts with the package's name app"},
        {"app", "1.0", {"--title", "App"}, "--title needs --desktop"},
        {"app", "1.0", {"--icon", "icon.png"}, "--icon needs --desktop"},
        {"app", "1.0", {"--desktop", "--title", "A\nType=Link"}, "--title: it holds a line break"},
        {"app", "1.0", {"--desktop", "--categories", "Utility;Foo"}, "\"Foo\" is no registered category"},
        {"app", "1.0", {"--desktop", "--categories", "Audio"}, "needs \"AudioVideo\""},
        {"app", "1.0", {"--desktop", "--mime-types", "text"}, "\"text\" is no MIME type"},
        {"app", "1.0", {"--desktop", "--mime-types", "text/plain\nExec=/bin/sh"}, "a line break"},
        {"app", "1.0", {"--desktop"}, "--desktop needs --deb", {"--deb", "--maintainer", "--copyright"}},
        {"app", "1.0", {"--copyright", "c"}, "--copyright needs --deb", {"--deb", "--maintainer", "--copyright"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.version + " " + (c.extra.empty() ? "" : c.extra.back()));
        std::vector<std::string> base = DebArgs(tmp, c.output, c.version), args;
        for (size_t i = 0; i < base.size(); i += 2)
            if (std::find(c.without.begin(), c.without.end(), base[i]) == c.without.end() &&
                !(base[i] == "--version" && std::find(c.without.begin(), c.without.end(), "--deb") != c.without.end()))
                args.insert(args.end(), {base[i], base[i + 1]});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(Written(tmp), std::vector<std::string>());
    }
}

TEST(PackDeb, RefusesIconsAndCopyrightFilesThatCannotServeBeforeAnythingIsMade) {
    TempDir tmp;
    struct Case {
        const char* option;
        std::string bytes;  // the file's content; "-" for no file
        std::string fragment;
    };
    const Case cases[] = {
        {"--icon", MakePng(64, 48), "64x48 pixels; a menu icon must be square"},
        {"--icon", MakePng(50, 50), "a size the icon theme has no directory for; make it one of 16, 22, 24"},
        {"--icon", MakePng(48, 48).substr(0, 60), "the PNG is cut short"},
        {"--icon", "GIF89a", "neither a PNG nor an SVG"},
        {"--icon", "-", "cannot open the icon"},
        {"--copyright", "", "the copyright file " + tmp / "input" + ": it is empty"},
        {"--copyright", " \r\n\n", "it is empty"},
        {"--copyright", "Copyright 2026 J\xF6rg\n", "it is not UTF-8"},
        {"--copyright", "-", "cannot open the copyright file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + (" " + c.fragment));
        unlink((tmp / "input").c_str());
        if (c.bytes != "-") WriteFile(tmp / "input", c.bytes);
        std::vector<std::string> args = DebArgs(tmp, "app", "1.0");
        args.insert(args.end(), {"--desktop", c.option, tmp / "input"});
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(Written(tmp), std::vector<std::string>());
    }
}

// The sanitizer build's launcher is a debug build that links libasan and libubsan: lvr-pack rightly
// warns that no package provides them where the application is installed, and lintian finds the
// launcher's symbols. A release launcher has neither.
#if defined(__SANITIZE_ADDRESS__)
const bool kSanitizedLauncher = true;
#else
const bool kSanitizedLauncher = false;
#endif

// The lines of lintian's verdict on a package that are errors ("E: ...").
std::string LintianErrors(const std::string& deb) {
    RunResult r = lvrtest::Run({FindProgram("lintian"), "--no-cfg", deb}, RunOptions{{}, {}, "", "", 600});
    std::string errors;
    for (const std::string& line : Lines(r.out))
        if (line.compare(0, 3, "E: ") == 0) errors += line + "\n";
    if (r.status != 0 && errors.empty()) errors = "lintian exited with " + std::to_string(r.status) + ": " + r.err;
    return errors;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(PackDeb, DesktopPackageLintianAcceptsInstallsRunsWithoutJavaAndPurges) {
    TempDir tmp;
    // Shared with the RPM test, which checks the other package of the same run.
    CDesktopPackages packages = DesktopPackages();
    const std::string name = packages.name, version = CDesktopPackages::kVersion, dir = packages.dir,
                      deb = packages.deb, icon = packages.Icon();
    const RunResult& r = packages.pack.result;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("package: " + deb), std::string::npos) << r.out;
    const std::string desktop = "/usr/share/applications/" + name + ".desktop";
    const std::string iconPath = "/usr/share/icons/hicolor/48x48/apps/" + name + ".png";
    EXPECT_NE(r.out.find("menu entry: " + desktop + ", icon " + iconPath + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("for --desktop: errordialog=true"), std::string::npos) << r.out;
    if (kSanitizedLauncher)
        EXPECT_NE(r.err.find("provide libasan.so"), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
    for (const char* sub : {"", "/deb", "/rpm", "/out dir"})
        EXPECT_EQ(Leftovers(packages.pack.dir + sub), std::vector<std::string>()) << sub;
    // The application tells a desktop user why it cannot start.
    RunResult inspect = RunPack({"--inspect", dir + "/" + name});
    EXPECT_NE(inspect.out.find("\nerrordialog=true\n"), std::string::npos) << inspect.out;

    RunResult fields = lvrtest::Run(
        {FindProgram("dpkg-deb"), "--field", deb, "Package", "Version", "Architecture", "Maintainer", "Description"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    // The long description's lines are broken to fit 80 columns; what they say, joined, is fixed.
    std::string joined = fields.out;
    for (size_t at; (at = joined.find("\n ", joined.find("\nDescription: ") + 1)) != std::string::npos;)
        joined.replace(at, 2, " ");
    EXPECT_EQ(joined, "Package: " + name + "\nVersion: " + version + "\nArchitecture: " + DebianArch() +
                          "\nMaintainer: " + kMaintainer + "\nDescription: " + CDesktopPackages::kDescription + " " +
                          name + " starts in-process with the Java runtime it carries in /opt/" + name +
                          "/jre; it needs no Java installation.\n");
    for (const std::string& line : Lines(fields.out)) EXPECT_LE(line.size(), 80u) << line;
    RunResult depends = lvrtest::Run({FindProgram("dpkg-deb"), "--field", deb, "Depends"});
    for (const char* java : {"java", "jdk", "jre"}) EXPECT_EQ(depends.out.find(java), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

    RunResult contents = lvrtest::Run({FindProgram("dpkg-deb"), "--contents", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    const std::string doc = "/usr/share/doc/" + name;
    const std::string overrides = "/usr/share/lintian/overrides/" + name;
    for (const std::string& entry :
         {"./opt/" + name + "/" + name + "\n", "./opt/" + name + "/jre/lib/modules\n",
          "./opt/" + name + "/jre/release\n", "./usr/bin/" + name + " -> /opt/" + name + "/" + name + "\n",
          "." + doc + "/copyright\n", "." + doc + "/changelog.Debian.gz\n", "." + overrides + "\n",
          "." + desktop + "\n", "." + iconPath + "\n"})
        EXPECT_NE(contents.out.find(entry), std::string::npos) << entry << contents.out;
    // What the configuration's libs and classpath name below the application's directory goes along;
    // nothing else of that directory does.
    for (const std::string& entry : {"./opt/" + name + "/lib/sub/dep.jar\n", "./opt/" + name + "/extra/cp.jar\n"})
        EXPECT_NE(contents.out.find(entry), std::string::npos) << entry << contents.out;
    EXPECT_EQ(contents.out.find("app.cfg"), std::string::npos) << contents.out;
    size_t lines = 0, rootOwned = 0;
    for (size_t at = 0; (at = contents.out.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = contents.out.find(" root/root ", at)) != std::string::npos; ++at) ++rootOwned;
    EXPECT_EQ(rootOwned, lines) << contents.out;

    // What the documents say, read from the package as it unpacks.
    std::string unpacked = tmp / "unpacked";
    RunResult x = lvrtest::Run({FindProgram("dpkg-deb"), "--raw-extract", deb, unpacked});
    ASSERT_EQ(x.status, 0) << x.err;
    std::string copyrightFile = ReadFile(unpacked + doc + "/copyright");
    // The application's text (line ends made LF), the licence it was packed with, then the runtime's.
    EXPECT_EQ(copyrightFile.rfind("Copyright 2026 Lvr Tests\n\nLicense: MIT\nSPDX-License-Identifier: " +
                                      std::string(CDesktopPackages::kLicense) + "\n\nThe Java runtime in /opt/" + name +
                                      "/jre\n",
                                  0),
              0u)
        << copyrightFile;
    EXPECT_EQ(copyrightFile.find('\r'), std::string::npos);
    // Every licence file it names is in the package, and every one the runtime carries is named.
    size_t named = 0;
    for (const std::string& line : Lines(copyrightFile))
        if (line.compare(0, 3, "  /") == 0) {
            ++named;
            EXPECT_TRUE(Exists(unpacked + line.substr(2))) << line;
        }
    RunResult legal = lvrtest::Run({FindProgram("find"), unpacked + "/opt/" + name + "/jre/legal", "!", "-type", "d"});
    EXPECT_EQ(named, Lines(legal.out).size()) << copyrightFile;
    EXPECT_GT(named, 0u);
    RunResult changelog = lvrtest::Run({FindProgram("gzip"), "-dc", unpacked + doc + "/changelog.Debian.gz"});
    EXPECT_EQ(changelog.out.rfind(name + " (" + version + ") unstable; urgency=medium\n", 0), 0u) << changelog.out;
    EXPECT_NE(changelog.out.find("\n -- " + std::string(kMaintainer) + "  "), std::string::npos) << changelog.out;
    EXPECT_EQ(ReadFile(unpacked + iconPath), icon);
    std::string entry = ReadFile(unpacked + desktop);
    for (const std::string& line : std::vector<std::string>{
             "Name=Bundle Test", "Comment=" + std::string(CDesktopPackages::kDescription),
             "Exec=/usr/bin/" + name + " %F", "Icon=" + name, "Terminal=false",
             "Categories=Development;Building;X-Lvr-Test;", "MimeType=text/x-lvr-test;application/x-lvr-test;"})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << entry;
    if (!FindProgram("desktop-file-validate").empty()) {
        RunResult valid = lvrtest::Run({FindProgram("desktop-file-validate"), unpacked + desktop});
        EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out + valid.err, "");
    } else {
        ADD_FAILURE() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
    if (!FindProgram("lintian").empty()) {
        std::string errors = LintianErrors(deb);
        std::string launcher = "E: " + name + ": unstripped-binary-or-object [opt/" + name + "/" + name + "]\n";
        if (kSanitizedLauncher && errors.find(launcher) != std::string::npos)
            errors.erase(errors.find(launcher), launcher.size());
        EXPECT_EQ(errors, "");
    } else
        ADD_FAILURE() << "lintian is not installed (package lintian)";

    if (geteuid() != 0) GTEST_SKIP() << "installing the package with dpkg -i needs root";
    const std::vector<std::string> installedPaths = {"/opt/" + name, "/usr/bin/" + name, desktop, iconPath, doc,
                                                     overrides};
    // A run of this tree that stopped half-way may have left its copy installed; nothing else has the name.
    Dpkg({"dpkg", "--purge", name});
    for (const std::string& path : installedPaths) ASSERT_FALSE(PathExists(path)) << path << " is there already";
    CInstalled installed(name);
    RunResult install = Dpkg({"dpkg", "-i", deb});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_EQ(ReadFile(desktop), entry);
    EXPECT_EQ(ReadFile(iconPath), icon);
    char link[256] = {};
    EXPECT_GT(readlink(("/usr/bin/" + name).c_str(), link, sizeof link - 1), 0);
    EXPECT_EQ(std::string(link), "/opt/" + name + "/" + name);
    // The md5sums cover every installed file.
    RunResult verify = Dpkg({"dpkg", "--verify", name});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out, "");
    std::string expected = ExpectedOutput("/opt/" + name + "/jre", false, "a b");
    RunResult run;
    bool withoutJava = NoJavaUnavailable().empty();
    if (withoutJava)
        run = RunWithoutJava(BundledCommand({name, "a b"}, "/opt/" + name + "/jre"), "/");
    else
        run = lvrtest::Run(BundledCommand({"/usr/bin/" + name, "a b"}, "/opt/" + name + "/jre"),
                           RunOptions{{}, {}, "/", "", 120});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected) << run.err;
    // The base archive was made where lvr-pack linked the runtime; it maps where dpkg put it.
    std::vector<std::string> sharing =
        BundledCommand({"/usr/bin/env", "JAVA_TOOL_OPTIONS=-Xshare:on", "/usr/bin/" + name}, "/opt/" + name + "/jre");
    RunResult shared =
        withoutJava ? RunWithoutJava(sharing, "/") : lvrtest::Run(sharing, RunOptions{{}, {}, "/", "", 120});
    EXPECT_EQ(shared.status, 0) << shared.err;
    EXPECT_EQ(shared.out, ExpectedOutput("/opt/" + name + "/jre", false, "")) << shared.err;

    RunResult purge = Dpkg({"dpkg", "--purge", name});
    EXPECT_EQ(purge.status, 0) << purge.out << purge.err;
    for (const std::string& path : installedPaths) EXPECT_FALSE(PathExists(path)) << path << " is left";
    RunResult query = lvrtest::Run({FindProgram("dpkg-query"), "--show", "--showformat=${db:Status-Status}", name});
    EXPECT_TRUE(query.status != 0 || query.out == "not-installed") << query.out << query.err;
    if (!withoutJava) GTEST_SKIP() << "ran the installed command with Java present: " << NoJavaUnavailable();
}

}  // namespace
