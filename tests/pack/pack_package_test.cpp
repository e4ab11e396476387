// Packages of an application with a second command, its own file types and a service, on the
// distribution's Java (nothing to link): lintian, rpmlint and systemd-analyze take them; installed,
// the desktop knows the file type and opens it with the application, both commands run, the service's
// user is there and its unit enabled, the unit's command line runs as that user and stops cleanly on
// SIGTERM; removed, nothing is left but the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kMaintainer[] = "Lvr Tests <tests@example.org>";
const char kOwnType[] = "application/x-lvr-svc-test";

// The runtime this build's launcher finds through PATH: the host's default java on x86_64, the
// i386 runtime's own for the i386 build.
std::string SystemPath() {
    std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    return sizeof(void*) == 4 ? TestJre() + "/bin:" + path : path;
}

// The environment a package is installed in, where the launcher finds this build's runtime as the
// system's: on PATH for dpkg's scripts, through JAVA_HOME for rpm's, which get a PATH of rpm's own.
RunOptions InstallOptions() {
    return RunOptions{{{"PATH", SystemPath()}, {"JAVA_HOME", TestJre()}}, {"JRE_HOME"}, "", "", 300};
}

std::string PackageName() { return SharedPackageName("lvr-svc"); }
std::string ToolName() { return PackageName() + "-tool"; }

// One run makes both packages: the service probe as the main command, with a menu entry that opens
// the application's own type and a registered one, and the launch probe as a second command.
CSharedPack ServicePackages() {
    const std::string name = PackageName();
    return SharedPack({"-l",
                       LVR_BINARY,
                       "-j",
                       TestJar(),
                       "-c",
                       "@/app.cfg",
                       "-o",
                       "@/out/" + name,
                       "--deb",
                       "@/" + name + ".deb",
                       "--rpm",
                       "@/rpm/" + name + ".rpm",
                       "--license",
                       "MIT",
                       "--version",
                       "1.0-1",
                       "--maintainer",
                       kMaintainer,
                       "--copyright",
                       "@/COPYING",
                       "--description",
                       "service test with a tool",
                       "--desktop",
                       "--title",
                       "Lvr Service Test",
                       "--add-launcher",
                       ToolName() + "=@/tool.cfg",
                       "--add-launcher-desktop",
                       ToolName() + "=Lvr Tool",
                       "--file-type",
                       std::string("lvrsvc=") + kOwnType + "=Lvr test document",
                       "--file-type",
                       "lvrtxt=text/plain",
                       "--service"},
                      [](const std::string& dir) {
                          MakeDirs(dir + "/out");
                          MakeDirs(dir + "/rpm");
                          WriteFile(dir + "/app.cfg", "mainclass=ServiceProbe\n");
                          WriteFile(dir + "/tool.cfg", "mainclass=LaunchProbe\nargv=tool\ncds=auto\n");
                          WriteFile(dir + "/COPYING", "Copyright 2026 Lvr Tests\n");
                      });
}

// The values of a key in a unit or desktop entry, in order.
std::vector<std::string> Values(const std::string& text, const std::string& key) {
    std::vector<std::string> values;
    for (const std::string& line : Lines(text))
        if (line.compare(0, key.size() + 1, key + "=") == 0) values.push_back(line.substr(key.size() + 1));
    return values;
}

std::string Value(const std::string& text, const std::string& key) {
    std::vector<std::string> values = Values(text, key);
    return values.empty() ? "(none)" : values[0];
}

// What a desktop without a session of its own asks xdg-utils, in an empty home.
std::string XdgMime(const std::vector<std::string>& args, const std::string& home) {
    std::vector<std::string> argv = {FindProgram("xdg-mime")};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = lvrtest::Run(argv, RunOptions{{{"PATH", "/usr/bin:/bin"}, {"HOME", home}}, {"*"}, "", "", 60});
    return r.out.empty() ? "(nothing: " + r.err + ")" : r.out.substr(0, r.out.size() - 1);
}

