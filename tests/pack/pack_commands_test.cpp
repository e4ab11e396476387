// Several commands of one application (--add-launcher NAME=CFG) and outputs in directories that are
// not there yet: each command is an executable of its own that runs the one JAR with its own
// configuration, with the main command's class path and what the manifest asks of every run; what
// cannot be a command, a file type, a service or a portable archive is refused before anything is
// written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

// The probe's class as an application JAR: its manifest names the main class and asks for module access.
std::string ProbeJar() {
    // The empty line at the end closes the manifest's main section, as the JAR format asks.
    // Main-Class serves the commands whose configuration has no mainclass line, and Add-Opens must
    // turn up in each run as --add-opens=java.base/java.lang=ALL-UNNAMED.
    std::string manifest = "Manifest-Version: 1.0\r\nMain-Class: LaunchProbe\r\nAdd-Opens: java.base/java.lang\r\n\r\n";
    return MakeZip({{"META-INF/MANIFEST.MF", manifest},
                    {"LaunchProbe.class", ReadFile(std::string(LVR_TEST_CLASSES) + "/LaunchProbe.class")}});
}

// The "key=[value]" lines the probe prints, by key.
std::string Reported(const std::string& out, const std::string& key) {
    // The value is what stands between the "=[" after the key and the closing bracket. For the key
    // arg[0] and the line "arg[0]=[main]" of 13 characters, it starts at 6 + 2 = 8 and is 13 - 6 -
    // 3 = 4 long: "main". The first line that matches decides.
    for (const std::string& line : Lines(out))
        if (line.compare(0, key.size() + 2, key + "=[") == 0)
            return line.substr(key.size() + 2, line.size() - key.size() - 3);
    // Differs from a value that was reported as empty, which comes back as "". The main command's
    // row below expects this text for a property its configuration does not set.
    return "(not reported)";
}

// The runtime of this build's architecture, which the launcher finds through JAVA_HOME.
RunOptions OnThisBuildsRuntime() {
    RunOptions options;
    options.setEnv["JAVA_HOME"] = TestJre();
    return options;
}

