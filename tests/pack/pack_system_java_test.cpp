// Packages without a runtime of their own (--deb and --rpm without --runtime): kilobytes, depending on
// the distribution's runtime as its own Java packages do, for the Java the classes or minjre ask; the
// Debian package installs here, makes its class-data archive for the runtime it finds, runs as another
// user on the installed OpenJDK 17 and is purged without a trace; apt will not install one that asks
// for a Java this machine cannot have.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kMaintainer[] = "Lvr Tests <tests@example.org>";

// The runtime this build's launcher finds through PATH: the host's default java on x86_64, the
// i386 runtime's own for the i386 build.
std::string SystemPath() {
    std::string path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    return sizeof(void*) == 4 ? TestJre() + "/bin:" + path : path;
}

RunResult Dpkg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FindProgram(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    RunOptions options{{{"PATH", SystemPath()}}, {"JAVA_HOME", "JRE_HOME"}, "", "", 300};
    RunResult r;
    for (int attempt = 0; attempt < 120; ++attempt) {
        r = lvrtest::Run(argv, options);
        if (r.status == 0 || r.err.find("lock") == std::string::npos) break;
        sleep(1);
    }
    return r;
}

std::string Field(const std::string& deb, const char* field) {
    RunResult r = lvrtest::Run({FindProgram("dpkg-deb"), "--field", deb, field});
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

// Packs the fixture application with config into tmp/out/name, as both packages; returns lvr-pack's run.
RunResult PackBoth(const TempDir& tmp, const std::string& name, const std::string& config, const std::string& jar) {
    LayOutApplication(tmp / "out", tmp.path());
    WriteFile(tmp / "app.cfg", config);
    WriteFile(tmp / "copyright", "Copyright 2026 Lvr Tests\n");
    MakeDirs(tmp / "rpm");
    return RunPack({"-l",           LVR_BINARY,
                    "-j",           jar,
                    "-c",           tmp / "app.cfg",
                    "-o",           tmp / ("out/" + name),
                    "--deb",        tmp / (name + ".deb"),
                    "--rpm",        tmp / ("rpm/" + name + ".rpm"),
                    "--version",    "1.0-1",
                    "--maintainer", kMaintainer,
                    "--copyright",  tmp / "copyright",
                    "--license",    "MIT"});
}

TEST(PackSystemJava, DependsOnTheRuntimeTheClassesOrMinjreAsk) {
    TempDir tmp;
    // Classes for Java 17 that use Swing, one for Java 21 only in a multi-release JAR's versions.
    std::string swing = std::string("\xCA\xFE\xBA\xBE\0\0\0\x3D\x01\0\x12", 11) + "javax/swing/JFrame";
    std::string later = std::string("\xCA\xFE\xBA\xBE\0\0\0\x41", 8);
    WriteFile(tmp / "swing.jar", MakeZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                                          {"ui/Main.class", swing},
                                          {"META-INF/versions/21/ui/Main.class", later}}));
    struct Case {
        const char* name;
        std::string config, jar, depends, requires, runtime;
    };
    const Case cases[] = {
        {"classes", kBundleConfig, BundleJar(), "default-jre-headless (>= 2:1.17) | java17-runtime-headless",
         "(java-headless >= 1:17 or java-17-headless)", "Java 17 or later (the class files of"},
        {"minjre", std::string(kBundleConfig) + "minjre=21.0.2\n", BundleJar(),
         "default-jre-headless (>= 2:1.21) | java21-runtime-headless", "(java-headless >= 1:21 or java-21-headless)",
         "Java 21 or later (its minjre)"},
        {"swing", "mainclass=ui.Main\n", tmp / "swing.jar", "default-jre (>= 2:1.17) | java17-runtime",
         "(java >= 1:17 or java-17)", "Java 17 or later, with AWT and Swing (the class file of 1 class)"},
        {"old", "mainclass=bundle.Main\nminjre=1.6\n", BundleJar(),
         "default-jre-headless (>= 2:1.8) | java8-runtime-headless",
         "(java-headless >= 1:1.8.0 or java-1.8.0-headless)", "Java 8 or later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = std::string("lvr-sysjava-") + c.name;
        RunResult r = PackBoth(dir, name, c.config, c.jar);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "runtime: the system's, " + c.runtime)) << r.out;
        EXPECT_FALSE(Exists(dir / "out/jre"));
        std::string deb = dir / (name + ".deb"), rpm = dir / ("rpm/" + name + ".rpm");
        EXPECT_EQ(Field(deb, "Depends"), std::string("libc6, ") + c.depends);
        RunResult requires = lvrtest::Run({FindProgram("rpm"), "-qp", "--requires", rpm});
        EXPECT_TRUE(Has(requires.out, c.requires + "\n")) << requires.out;
        EXPECT_TRUE(Has(requires.out, "libc.so.6")) << requires.out;
        struct stat st;
        ASSERT_EQ(stat(deb.c_str(), &st), 0);
        EXPECT_LT(st.st_size, 200 * 1024);
        ASSERT_EQ(stat(rpm.c_str(), &st), 0);
        EXPECT_LT(st.st_size, 200 * 1024);
    }
}