// The unit's command line run as its user, the way systemd would start it: in its working directory,
// with its environment; the directories systemd makes for it made here. Stopped with SIGTERM once it
// says it is up. Returns its output, then "status=N" or "signal=N".
std::string RunUnitAsItsUser(const std::string& unit, const std::string& user) {
    std::string dir = Value(unit, "WorkingDirectory");
    for (const std::string& made : {dir, "/var/cache/" + user}) {
        MakeDirs(made);
        lvrtest::Run({FindProgram("chown"), user + ":" + user, made});
    }
    RunResult home = lvrtest::Run({FindProgram("getent"), "passwd", user});
    std::vector<std::string> fields;
    for (size_t at = 0; at <= home.out.size();) {
        size_t colon = home.out.find(':', at);
        if (colon == std::string::npos) colon = home.out.size();
        fields.push_back(home.out.substr(at, colon - at));
        at = colon + 1;
    }
    std::string command = "exec /usr/bin/setpriv --reuid=" + Value(unit, "User") + " --regid=" + Value(unit, "Group") +
                          " --init-groups -- /usr/bin/env -i PATH='" + SystemPath() + "' HOME='" +
                          (fields.size() > 5 ? fields[5] : "") + "'";
    for (const std::string& variable : Values(unit, "Environment")) command += " '" + variable + "'";
    command += " " + Value(unit, "ExecStart");
    std::string script = "cd '" + dir + "' || exit 90\nrm -f ready\n(" + command +
                         ") >out 2>&1 & pid=$!\n"
                         "i=0; while [ ! -e ready ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                         "kill -TERM $pid; wait $pid; status=$?\ncat out; echo status=$status\n";
    return lvrtest::Run({"/bin/sh", "-c", script}, RunOptions{{}, {}, "", "", 120}).out;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// What the packages install; none of it may be there before or after.
std::vector<std::string> InstalledPaths() {
    const std::string n = PackageName(), tool = ToolName();
    return {"/opt/" + n,
            "/usr/bin/" + n,
            "/usr/bin/" + tool,
            "/usr/share/applications/" + n + ".desktop",
            "/usr/share/applications/" + tool + ".desktop",
            "/usr/share/mime/packages/" + n + ".xml",
            "/usr/lib/systemd/system/" + n + ".service",
            "/etc/systemd/system/multi-user.target.wants/" + n + ".service",
            "/var/lib/" + n,
            "/var/cache/" + n};
}

// Removes the service's user at the end, as no package removes its system user.
struct CUserGone {
    std::string name;
    ~CUserGone() {
        lvrtest::Run({FindProgram("userdel"), name});
        lvrtest::Run({FindProgram("groupdel"), name});
    }
};

// Checks on one installed copy, whichever package put it there.
// installed: the environment the package was installed in, which the archive made then is for (the
// runtime's path counts as it is found: through PATH, ".../bin/../lib/...", or JAVA_HOME).
void CheckInstalled(const TempDir& tmp, const RunOptions& installed) {
    const std::string n = PackageName(), tool = ToolName();
    // The desktop knows the application's type by its name and opens it with the application.
    WriteFile(tmp / "a.lvrsvc", "x");
    WriteFile(tmp / "b.lvrtxt", "x");
    MakeDirs(tmp / "home");
    EXPECT_EQ(XdgMime({"query", "filetype", tmp / "a.lvrsvc"}, tmp / "home"), kOwnType);
    EXPECT_EQ(XdgMime({"query", "filetype", tmp / "b.lvrtxt"}, tmp / "home"), "text/plain");
    EXPECT_EQ(XdgMime({"query", "default", kOwnType}, tmp / "home"), n + ".desktop");

    // The second command runs the one JAR, found beside it, and maps the class-data archive of its
    // own that installing made for the runtime found then.
    EXPECT_TRUE(Exists("/opt/" + n + "/" + tool + ".jsa"));
    RunResult run = lvrtest::Run({"/usr/bin/" + tool, "x"}, RunOptions{{{"PATH", installed.setEnv.at("PATH")},
                                                                        {"JAVA_HOME", installed.setEnv.at("JAVA_HOME")},
                                                                        {"LVR_TRACE", "1"}},
                                                                       {"JRE_HOME", "CLASSPATH"},
                                                                       "/",
                                                                       "",
                                                                       120});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "arg[0]=[tool]\narg[1]=[x]\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "prop[java.class.path]=[/opt/" + n + "/" + tool + ":/opt/" + n + "/" + n + "]"))
        << run.out;
    EXPECT_TRUE(Has(run.err, "lvr: cds: using the shipped archive /opt/" + n + "/" + tool + ".jsa\n")) << run.err;

    // The service's user, and its unit as systemd reads it.
    RunResult user = lvrtest::Run({FindProgram("getent"), "passwd", n});
    EXPECT_TRUE(Has(user.out, ":/var/lib/" + n + ":")) << user.out;
    const std::string unitPath = "/usr/lib/systemd/system/" + n + ".service";
    std::string unit = ReadFile(unitPath);
    if (!FindProgram("systemd-analyze").empty()) {
        RunResult verify = lvrtest::Run({FindProgram("systemd-analyze"), "verify", unitPath});
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.out + verify.err, "");
    }
    std::string out = RunUnitAsItsUser(unit, n);
    for (const std::string& line :
         {"user=" + n, "home=/var/lib/" + n, "cwd=/var/lib/" + n, "cache=/var/cache/" + n, std::string("stopping")})
        EXPECT_TRUE(Has(out, line + "\n")) << line << "\n" << out;
    // SIGTERM ends it with System.exit(0), which the unit counts as a clean stop.
    EXPECT_TRUE(Has(out, "\nstatus=0\n")) << out;
    EXPECT_TRUE(Has(" " + Value(unit, "SuccessExitStatus") + " ", " 0 ")) << unit;
}