// The entries of a directory in a fixed order, so that a test can compare them with a literal
// list: readdir gives them in no particular order. Names that start with a dot are passed over,
// "." and ".." among them. A directory that cannot be opened gives the same empty list as one
// without entries.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest makes a new object of this class for each test, so each starts with a temporary
// directory of its own and the files of SetUp. The inputs lie directly in tmp, and what the class
// path names lies in out, beside the application to be made. Before a run, Names(out) is therefore
// just "cp.jar" and "lib", which the refusal tests compare with.
class PackCommands : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(tmp / "app.jar", ProbeJar());
        MakeDirs(out + "/lib");
        WriteFile(out + "/lib/dep.jar", MakeZip("dep.txt", "x"));
        WriteFile(out + "/cp.jar", MakeZip("cp.txt", "x"));
        // The relative paths count from the application's directory, which is why lib and cp.jar
        // are written to out and not next to this file. The libs line comes first here, yet the
        // class path the tests expect has cp.jar before lib/dep.jar.
        WriteFile(tmp / "app.cfg", "mainclass=LaunchProbe\nlibs=lib\nclasspath=cp.jar\nargv=main\n");
    }
    // A complete command line for out/app with the extra options at its end. Without extras it is
    // one that lvr-pack accepts, so a refusal in a test comes from what the test added.
    std::vector<std::string> Args(std::vector<std::string> extra) {
        std::vector<std::string> args = {"-l", LVR_BINARY,      "-j", tmp / "app.jar",
                                         "-c", tmp / "app.cfg", "-o", out + "/app"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Has to stay above out: members are initialized in the order of their declaration, and the
    // initializer of out reads tmp.
    TempDir tmp;
    std::string out = tmp / "out";
};

TEST_F(PackCommands, EachCommandRunsTheOneJarWithItsOwnConfiguration) {
    WriteFile(tmp / "tool.cfg", "mainclass=LaunchProbe\nargv=tool\noption=-Dt.which=tool\n");
    // No main class of its own: the manifest's, as for the main command.
    WriteFile(tmp / "debug.cfg", "option=-Dt.which=debug\n");
    // The slash binds tighter than the plus, so tmp / "tool.cfg" is joined first and "tool=" is
    // then put before the whole path. The option's value is "tool=<tmp>/tool.cfg".
    RunResult r = RunPack(
        Args({"--add-launcher", "tool=" + tmp / "tool.cfg", "--add-launcher", "app-debug=" + tmp / "debug.cfg"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "no mainclass line in " + tmp / "debug.cfg")) << r.err;
    // An exact list: each command is a single file in the directory of the main one, and neither
    // the configurations nor temporary files are left beside them.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"app", "app-debug", "cp.jar", "lib", "tool"}));

    struct Case {
        const char* command;
        const char* firstArg;
        const char* which;
    };
    // Each run is given the argument "x". A configuration's argv comes before it, so app reports
    // "main" and tool reports "tool" as arg[0]; debug.cfg has no argv line, which leaves "x" in
    // first place. The option t.which of one command must not reach another, so app reports none.
    const Case cases[] = {{"app", "main", "(not reported)"}, {"tool", "tool", "tool"}, {"app-debug", "x", "debug"}};
    const std::string classPath = ":" + out + "/app:" + out + "/cp.jar:" + out + "/lib/dep.jar";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        RunOptions options = OnThisBuildsRuntime();
        // The working directory is deliberately not the application's. The relative entries of the
        // configuration still have to come out as paths below out, which they would not if they
        // were resolved from where the command is started.
        options.cwd = tmp.path();
        RunResult run = RunApplication(out + "/" + c.command, {"x"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Reported(run.out, "arg[0]"), c.firstArg) << run.out;
        EXPECT_EQ(Reported(run.out, "prop[t.which]"), c.which) << run.out;
        // The command first, then the main executable, whose archive is the JAR, and its class path.
        std::string expected = std::string(c.command) == "app" ? out + "/app:" + out + "/cp.jar:" + out + "/lib/dep.jar"
                                                               : out + "/" + c.command + classPath;
        EXPECT_EQ(Reported(run.out, "prop[java.class.path]"), expected) << run.out;
        // The manifest's module access, for every command that runs the JAR.
        EXPECT_TRUE(Has(run.out, "=[--add-opens=java.base/java.lang=ALL-UNNAMED]")) << run.out;
    }
    // An added command carries no copy of the JAR: its archive has no entries.
    RunResult inspect = RunPack({"--inspect", out + "/tool"});
    // 22 bytes is the size of a ZIP end-of-central-directory record without a comment, the least a
    // valid archive can be.
    EXPECT_TRUE(Has(inspect.out, "archive: 22 bytes at offset")) << inspect.out;
    EXPECT_TRUE(Has(inspect.out, ", 0 entries, offsets adjusted")) << inspect.out;
}

// Status 2 stands for options that are wrong in themselves, status 1 for a configuration that
// cannot be read or used. The rows run in one fixture, so a file that one refused run left behind
// would make the later rows fail as well.
TEST_F(PackCommands, RefusesWhatCannotBeACommandBeforeAnythingIsWritten) {
    WriteFile(tmp / "tool.cfg", "mainclass=LaunchProbe\n");
    // Starts with the equals sign, so a row only puts a name before it: "jre" + cfg is
    // "jre=<tmp>/tool.cfg". On its own it is the case of an empty name. The configuration itself
    // is a good one, which leaves the name as the reason for a refusal.
    const std::string cfg = "=" + tmp / "tool.cfg";
    struct Case {
        std::vector<std::string> extra;
        int status;
        const char* fragment;
    };
    const Case cases[] = {
        {{"--add-launcher", "tool"}, 2, "it is not NAME=CFG"},
        {{"--add-launcher", "tool="}, 2, "it is not NAME=CFG"},
        {{"--add-launcher", cfg}, 2, "cannot name a command: it is empty"},
        {{"--add-launcher", "-tool" + cfg}, 2, "does not start with a letter or a digit"},
        {{"--add-launcher", "my tool" + cfg}, 2, "characters other than letters"},
        {{"--add-launcher", "a/b" + cfg}, 2, "characters other than letters"},
        {{"--add-launcher", "jre" + cfg}, 2, "the bundled runtime's directory"},
        {{"--add-launcher", "app.cfg" + cfg}, 2, "names ending in .cfg"},
        {{"--add-launcher", "tool.jsa" + cfg}, 2, "names ending in .jsa"},
        {{"--add-launcher", "app" + cfg}, 2, "the main command's name"},
        {{"--add-launcher", "tool" + cfg, "--add-launcher", "tool" + cfg}, 2, "\"tool\" is named twice"},
        {{"--add-launcher", "tool" + cfg, "--add-launcher-desktop", "tool"}, 2, "needs --deb or --rpm"},
        {{"--add-launcher", "tool=" + tmp / "missing.cfg"}, 1, "cannot open the configuration"},
        {{"--add-launcher", "tool=" + tmp / "bad.cfg"}, 1, "contains a zero byte"},
    };
    // The length has to be given: 11 characters of text and the zero byte make 12. Built from the
    // literal alone, the string would end before the zero and the file would be a valid
    // configuration. The table holds only the path, so writing the file after it is early enough.
    WriteFile(tmp / "bad.cfg", std::string("mainclass=A\0", 12));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[1]);
        RunResult r = RunPack(Args(c.extra));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"cp.jar", "lib"}));
    }
}