TEST(PackSystemJava, AptRefusesAPackageForAJavaThisMachineCannotHave) {
    if (FindProgram("apt-get").empty()) GTEST_SKIP() << "no apt-get";
    TempDir tmp;
    RunResult r = PackBoth(tmp, "lvr-sysjava-21", std::string(kBundleConfig) + "minjre=21\n", BundleJar());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    RunResult sim = lvrtest::Run(
        {FindProgram("apt-get"), "install", "--simulate", "--no-install-recommends", tmp / "lvr-sysjava-21.deb"},
        RunOptions{{}, {}, "", "", 300});
    EXPECT_NE(sim.status, 0) << sim.out;
    // apt names the runtime it cannot have; with only Java 17 in its lists, neither alternative is there.
    EXPECT_TRUE(Has(sim.out + sim.err, "java21-runtime-headless") ||
                Has(sim.out + sim.err, "default-jre-headless (>= 2:1.21)"))
        << sim.out << sim.err;
}

TEST(PackSystemJava, DebianPackageInstallsMakesItsArchiveRunsOnTheInstalledJavaAndPurges) {
    TempDir tmp;
    const std::string name = std::string("lvr-sysjava-test-") + DebianArch() + "-" + std::to_string(getpid());
    RunResult r = PackBoth(tmp, name, std::string(kBundleConfig) + "cds=auto\n", BundleJar());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "the package makes the class-data archive when it is installed")) << r.out;
    std::string deb = tmp / (name + ".deb");
    RunResult postinst = lvrtest::Run({FindProgram("dpkg-deb"), "--info", deb, "postinst"});
    EXPECT_TRUE(Has(postinst.out, "--lvr-cds-ship /opt/" + name + "/" + name + ".classlist")) << postinst.out;
    RunResult lintian = lvrtest::Run({FindProgram("lintian"), "--no-cfg", deb}, RunOptions{{}, {}, "", "", 600});
    for (const std::string& line : Lines(lintian.out)) EXPECT_NE(line.compare(0, 3, "E: "), 0) << line;
    if (!FindProgram("rpmlint").empty()) {
        RunResult lint = lvrtest::Run({FindProgram("rpmlint"), tmp / ("rpm/" + name + ".rpm")});
        for (const std::string& line : Lines(lint.out)) EXPECT_FALSE(Has(line, ": E: ")) << line;
    }

    if (geteuid() != 0) GTEST_SKIP() << "installing the package with dpkg -i needs root";
    const std::string home = "/opt/" + name;
    struct CPurge {
        std::string name;
        ~CPurge() { Dpkg({"dpkg", "--purge", name}); }
    } purge{name};
    RunResult install = Dpkg({"dpkg", "-i", deb});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    EXPECT_TRUE(Exists(home + "/" + name + ".jsa")) << install.out << install.err;
    RunResult run = lvrtest::Run(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/" + name, "a b"},
        RunOptions{{{"PATH", SystemPath()}, {"HOME", "/nonexistent"}},
                   {"JAVA_HOME", "JRE_HOME", "CLASSPATH", "JAVA_TOOL_OPTIONS"},
                   "/",
                   "",
                   120});
    EXPECT_EQ(run.status, 0) << run.err;
    // The installed runtime holds every module, so the fixture's checks for optional ones say so.
    for (const std::string& line :
         {"home=" + RealPath(TestJre()), std::string("versioned=java.net.http"), std::string("libs=java.sql"),
          std::string("classpath=java.management"), std::string("args=a b")})
        EXPECT_TRUE(Has(run.out, line + "\n")) << line << "\n" << run.out << run.err;
    RunResult removed = Dpkg({"dpkg", "--purge", name});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    for (const std::string& path : {home, "/usr/bin/" + name, "/usr/share/doc/" + name})
        EXPECT_FALSE(Exists(path)) << path << " is left";
}

}  // namespace
