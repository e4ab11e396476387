// lvr-pack --runtime on this build's launcher and runtime: the bundled runtime holds the modules the
// application and its libraries need, is found by the default search, and runs where no Java is
// installed; what cannot make a runtime is refused before anything is replaced.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kTemurin[] = "/usr/lib/jvm/temurin-25-jdk-amd64";

// The value of one line "KEY=..." of a release file, quotes removed.
std::string ReleaseValue(const std::string& release, const std::string& key) {
    size_t at = release.find(key + "=\"");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return release.substr(at, release.find('"', at) - at);
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(", ", start);
        if (end == std::string::npos) end = list.size();
        if (end > start) items.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool Has(const std::vector<std::string>& items, const std::string& item) {
    for (const std::string& i : items)
        if (i == item) return true;
    return false;
}

// The "modules: ..." line lvr-pack prints.
std::vector<std::string> PrintedModules(const std::string& out) {
    size_t at = out.find("modules: ");
    if (at == std::string::npos) return {};
    at += 9;
    return Split(out.substr(at, out.find('\n', at) - at));
}

// The ELF class byte of the runtime's libjvm.so: 1 for 32-bit, 2 for 64-bit.
int LibjvmClass(const std::string& jre, const std::string& vm = "server") {
    std::string header = ReadFile(jre + "/lib/" + vm + "/libjvm.so").substr(0, 5);
    return header.size() == 5 ? header[4] : 0;
}

// What keeps a runtime small and fast: the one VM, as jvm.cfg knows it too, its base class-data
// archive (and the one for uncompressed pointers only when asked for), and native files without
// symbols.
void ExpectSlimRuntime(const std::string& jre, const std::string& vm, bool nocoops) {
    std::vector<std::string> vms;
    for (const std::string& file : ElfFiles(jre)) {
        if (file.size() > 14 && file.compare(file.size() - 10, 10, "/libjvm.so") == 0)
            vms.push_back(file.substr(4, file.size() - 14));
        EXPECT_EQ(UnstrippedSections(jre + "/" + file), std::vector<std::string>()) << file << " is not stripped";
    }
    EXPECT_EQ(vms, std::vector<std::string>{vm});
    for (const std::string& line : Lines(ReadFile(jre + "/lib/jvm.cfg"))) {
        if (line.find(" KNOWN") != std::string::npos) {
            EXPECT_EQ(line, "-" + vm + " KNOWN");
        }
    }
    EXPECT_TRUE(Exists(jre + "/lib/" + vm + "/classes.jsa")) << "no base archive";
    EXPECT_EQ(Exists(jre + "/lib/" + vm + "/classes_nocoops.jsa"), nocoops);
}

// Runs the application with the runtime told to map its archive or fail.
RunResult RunSharing(const std::string& app, const std::string& cwd, const std::string& options = "-Xshare:on") {
    std::string jre = app.substr(0, app.rfind('/')) + "/jre";
    return RunWithoutJava(BundledCommand({"/usr/bin/env", "JAVA_TOOL_OPTIONS=" + options, app}, jre), cwd);
}

// A runtime built from the fixture: the modules it needs are there, nothing else is.
void ExpectFixtureRuntime(const std::string& jre, bool zipfs) {
    std::string release = ReadFile(jre + "/release");
    std::vector<std::string> modules = Split(ReleaseValue(release, "MODULES"));
    for (const char* m : {"java.base", "java.logging", "java.net.http", "java.sql", "java.management"})
        EXPECT_TRUE(Has(modules, m)) << m << " missing from " << release;
    EXPECT_EQ(Has(modules, "jdk.zipfs"), zipfs) << release;
    EXPECT_FALSE(Has(modules, "java.desktop")) << release;
    EXPECT_FALSE(Exists(jre + "/include")) << "header files were linked";
    EXPECT_FALSE(Exists(jre + "/man")) << "man pages were linked";
    EXPECT_EQ(LibjvmClass(jre), sizeof(void*) == 4 ? 1 : 2);
}

class PackRuntimeTest : public ::testing::Test {
protected:
    // Packs the fixture application into dir/NAME with this build's launcher.
    RunResult PackBundle(const std::string& jdk, std::vector<std::string> extra = {}, const std::string& name = "app") {
        std::vector<std::string> args{"-l",   LVR_BINARY,  "-j", BundleJar(), "-c",
                                      config, "--runtime", jdk,  "-o",        dir + "/" + name};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPack(args);
    }

    TempDir tmp;
    // Spaces and quotes in every path lvr-pack hands to jdeps and jlink.
    std::string dir = tmp / "my \"app\" it's";
    std::string config = LayOutApplication(dir, tmp.path());
};

TEST_F(PackRuntimeTest, BundleRunsWhereNoJavaIsInstalled) {
    std::string jdk = tmp / "a \"JDK\" it's";
    ASSERT_EQ(symlink(TestJre().c_str(), jdk.c_str()), 0);
    std::string jre = dir + "/jre";
    {
        SCOPED_TRACE("with --add-modules");
        RunResult r = PackBundle(jdk, {"--add-modules", "jdk.zipfs"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> printed = PrintedModules(r.out);
        for (const char* m : {"java.logging", "java.net.http", "java.sql", "java.management", "jdk.zipfs"})
            EXPECT_TRUE(Has(printed, m)) << m << " not printed:\n" << r.out;
        EXPECT_NE(r.out.find("runtime: " + jre + ", "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" MiB ("), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nvm: server\nbase class-data archive: lib/server/classes.jsa\nstripped: "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("note: "), std::string::npos) << r.out;
        ExpectFixtureRuntime(jre, true);
        ExpectSlimRuntime(jre, "server", false);
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>());

        // Found by the default search: the configuration is embedded as written, with no jre line.
        RunResult shown = RunPack({"--inspect", dir + "/app"});
        EXPECT_NE(shown.out.find(std::string("configuration text:\n") + kBundleConfig + "(end"), std::string::npos)
            << shown.out;

        if (!NoJavaUnavailable().empty()) GTEST_SKIP() << NoJavaUnavailable();
        RunResult run = RunWithoutJava(BundledCommand({dir + "/app", "one", "two"}, jre), tmp.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, ExpectedOutput(RealPath(jre), true, "one two")) << run.err;
        // The archive was made where the runtime was linked; it maps where the runtime ended up.
        RunResult shared = RunSharing(dir + "/app", tmp.path());
        EXPECT_EQ(shared.status, 0) << shared.err;
        EXPECT_EQ(shared.out, ExpectedOutput(RealPath(jre), true, "")) << shared.err;
    }
    {
        SCOPED_TRACE("packed again without --add-modules: the runtime is replaced");
        RunResult r = PackBundle(jdk);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(Has(PrintedModules(r.out), "jdk.zipfs")) << r.out;
        ExpectFixtureRuntime(jre, false);
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
        RunResult run = RunWithoutJava(BundledCommand({dir + "/app"}, jre), "/");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, ExpectedOutput(RealPath(jre), false, "")) << run.err;
    }
}

// The VM comes from --vm, else from the configuration's vm= where the JDK has it; the archive for
// uncompressed pointers comes only with options that may turn them off.
TEST_F(PackRuntimeTest, TheConfigurationChoosesTheVmAndItsArchives) {
    bool wide = sizeof(void*) == 8;
    WriteFile(config, std::string(kBundleConfig) + "vm=client\noption=-XX:MaxRAMPercentage=50\n");
    std::string jre = dir + "/jre";
    struct Case {
        std::vector<std::string> extra;
        std::string vm;
        bool warned;
    } cases[] = {
        // The amd64 JDK has no client VM.
        {{}, wide ? "server" : "client", wide},
        {{"--vm", "server"}, "server", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "vm=client" : "--vm server");
        RunResult r = PackBundle(TestJre(), c.extra);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("\nvm: " + c.vm + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("warning: the configuration's vm=client names another VM") != std::string::npos, c.warned)
            << r.err;
        ExpectSlimRuntime(jre, c.vm, wide);
        EXPECT_EQ(LibjvmClass(jre, c.vm), wide ? 2 : 1);
        if (!NoJavaUnavailable().empty()) continue;
        std::vector<std::string> sharing{"-Xshare:on"};
        if (wide) sharing.push_back("-XX:-UseCompressedOops -Xshare:on");
        for (const std::string& options : sharing) {
            RunResult run = RunSharing(dir + "/app", tmp.path(), options);
            EXPECT_EQ(run.status, 0) << options << "\n" << run.err;
            EXPECT_EQ(run.out, ExpectedOutput(RealPath(jre), false, "")) << options << "\n" << run.err;
        }
    }
}

// The modules alone, as unpacked from a package, linked by another JDK's tools of the same version
// (for the i386 build: the host's 64-bit jlink making a 32-bit runtime).
TEST_F(PackRuntimeTest, LinksModulesWithAnotherJdksTools) {
    std::string release = ReadFile(TestJre() + "/release");
    std::string hostRelease = ReadFile(std::string(LVR_JDK) + "/release");
    if (ReleaseValue(release, "JAVA_VERSION") != ReleaseValue(hostRelease, "JAVA_VERSION"))
        GTEST_SKIP() << LVR_JDK << " and " << TestJre() << " are not the same version, which jlink needs";
    // What unpacking Debian's JDK package alone gives: jmods, no release file, no runtime.
    std::string modulesOnly = tmp / "modules only";
    MakeDirs(modulesOnly);
    ASSERT_EQ(symlink((TestJre() + "/jmods").c_str(), (modulesOnly + "/jmods").c_str()), 0);

    RunResult r = PackBundle(modulesOnly, {"--jlink-jdk", LVR_JDK});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ExpectFixtureRuntime(dir + "/jre", false);
    RunResult run = lvrtest::Run(BundledCommand({dir + "/app", "x"}, dir + "/jre"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ExpectedOutput(RealPath(dir + "/jre"), false, "x")) << run.err;
}

// A JDK of version 24 or later may ship without jmods and link from its own run-time image.
TEST_F(PackRuntimeTest, LinksAJdkWithoutJmodsFromItsRuntimeImage) {
    if (!Exists(std::string(kTemurin) + "/bin/jlink")) GTEST_SKIP() << kTemurin << " is not installed (not in CI)";
    if (Exists(std::string(kTemurin) + "/jmods")) GTEST_SKIP() << kTemurin << " has jmods";
    if (sizeof(void*) == 4) GTEST_SKIP() << kTemurin << " is a 64-bit JDK; the refusal tests cover that case";
    RunResult r = PackBundle(kTemurin);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RunResult run = lvrtest::Run(BundledCommand({dir + "/app"}, dir + "/jre"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ExpectedOutput(RealPath(dir + "/jre"), false, "")) << run.err;
}

TEST_F(PackRuntimeTest, RefusesWhatCannotMakeARuntime) {
    std::string realJdk = TestJre();
    std::string noRelease = tmp / "no release";
    MakeDirs(noRelease + "/bin");
    std::string noJlink = tmp / "no jlink";
    MakeDirs(noJlink);
    WriteFile(noJlink + "/release", ReadFile(realJdk + "/release"));
    std::string noJmods = tmp / "no jmods";
    MakeDirs(noJmods + "/bin");
    WriteFile(noJmods + "/release", ReadFile(realJdk + "/release"));
    for (const char* tool : {"jlink", "jdeps"})
        ASSERT_EQ(symlink((realJdk + "/bin/" + tool).c_str(), (noJmods + "/bin/" + tool).c_str()), 0);
    std::string other = OtherArchJdk();
    std::string otherModules = tmp / "other modules";
    if (!other.empty()) {
        MakeDirs(otherModules);
        ASSERT_EQ(symlink((other + "/jmods").c_str(), (otherModules + "/jmods").c_str()), 0);
    }
    std::string brokenLibs = tmp / "broken libs";
    LayOutApplication(brokenLibs, brokenLibs);
    WriteFile(brokenLibs + "/lib/broken.jar", "PK\3\4 not an archive");
    std::string otherArch = sizeof(void*) == 4 ? "64-bit x86-64" : "32-bit i386";

    struct Case {
        const char* what;
        std::string jdk;
        std::vector<std::string> extra;
        std::vector<std::string> fragments;
        bool needsOther;
        std::string appDir;  // empty: the fixture's directory
    };
    const Case cases[] = {
        {"no such directory", tmp / "none", {}, {"is not a directory"}, false, ""},
        {"no release file", noRelease, {}, {"has no release file"}, false, ""},
        {"no jlink", noJlink, {}, {"has no bin/jlink"}, false, ""},
        {"no jmods", noJmods, {}, {"has no jmods directory"}, false, ""},
        {"a JDK of the other architecture", other, {}, {"another architecture than the launcher", otherArch}, true, ""},
        {"modules of the other architecture",
         otherModules,
         {"--jlink-jdk", LVR_JDK},
         {"the modules of", "another architecture than the launcher", otherArch},
         true,
         ""},
        {"a VM the JDK does not have",
         realJdk,
         {"--vm", "minimal"},
         {"--vm minimal: the JDK", "has no minimal VM"},
         false,
         ""},
        {"jlink fails",
         realJdk,
         {"--add-modules", "no.such.module"},
         {"jlink could not link", "no.such.module"},
         false,
         ""},
        {"jdeps fails",
         realJdk,
         {},
         {"jdeps could not tell", "broken.jar", "zip END header not found"},
         false,
         brokenLibs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsOther && other.empty()) {
            ADD_FAILURE() << "no JDK of the other architecture is installed (scripts/install-deps.sh installs it)";
            continue;
        }
        std::string appDir = c.appDir.empty() ? dir : c.appDir;
        // An earlier application must survive a failed run unchanged.
        WriteFile(appDir + "/app", "earlier application");
        std::vector<std::string> args{"-l",   LVR_BINARY,  "-j",  BundleJar(), "-c",
                                      config, "--runtime", c.jdk, "-o",        appDir + "/app"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
        for (const std::string& f : c.fragments) EXPECT_NE(r.err.find(f), std::string::npos) << f << "\n" << r.err;
        EXPECT_EQ(r.err.find("\tat "), std::string::npos) << "a stack trace was passed on:\n" << r.err;
        EXPECT_EQ(ReadFile(appDir + "/app"), "earlier application");
        EXPECT_FALSE(Exists(appDir + "/jre"));
        EXPECT_EQ(Leftovers(appDir), std::vector<std::string>());
    }

    SCOPED_TRACE("a jre that lvr-pack did not make");
    MakeDirs(dir + "/jre");
    WriteFile(dir + "/jre/notes.txt", "mine");
    RunResult r = PackBundle(realJdk);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("exists and is not a runtime image"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir + "/jre/notes.txt"), "mine");
    EXPECT_EQ(ReadFile(dir + "/app"), "earlier application");
}

TEST_F(PackRuntimeTest, SettingsThatHideTheBundledRuntimeAreWarnedAbout) {
    // The JAR is no archive, so lvr-pack stops after the checks, before jdeps and jlink run.
    std::string notAJar = tmp / "not a jar";
    WriteFile(notAJar, "text");
    struct Case {
        const char* config;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {"mainclass=a.B\n", ""},
        {"mainclass=a.B\njre=/opt/java\n", "sets jre=/opt/java"},
        {"mainclass=a.B\njre_order=se\n", "has no b"},
        {"mainclass=a.B\njre_order=sb\n", "try another runtime before"},
        {"mainclass=a.B\njvmdll=/x/libjvm.so\n", "jvmdll=/x/libjvm.so"},
        {"mainclass=a.B\njre_order=bc\njvmdll=/x/libjvm.so\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        WriteFile(config, c.config);
        RunResult r =
            RunPack({"-l", LVR_BINARY, "-j", notAJar, "-c", config, "--runtime", TestJre(), "-o", dir + "/app"});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(Exists(dir + "/app"));
        if (*c.warning)
            EXPECT_NE(r.err.find(std::string("warning: ")), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("warning: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
}

TEST(PackRuntimeOptions, CommandLineMistakes) {
    TempDir tmp;
    std::string jar = BundleJar();
    std::vector<std::string> base{"-l", LVR_BINARY, "-j", jar, "-o", tmp / "app"};
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    };
    const Case cases[] = {
        {{"--add-modules", "java.sql"}, "--add-modules needs --runtime"},
        {{"--jlink-jdk", "/x"}, "--jlink-jdk needs --runtime"},
        {{"--deb", "x.deb", "--version", "1"}, "--deb needs --maintainer"},
        {{"--deb", "x.deb", "--version=1"}, "--deb needs --maintainer"},
        {{"--rpm", "x.rpm", "--version", "1"}, "--rpm needs --maintainer"},
        {{"--cds-run", ""}, "--cds-run needs --runtime"},
        {{"--vm", "server"}, "--vm needs --runtime"},
        {{"--runtime", "/x", "--cds-run-may-fail"}, "--cds-run-may-fail needs --cds-run"},
        {{"--runtime", "/x", "--vm", "zero"}, "\"zero\" is none of the VMs jlink can select"},
        {{"--runtime", "/x", "--add-modules", "java.sql,,java.xml"}, "\"\" is not a module name"},
        {{"--runtime", "/x", "--add-modules", "--bind-services"}, "\"--bind-services\" is not a module name"},
        {{"--runtime", "/x", "--add-modules", "java.9sql"}, "\"java.9sql\" is not a module name"},
        {{"--runtime", "/x", "--maintainer", "A <a@b>"}, "--maintainer needs --deb"},
        {{"--runtime", "/x", "--description", "d"}, "--description needs --deb"},
        {{"--runtime", "/x", "--deb", "x.deb"}, "--deb needs --version V"},
        {{"--runtime", "/x", "--deb", "x.deb", "--version"}, "--version needs a value"},
        {{"--inspect", "x", "--runtime", "/x"}, "--inspect takes no other options"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args[0] == "--inspect" ? std::vector<std::string>{} : base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        RunResult r = RunPack(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(tmp / "app"));
    }
    RunResult version = RunPack({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("lvr-pack ", 0), 0u) << version.out;
}

}  // namespace