TEST_F(PackCommands, RefusesFileTypesServicesAndArchivesThatCannotBe) {
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\n");
    const std::vector<std::string> deb = {"--deb",       tmp / "app.deb",  "--version",
                                          "1.0",         "--maintainer",   "Lvr Tests <tests@example.org>",
                                          "--copyright", tmp / "copyright"};
    struct Case {
        std::vector<std::string> extra;
        bool package;  // with the options of a Debian package
        const char* output;
        const char* fragment;
    };
    // The output's name matters for --service, whose user is named after the package and so after
    // the output: "2app" starts with a digit and "my.app" holds a dot. The extensions "a" and "A"
    // count as the same one. A title belongs to the main command's menu entry, so
    // --add-launcher-desktop does not make up for a missing --desktop.
    const Case cases[] = {
        {{"--service"}, false, "app", "--service needs --deb or --rpm"},
        {{"--desktop", "--file-type", "a=application/x-a"}, false, "app", "--desktop needs --deb or --rpm"},
        {{"--file-type", "a=application/x-a"}, true, "app", "--file-type needs --desktop"},
        {{"--desktop", "--file-type", "a"}, true, "app", "it is not EXT=MIME"},
        {{"--desktop", "--file-type", "a=x-scheme-handler/a"}, true, "app", "not of a media type of files"},
        {{"--desktop", "--file-type", "a=application/x-a", "--file-type", "A=application/x-b"},
         true,
         "app",
         "\"A\" is named twice"},
        {{"--service"}, true, "2app", "is named after the package, \"2app\", but it does not start with"},
        {{"--service"}, true, "my.app", "which a system user's name cannot"},
        {{"--tar", tmp / "app.zip"}, false, "app", "name it NAME.tar.gz"},
        {{"--title", "T"}, true, "app", "--title needs --desktop"},
        {{"--add-launcher-desktop", "tool", "--title", "T"}, true, "app", "--title needs --desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra[0] + " " + c.output);
        // Not built with Args(), because the output's name differs from row to row. The added
        // command "tool" is there in every row, so that --add-launcher-desktop tool names a
        // command that exists.
        std::vector<std::string> args = {"-l",
                                         LVR_BINARY,
                                         "-j",
                                         tmp / "app.jar",
                                         "-o",
                                         out + "/" + c.output,
                                         "--add-launcher",
                                         "tool=" + tmp / "app.cfg"};
        if (c.package) args.insert(args.end(), deb.begin(), deb.end());
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"cp.jar", "lib"}));
        // The package would be written to tmp and not to out, so the list of names above cannot
        // show it.
        EXPECT_FALSE(Exists(tmp / "app.deb"));
    }
}