TEST(PackPackage, TheToolsThatCheckPackagesTakeBoth) {
    CSharedPack pack = ServicePackages();
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const std::string n = PackageName(), tool = ToolName();
    for (const std::string& line :
         {"menu entry: /usr/share/applications/" + tool + ".desktop\n",
          "file types: /usr/share/mime/packages/" + n + ".xml (*.lvrsvc " + kOwnType + ", *.lvrtxt text/plain)\n",
          "service: /usr/lib/systemd/system/" + n + ".service, runs /opt/" + n + "/" + n + " as the system user " + n +
              "\n"})
        EXPECT_TRUE(Has(pack.result.out, line)) << line << pack.result.out;
    const std::string deb = pack / (n + ".deb");
    RunResult depends = lvrtest::Run({FindProgram("dpkg-deb"), "--field", deb, "Depends"});
    EXPECT_TRUE(Has(depends.out, ", adduser\n")) << depends.out;

    RunResult requires = lvrtest::Run({FindProgram("rpm"), "-qp", "--requires", pack / ("rpm/" + n + ".rpm")});
    EXPECT_TRUE(Has(requires.out, "shadow-utils\n")) << requires.out;

    RunResult lintian = lvrtest::Run({FindProgram("lintian"), "--no-cfg", deb}, RunOptions{{}, {}, "", "", 600});
    for (const std::string& line : Lines(lintian.out)) EXPECT_NE(line.compare(0, 3, "E: "), 0) << line;
    if (!FindProgram("rpmlint").empty()) {
        RunResult lint = lvrtest::Run({FindProgram("rpmlint"), pack / ("rpm/" + n + ".rpm")});
        for (const std::string& line : Lines(lint.out)) EXPECT_FALSE(Has(line, ": E: ")) << line;
    }

    // The entries, each with the class the runtime gives its windows.
    TempDir tmp;
    RunResult x = lvrtest::Run({FindProgram("dpkg-deb"), "--raw-extract", deb, tmp / "root"});
    ASSERT_EQ(x.status, 0) << x.err;
    struct Entry {
        std::string command, name, windowClass, mimeTypes;
    };
    const Entry entries[] = {{n, "Lvr Service Test", "ServiceProbe", std::string(kOwnType) + ";text/plain;"},
                             {tool, "Lvr Tool", "LaunchProbe", "(none)"}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.command);
        const std::string path = tmp / ("root/usr/share/applications/" + e.command + ".desktop");
        std::string text = ReadFile(path);
        EXPECT_EQ(Value(text, "Name"), e.name);
        EXPECT_EQ(Value(text, "Exec"), "/usr/bin/" + e.command + " %F");
        EXPECT_EQ(Value(text, "StartupWMClass"), e.windowClass);
        EXPECT_EQ(Value(text, "MimeType"), e.mimeTypes);
        RunResult valid = lvrtest::Run({FindProgram("desktop-file-validate"), path});
        EXPECT_EQ(valid.out + valid.err, "");
    }
    // The second command's configuration, under its own errordialog for the menu.
    RunResult inspect = RunPack({"--inspect", tmp / ("root/opt/" + n + "/" + tool)});
    EXPECT_TRUE(Has(inspect.out, "\nclasspath=" + n + "\n")) << inspect.out;
    EXPECT_TRUE(Has(inspect.out, "\nerrordialog=true\n")) << inspect.out;
    EXPECT_TRUE(Has(inspect.out, ", 0 entries,")) << inspect.out;
}

