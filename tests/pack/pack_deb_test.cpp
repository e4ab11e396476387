// lvr-pack --deb: a Debian package of the bundled application, its control fields checked before
// anything is made, installed with dpkg, run as a command where no Java is installed, and purged
// without a trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(PackDeb, RefusesControlFieldsDebianWouldNotTake) {
    TempDir tmp;
    struct Case {
        const char* output;  // the package and command name
        const char* version;
        std::vector<std::string> extra;
        const char* fragment;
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
        {"app", "1.0", {"--maintainer", "A <a@b>\nDepends: evil"}, "--maintainer: it holds a line break"},
        {"app", "1.0", {"--description", "one\ntwo"}, "--description: it holds a line break"},
        {"app", "1.0", {"--description", " "}, "--description: it is empty"},
        {"app", "1.0", {"--maintainer", "A \xFF"}, "--maintainer: it is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + c.version);
        std::vector<std::string> args{"-l", LVR_BINARY,     "-j",    BundleJar(),   "--runtime", TestJre(),
                                      "-o", tmp / c.output, "--deb", tmp / "x.deb", "--version", c.version};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(tmp / "x.deb"));
        EXPECT_FALSE(Exists(tmp / "jre"));
    }
}

TEST(PackDeb, InstallsRunsWithoutJavaAndPurges) {
    TempDir tmp;
    // Unique, so that the builds and other checkouts testing at the same time never share a package.
    const std::string name = std::string("lvr-bundle-test-") + DebianArch() + "-" + std::to_string(getpid());
    std::string dir = tmp / "out dir";
    std::string config = LayOutApplication(dir, tmp.path());
    std::string deb = tmp / "my \"app\".deb";
    RunResult r = RunPack({"-l", LVR_BINARY, "-j", BundleJar(), "-c", config, "--runtime", TestJre(), "-o",
                           dir + "/" + name, "--deb", deb, "--version", "2:1.0~rc1+x-3", "--maintainer",
                           "Lvr Tests <tests@example.invalid>", "--description", "bundle test, \"quoted\""});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("package: " + deb), std::string::npos) << r.out;
    EXPECT_EQ(Leftovers(tmp.path()), std::vector<std::string>());

    RunResult fields = lvrtest::Run(
        {FindProgram("dpkg-deb"), "--field", deb, "Package", "Version", "Architecture", "Maintainer", "Description"});
    ASSERT_EQ(fields.status, 0) << fields.err;
    EXPECT_EQ(fields.out, "Package: " + name + "\nVersion: 2:1.0~rc1+x-3\nArchitecture: " + DebianArch() +
                              "\nMaintainer: Lvr Tests <tests@example.invalid>\nDescription: bundle test, "
                              "\"quoted\"\n " +
                              name + " starts in-process with the Java runtime it carries in /opt/" + name +
                              "/jre;\n it needs no Java installation.\n");
    RunResult depends = lvrtest::Run({FindProgram("dpkg-deb"), "--field", deb, "Depends"});
    for (const char* java : {"java", "jdk", "jre"}) EXPECT_EQ(depends.out.find(java), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

    RunResult contents = lvrtest::Run({FindProgram("dpkg-deb"), "--contents", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const std::string& entry :
         {"./opt/" + name + "/" + name + "\n", "./opt/" + name + "/jre/lib/modules\n",
          "./opt/" + name + "/jre/release\n", "./usr/bin/" + name + " -> /opt/" + name + "/" + name + "\n"})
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

    if (geteuid() != 0) GTEST_SKIP() << "installing the package with dpkg -i needs root";
    CInstalled installed(name);
    RunResult install = Dpkg({"dpkg", "-i", deb});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    std::string expected = ExpectedOutput("/opt/" + name + "/jre", false, "a b");
    RunResult run;
    bool withoutJava = NoJavaUnavailable().empty();
    if (withoutJava)
        run = RunWithoutJava({name, "a b"}, "/");
    else
        run = lvrtest::Run({"/usr/bin/" + name, "a b"}, RunOptions{{}, {}, "/", "", 120});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected) << run.err;

    RunResult purge = Dpkg({"dpkg", "--purge", name});
    EXPECT_EQ(purge.status, 0) << purge.out << purge.err;
    struct stat st;
    EXPECT_NE(lstat(("/opt/" + name).c_str(), &st), 0) << "/opt/" << name << " is left";
    EXPECT_NE(lstat(("/usr/bin/" + name).c_str(), &st), 0) << "/usr/bin/" << name << " is left";
    RunResult query = lvrtest::Run({FindProgram("dpkg-query"), "--show", "--showformat=${db:Status-Status}", name});
    EXPECT_TRUE(query.status != 0 || query.out == "not-installed") << query.out << query.err;
    if (!withoutJava) GTEST_SKIP() << "ran the installed command with Java present: " << NoJavaUnavailable();
}

}  // namespace
