// A JAR whose manifest asks java -jar for module access (Add-Opens, Add-Exports,
// Enable-Native-Access) or names more of the class path (Class-Path): packed by lvr-pack as it is,
// the application must run exactly as `java -jar` runs the JAR with the same runtime. The runtime
// drops a JVM option it does not recognise without a word, so only the application's own view of
// its access shows that an option arrived in the form the runtime takes.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

using namespace lvrtest;

namespace {

struct CRuntime {
    std::string home;    // its java is home/bin/java
    std::string libjvm;  // what the packed application loads
    std::string javaVm;  // java's option for the same VM, or empty
    bool nativeAccess;   // Java 22 or later: the unnamed module's native access can be asked
};

void ExpectRunsAsJavaJar(const CRuntime& runtime) {
    struct Case {
        const char* what;
        std::string attributes;  // manifest lines after Main-Class
        std::vector<std::string> args;
        std::vector<std::string> want;  // lines java -jar prints, so that a row that shows nothing fails
        bool grantsNativeAccess;
    };
    const Case cases[] = {
        {"nothing asked: both refuse",
         "",
         {},
         {"opens java.lang: InaccessibleObjectException", "exports jdk.internal.misc: IllegalAccessException"},
         false},
        {"Add-Opens",
         "Add-Opens: java.base/java.lang java.base/java.util\n",
         {},
         {"opens java.lang: yes", "opens java.util: yes"},
         false},
        {"Add-Exports",
         "Add-Exports: java.base/jdk.internal.misc\n",
         {},
         {"exports jdk.internal.misc: yes true"},
         false},
        // Longer than a manifest line, so the jar tool folds it.
        {"a long Add-Opens the jar tool folds",
         "Add-Opens: java.base/java.io java.base/java.nio java.base/java.net java.base/java.util.concurrent "
         "java.base/java.lang.reflect java.base/java.util java.base/java.lang\n",
         {},
         {"opens java.lang: yes", "opens java.util: yes"},
         false},
        {"all three",
         "Enable-Native-Access: ALL-UNNAMED\nAdd-Exports: java.base/jdk.internal.misc\nAdd-Opens: "
         "java.base/java.lang\n",
         {},
         {"opens java.lang: yes", "exports jdk.internal.misc: yes true"},
         true},
        {"Class-Path, which the runtime applies",
         "Class-Path: lib/probe.jar\n",
         {"PackProbe"},
         {"class PackProbe: found"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        MakeDirs(dir / "lib");
        WriteFile(dir / "manifest.txt", "Main-Class: ManifestProbe\n" + c.attributes);
        std::string jar = dir / "main.jar";
        // Stored, so that the folding can be seen in the bytes.
        RunResult made = Run({LVR_JAR, "--create", "--no-compress", "--file", jar, "--manifest", dir / "manifest.txt",
                              "-C", LVR_TEST_CLASSES, "ManifestProbe.class"});
        ASSERT_EQ(made.status, 0) << made.err;
        size_t longest = 0, start = 0;
        for (size_t end; (end = c.attributes.find('\n', start)) != std::string::npos; start = end + 1)
            longest = std::max(longest, end - start);
        if (longest > 72) {
            ASSERT_NE(ReadFile(jar).find("\r\n "), std::string::npos) << "the jar tool did not fold it";
        }
        made = Run({LVR_JAR, "--create", "--file", dir / "lib/probe.jar", "-C", LVR_TEST_CLASSES, "PackProbe.class"});
        ASSERT_EQ(made.status, 0) << made.err;

        std::vector<std::string> java{runtime.home + "/bin/java"};
        if (!runtime.javaVm.empty()) java.push_back(runtime.javaVm);
        java.insert(java.end(), {"-jar", jar});
        java.insert(java.end(), c.args.begin(), c.args.end());
        RunResult expected = Run(java);
        ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
        for (const std::string& line : c.want)
            EXPECT_NE(expected.out.find(line + "\n"), std::string::npos) << line << "\n" << expected.out;
        if (runtime.nativeAccess) {
            std::string line = std::string("native access: ") + (c.grantsNativeAccess ? "true" : "false") + "\n";
            EXPECT_NE(expected.out.find(line), std::string::npos) << line << expected.out;
        }

        std::string app = dir / "app";
        Pack(app, "jvmdll=" + runtime.libjvm + "\n", jar);
        std::vector<std::string> packed{app};
        packed.insert(packed.end(), c.args.begin(), c.args.end());
        RunResult got = Run(packed);
        EXPECT_EQ(got.status, expected.status) << got.err;
        EXPECT_EQ(got.out, expected.out);
        EXPECT_EQ(got.err, expected.err);
    }
}

// Launcher-Agent-Class is reported, not applied; what lvr-pack suggests instead must work.
TEST(ManifestRun, TheSuggestedAgentOptionStartsTheAgent) {
    TempDir dir;
    WriteFile(dir / "manifest.txt",
              "Main-Class: ManifestProbe\nLauncher-Agent-Class: ManifestAgent\nPremain-Class: ManifestAgent\n");
    std::string jar = dir / "main.jar";
    RunResult made =
        lvrtest::Run({LVR_JAR, "--create", "--file", jar, "--manifest", dir / "manifest.txt", "-C", LVR_TEST_CLASSES,
                      "ManifestProbe.class", "-C", LVR_TEST_CLASSES, "ManifestAgent.class"});
    ASSERT_EQ(made.status, 0) << made.err;
    RunResult java = lvrtest::Run({TestJre() + "/bin/java", "-jar", jar});
    EXPECT_EQ(java.out.rfind("agentmain, instrumentation true\n", 0), 0u) << java.out << java.err;

    WriteFile(dir / "app.cfg", "jvmdll=" + TestLibjvm() + "\n");
    RunResult packed = lvrtest::Run(
        {LVR_PACK_BINARY, "--launcher", LVR_BINARY, "--config", dir / "app.cfg", "--jar", jar, "-o", dir / "plain"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string hint = "option=-javaagent:%LVR_APP_PATH%";
    EXPECT_NE(packed.err.find("Launcher-Agent-Class: ManifestAgent is not applied"), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find(hint), std::string::npos) << packed.err;
    RunResult plain = lvrtest::Run({dir / "plain"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("main,"), std::string::npos) << plain.out;

    Pack(dir / "app", "jvmdll=" + TestLibjvm() + "\n" + hint + "\n", jar);
    RunResult got = lvrtest::Run({dir / "app"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out.rfind("premain, instrumentation true\n", 0), 0u) << got.out << got.err;
    EXPECT_NE(got.out.find("opens java.lang: "), std::string::npos) << got.out;
}

TEST(ManifestRun, RunsAsJavaJarWithThisBuildsRuntime) {
    ExpectRunsAsJavaJar({TestJre(), TestLibjvm(), "-server", false});
}

TEST(ManifestRun, RunsAsJavaJarWithTheClientVm) {
    if (!Exists(TestLibjvm("client"))) GTEST_SKIP() << TestJre() << " has no client VM";
    ExpectRunsAsJavaJar({TestJre(), TestLibjvm("client"), "-client", false});
}

// Java 22 and later are where Enable-Native-Access means something to java -jar.
TEST(ManifestRun, RunsAsJavaJarWithTemurin25) {
    const std::string home = "/usr/lib/jvm/temurin-25-jdk-amd64";
    if (sizeof(void*) != 8) GTEST_SKIP() << "the 32-bit launcher cannot load a 64-bit runtime";
    if (!Exists(home + "/lib/server/libjvm.so")) GTEST_SKIP() << home << " is not installed (it is not in CI)";
    ExpectRunsAsJavaJar({home, home + "/lib/server/libjvm.so", "", true});
}

}  // namespace