TEST(PackPackage, DebianPackageInstallsRunsItsServiceAsItsUserAndPurges) {
    if (geteuid() != 0) GTEST_SKIP() << "installing the package with dpkg -i needs root";
    if (FindProgram("xdg-mime").empty()) GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    CSharedPack pack = ServicePackages();
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const std::string n = PackageName();
    for (const std::string& path : InstalledPaths()) ASSERT_FALSE(PathExists(path)) << path << " is there already";
    CUserGone userGone{n};
    struct CPurge {
        std::string name;
        ~CPurge() { PackageTool({"dpkg", "--purge", name}); }
    } purge{n};
    // Installing makes the class-data archives with the runtime this build's launcher finds.
    RunResult install = PackageTool({"dpkg", "-i", pack / (n + ".deb")}, InstallOptions());
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // Enabled as Debian enables services, also where systemd does not run.
    EXPECT_TRUE(PathExists("/etc/systemd/system/multi-user.target.wants/" + n + ".service"));
    TempDir tmp;
    CheckInstalled(tmp, InstallOptions());

    RunResult removed = PackageTool({"dpkg", "--purge", n});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    for (const std::string& path : InstalledPaths()) EXPECT_FALSE(PathExists(path)) << path << " is left";
    EXPECT_FALSE(PathExists("/var/lib/systemd/deb-systemd-helper-masked/" + n + ".service"));
}

TEST(PackPackage, RpmPackageInstallsRunsItsServiceAsItsUserAndErases) {
    if (geteuid() != 0) GTEST_SKIP() << "installing the package with rpm -i needs root";
    if (FindProgram("rpm").empty()) GTEST_SKIP() << "rpm is not installed (package rpm)";
    if (FindProgram("xdg-mime").empty()) GTEST_SKIP() << "xdg-mime is not installed (package xdg-utils)";
    CSharedPack pack = ServicePackages();
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const std::string n = PackageName();
    for (const std::string& path : InstalledPaths()) ASSERT_FALSE(PathExists(path)) << path << " is there already";
    CUserGone userGone{n};
    // Its own database: this machine's packages are Debian's, which rpm does not know.
    TempDir db;
    auto rpm = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {FindProgram("rpm"), "--dbpath", db.path()});
        return lvrtest::Run(args, InstallOptions());
    };
    ASSERT_EQ(rpm({"--initdb"}).status, 0);
    struct CErase {
        std::function<RunResult(std::vector<std::string>)> rpm;
        std::string name;
        ~CErase() { rpm({"-e", "--nodeps", name}); }
    } erase{rpm, n};
    RunResult install = rpm({"-i", "--nodeps", pack / ("rpm/" + n + ".rpm")});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    TempDir tmp;
    // rpm runs its scriptlets with a PATH of its own.
    RunOptions scriptlets = InstallOptions();
    scriptlets.setEnv["PATH"] = "/sbin:/bin:/usr/sbin:/usr/bin";
    CheckInstalled(tmp, scriptlets);

    RunResult erased = rpm({"-e", "--nodeps", n});
    EXPECT_EQ(erased.status, 0) << erased.out << erased.err;
    // The state and cache directories systemd made are the administrator's data, as on Fedora; here
    // this test made them.
    lvrtest::Run({"/bin/rm", "-rf", "/var/lib/" + n, "/var/cache/" + n});
    for (const std::string& path : InstalledPaths()) EXPECT_FALSE(PathExists(path)) << path << " is left";
    // The caches the scriptlets refreshed no longer name the application.
    EXPECT_NE(XdgMime({"query", "default", kOwnType}, tmp / "home"), n + ".desktop");
}

}  // namespace