TEST_F(PackCommands, OutputsGoIntoDirectoriesMadeForThem) {
    // Made as mkdir -p would; a run that fails leaves none of them behind.
    RunResult r = RunPack({"-l", LVR_BINARY, "-j", tmp / "app.jar", "-o", tmp / "new/deeper/app"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists(tmp / "new/deeper/app"));
    EXPECT_EQ(RunApplication(tmp / "new/deeper/app", {}, OnThisBuildsRuntime()).status, 0);
    WriteFile(tmp / "broken.jar", "not a zip");
    RunResult failed = RunPack({"-l", LVR_BINARY, "-j", tmp / "broken.jar", "-o", tmp / "other/deeper/app"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_FALSE(Exists(tmp / "other")) << "a failed run left the directories it made";
    // A directory that cannot be made is named, and found before the application is written.
    WriteFile(tmp / "file", "");
    MakeDirs(tmp / "dir");
    struct Case {
        std::vector<std::string> extra;
        std::string message;
    };
    // Neither sub nor anything above it can be made here, as tmp/file is a regular file. The
    // message must name that file, the part of the path that is in the way, and not the directory
    // that is missing below it.
    const std::string blockedApp = tmp / "file/sub/app";
    const Case cases[] = {
        {{"-o", blockedApp}, "cannot create the output " + blockedApp + ": " + tmp / "file" + " is not a directory"},
        {{"-o", tmp / "late/app", "--tar", tmp / "file/app.tar.gz"},
         "cannot create the archive " + tmp / "file/app.tar.gz" + ": " + tmp / "file" + " is not a directory"},
        {{"-o", tmp / "late/app", "--tar", tmp / "file/deeper/app.tar.gz"},
         "cannot create the archive " + tmp / "file/deeper/app.tar.gz" + ": " + tmp / "file" + " is not a directory"},
        {{"-o", tmp / "late/app", "--deb", tmp / "dir", "--version", "1.0", "--maintainer",
          "Lvr Tests <tests@example.org>", "--copyright", tmp / "file"},
         "the package " + tmp / "dir" + " is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"-l", LVR_BINARY, "-j", tmp / "app.jar"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult blocked = RunPack(args);
        EXPECT_EQ(blocked.status, 1);
        // The line break pins the end of the message: further text after it on the same line would
        // fail the test.
        EXPECT_TRUE(Has(blocked.err, c.message + "\n")) << blocked.err;
        EXPECT_FALSE(Exists(tmp / "late")) << "the application was written before the failure was found";
    }
}

TEST_F(PackCommands, RefusesOutputsThatAreOneFileBeforeAnythingIsWritten) {
    // Each output would replace the one before it, and the run would report both as made.
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\n");
    WriteFile(tmp / "tool.cfg", "mainclass=LaunchProbe\n");
    // A second way to the output directory: tmp/link/app and out/app are one file under two names,
    // which comparing the paths as text would not show.
    ASSERT_EQ(symlink(out.c_str(), (tmp / "link").c_str()), 0);
    const std::vector<std::string> package = {
        "--version", "1.0", "--maintainer", "Lvr Tests <tests@example.org>", "--copyright", tmp / "copyright"};
    struct Case {
        std::vector<std::string> extra;
        std::string fragment;
    };
    // The rows reach one file by the same spelling, through the symbolic link, through ".." (even
    // below a directory "new" that does not exist) and by names that lvr-pack derives itself. The
    // filters for app.rpm go to app.rpmlintrc beside it, and the runtime goes to jre beside the
    // application. The JDK of the last row does not exist, but the clash is what has to be
    // reported.
    const Case cases[] = {
        {{"--deb", out + "/app"}, "-o and --deb name the same file, " + out + "/app"},
        {{"--rpm", tmp / "link/app", "--license", "MIT"}, "-o and --rpm name the same file"},
        {{"--deb", out + "/new/../app"}, "-o and --deb name the same file"},
        {{"--deb", tmp / "app.tar.gz", "--tar", out + "/../app.tar.gz"}, "--deb and --tar name the same file"},
        {{"--add-launcher", "tool.tar.gz=" + tmp / "tool.cfg", "--tar", out + "/tool.tar.gz"},
         "--add-launcher tool.tar.gz and --tar name the same file"},
        {{"--rpm", tmp / "app.rpm", "--license", "MIT", "--deb", tmp / "app.rpmlintrc"},
         "--deb and the rpmlint filters of --rpm name the same file"},
        {{"--runtime", tmp / "no-jdk", "--deb", out + "/jre"}, "the runtime of --runtime and --deb name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        std::vector<std::string> extra = c.extra;
        if (c.extra[0] != "--add-launcher") extra.insert(extra.end(), package.begin(), package.end());
        RunResult r = RunPack(Args(extra));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Has(r.err, c.fragment)) << r.err;
        EXPECT_EQ(Names(out), (std::vector<std::string>{"cp.jar", "lib"}));
        EXPECT_FALSE(Exists(tmp / "app.tar.gz"));
    }
    // A file of the same name in another directory is another file.
    RunResult r = RunPack(Args({"--add-launcher", "tool.tar.gz=" + tmp / "tool.cfg", "--tar", tmp / "tool.tar.gz"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists(tmp / "tool.tar.gz"));
    EXPECT_TRUE(Exists(out + "/tool.tar.gz"));
}

}  // namespace

// What the archive and the package carry below the application's directory, sorted: the type
// ("-", "d", "l") and the path of each entry, as a verbose listing (tar -tv, dpkg-deb -c) has them.
std::vector<std::string> Carried(const std::vector<std::string>& list, const std::string& prefix) {
    RunResult r = Run(list);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> entries;
    for (const std::string& line : Lines(r.out)) {
        size_t at = line.find(" " + prefix);
        // Skips lines without the prefix, such as those of parent directories or of files
        // elsewhere in the package, and the line of the application's directory itself, which ends
        // right after the prefix.
        if (at == std::string::npos || line.size() == at + 1 + prefix.size()) continue;
        // The first character of a verbose line is the entry's type. From "-rw-r--r-- ...
        // app/lib/dep.jar" with the prefix "app/" this makes "- lib/dep.jar".
        entries.push_back(line.substr(0, 1) + " " + line.substr(at + 1 + prefix.size()));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> TarCarried(const std::string& tarball) {
    return Carried({FindProgram("tar"), "-t", "-v", "-z", "-f", tarball}, "app/");
}

// dpkg-deb lists paths from "./", and the package installs to /opt/app, where the tarball starts
// at app/. With the prefix cut off, both give the same entries, so one expected list serves for
// the two.
std::vector<std::string> DebCarried(const std::string& deb) {
    return Carried({FindProgram("dpkg-deb"), "--contents", deb}, "./opt/app/");
}

TEST_F(PackCommands, ArchivesAndPackagesCarryAFileOnceHoweverTheClassPathNamesIt) {
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\n");
    // Not the application's: a directory on the class path as a whole would carry it.
    WriteFile(out + "/old.deb", "x");
    struct Case {
        const char* lines;
        std::vector<std::string> carried;
        bool appDirectory;  // names the application's directory itself
    };
    // In sorted order: "-" comes before "d" in ASCII, which puts the files before the directories.
    const std::vector<std::string> all = {"- app", "- cp.jar", "- lib/dep.jar", "d lib/"};
    // The first three rows spell the same files in different ways or name them through both lines.
    // In the last two, the class path names the application's directory itself: its content is not
    // carried for that, so old.deb stays out, and only what other entries name goes along with the
    // executable.
    const Case cases[] = {
        {"classpath=./lib/dep.jar:cp.jar\nlibs=lib\n", all, false},
        {"classpath=lib:cp.jar\nlibs=./lib/\n", all, false},
        {"classpath=cp.jar:.//cp.jar:lib//dep.jar\nlibs=lib\n", all, false},
        {"classpath=.:cp.jar\nlibs=lib\n", all, true},
        {"classpath=%APPLICATION_HOME%\n", {"- app"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Replaces the configuration of SetUp for this row. The outputs keep their names too, so
        // from the second row on lvr-pack also has to replace the ones of the row before.
        WriteFile(tmp / "app.cfg", std::string("mainclass=LaunchProbe\n") + c.lines);
        RunResult r =
            RunPack(Args({"--tar", tmp / "app.tar.gz", "--deb", tmp / "app.deb", "--version", "1.0", "--maintainer",
                          "Lvr Tests <tests@example.org>", "--copyright", tmp / "copyright"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Has(r.err, "is the application's directory itself; packages and archives carry only"), c.appDirectory)
            << r.err;
        EXPECT_EQ(TarCarried(tmp / "app.tar.gz"), c.carried);
        EXPECT_EQ(DebCarried(tmp / "app.deb"), c.carried);
    }
}

TEST_F(PackCommands, ArchivesAndPackagesCarryWhatTheApplicationsLinksName) {
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\n");
    // One to a file outside the directory, which names nothing where the archive is unpacked.
    MakeDirs(tmp / "elsewhere");
    WriteFile(tmp / "elsewhere/ext.jar", MakeZip("ext.txt", "x"));
    ASSERT_EQ(symlink((tmp / "elsewhere/ext.jar").c_str(), (out + "/ext.jar").c_str()), 0);
    // The target counts from the link's own directory, so this is lib/same.jar pointing to
    // lib/dep.jar.
    ASSERT_EQ(symlink("dep.jar", (out + "/lib/same.jar").c_str()), 0);
    WriteFile(tmp / "app.cfg", "mainclass=LaunchProbe\nclasspath=ext.jar:cp.jar\nlibs=lib\n");
    RunResult r = RunPack(Args({"--tar", tmp / "app.tar.gz", "--deb", tmp / "app.deb", "--version", "1.0",
                                "--maintainer", "Lvr Tests <tests@example.org>", "--copyright", tmp / "copyright"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Both links arrive as regular files, with "-" as their type and not "l". The link inside lib
    // is carried under its own name next to the file it points to.
    const std::vector<std::string> carried = {"- app",         "- cp.jar",       "- ext.jar",
                                              "- lib/dep.jar", "- lib/same.jar", "d lib/"};
    EXPECT_EQ(TarCarried(tmp / "app.tar.gz"), carried);
    EXPECT_EQ(DebCarried(tmp / "app.deb"), carried);
    MakeDirs(tmp / "unpacked");
    // The qualification is needed: in the body of a test, a plain Run would find the private
    // member Run of testing::Test before the function of this namespace. Carried is no member and
    // can do without it.
    RunResult unpack = lvrtest::Run({FindProgram("tar"), "-x", "-z", "-f", tmp / "app.tar.gz", "-C", tmp / "unpacked"});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_EQ(unpack.err, "");
    EXPECT_EQ(ReadFile(tmp / "unpacked/app/ext.jar"), MakeZip("ext.txt", "x"));
}
