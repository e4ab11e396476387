// End to end: a generated executable finds each real runtime of this architecture in every way the
// search offers and starts a Java main class in it.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;

// The variant directory the probe takes below lib/ when vm is unset: the first one listed that
// holds a libjvm.so (the i386 runtime ships two).
std::string FirstVariant(const std::string& lib) {
    // Stays empty when lib cannot be read or holds no variant.
    std::string first;
    if (DIR* d = opendir(lib.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            // A symbolic link is reported as DT_LNK, so only real directories count as variants.
            if (e->d_type == DT_DIR && name != "." && name != ".." &&
                access((lib + "/" + name + "/libjvm.so").c_str(), R_OK) == 0) {
                first = name;
                break;
            }
        }
        closedir(d);
    }
    return first;
}

// The second amd64 runtime may be absent; SetUp then skips its tests.
std::vector<std::string> Runtimes() {
    if (rttest::OwnArch() != "amd64") return {lvrtest::TestJre()};
    return {lvrtest::TestJre(), "/usr/lib/jvm/temurin-25-jdk-amd64"};
}

std::string OtherRuntime() { return rttest::DebianRuntime(rttest::Other()); }

class LaunchBase : public rttest::RuntimeFixture {
protected:
    // Writes app/app around the launcher and runs it from work/ with a clean runtime environment.
    RunResult Start(const std::string& extraConfig, RunOptions options = RunOptions()) {
        unlink((App() + "app").c_str());  // a fresh file each time: the last one may still be mapped
        // mainclass is always written, so a test passes only the lines that differ.
        lvrtest::WriteGenerated(App() + "app", LVR_BINARY, "mainclass=RuntimeWhere\n" + extraConfig,
                                lvrtest::ReadFile(lvrtest::TestJar()));
        // ExpectStarted depends on the "lvr:" trace lines in the error output.
        options.setEnv["LVR_TRACE"] = "1";
        if (!options.setEnv.count("PATH")) options.setEnv["PATH"] = ToolsDir();
        // Variables the test did not set are removed, so the machine's own Java settings cannot
        // decide the outcome. Being present is what counts: the empty JRE_HOME in FromJavaHome
        // stays set.
        for (const char* v : {"JRE_HOME", "JAVA_HOME", "CLASSPATH", "CLASS_PATH"})
            if (!options.setEnv.count(v)) options.unsetEnv.push_back(v);
        options.cwd = Work();
        return lvrtest::Run({App() + "app"}, options);
    }

    // The run started home's runtime, chose exactly libjvm, and a Java main class ran in it.
    void ExpectStarted(const RunResult& r, const std::string& home, char source, const std::string& libjvm) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The home is compared with links resolved, while the libjvm path below must match the
        // launcher's own spelling exactly, "/bin/.." included.
        EXPECT_NE(r.out.find("java.home=" + RealPath(home) + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("os.arch=" + rttest::OwnArch() + "\n"), std::string::npos) << r.out;
        std::string chosen = std::string("lvr: runtime chosen (source ") + source + "): " + libjvm + "\n";
        EXPECT_NE(r.err.find(chosen), std::string::npos) << "expected " << chosen << "in:\n" << r.err;
    }

    // top is where the variant is looked up on disk, prefix is how the launcher is expected to
    // write that same directory.
    std::string Libjvm(const std::string& top, const std::string& prefix) {
        return prefix + "/lib/" + FirstVariant(top + "/lib") + "/libjvm.so";
    }
};

class Launch : public LaunchBase, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        LaunchBase::SetUp();
        runtime = GetParam();
        if (!lvrtest::Exists(runtime + "/lib")) GTEST_SKIP() << runtime << " is not installed here";
    }

    std::string runtime;
};

// The machine's installed runtimes ("i") come before JAVA_HOME in the default order.
TEST_P(Launch, FromJavaHome) {
    RunOptions o;
    o.setEnv["JRE_HOME"] = "";
    o.setEnv["JAVA_HOME"] = runtime;
    ExpectStarted(Start("jre_order=cbse\n", o), runtime, 'e', Libjvm(runtime, runtime));
}

TEST_P(Launch, FromConfiguredRuntimeDirectory) {
    // The trailing slash in the setting must not show up doubled in the chosen path.
    ExpectStarted(Start("jre=" + runtime + "/\n"), runtime, 'b', Libjvm(runtime, runtime));
}

TEST_P(Launch, FromBundledRuntimeBesideTheExecutable) {
    std::string jre = App() + "jre";
    std::string jlink = runtime + "/bin/jlink";
    // With jlink the bundled runtime is a real directory with its own java.home. Otherwise it is a
    // link, and RealPath in ExpectStarted resolves it to the original runtime.
    if (rttest::OwnArch() == "amd64" && access(jlink.c_str(), X_OK) == 0) {
        RunResult made = lvrtest::Run({jlink, "--add-modules", "java.base", "--output", jre});
        ASSERT_EQ(made.status, 0) << made.out << made.err;
    } else {
        Link(runtime, "app/jre");
    }
    // With no jre line the expected spelling is the application directory followed by "./jre", and
    // the source letter is the same 'b' as for a configured directory.
    ExpectStarted(Start(""), jre, 'b', Libjvm(jre, App() + "./jre"));
}

TEST_P(Launch, FromJavaOnPath) {
    RunOptions o;
    o.setEnv["PATH"] = runtime + "/bin:" + ToolsDir();
    // The home is derived from the directory holding java by adding "..", which the trace keeps
    // unreduced: runtime/bin/../lib and so on.
    ExpectStarted(Start("", o), runtime, 's', Libjvm(runtime, runtime + "/bin/.."));
}

TEST_P(Launch, JavaOfTheOtherArchitectureOnPathIsPassedOver) {
    std::string other = OtherRuntime();
    if (!lvrtest::Exists(other + "/bin/java")) GTEST_SKIP() << "no " << other << " here";
    RunOptions o;
    o.setEnv["PATH"] = other + "/bin:" + ToolsDir();
    o.setEnv["JAVA_HOME"] = runtime;
    RunResult r = Start("jre_order=se\n", o);
    ExpectStarted(r, runtime, 'e', Libjvm(runtime, runtime));
    EXPECT_NE(r.err.find("lvr: passed over " + other + "/bin/../lib/"), std::string::npos) << r.err;
}

TEST_P(Launch, VmVariantPicksTheVirtualMachine) {
    std::vector<std::pair<std::string, std::string>> variants = {{"server", "Server VM"}};
    if (lvrtest::Exists(runtime + "/lib/client/libjvm.so")) variants.push_back({"client", "Client VM"});
    for (const auto& v : variants) {
        SCOPED_TRACE(v.first);
        RunResult r = Start("jre=" + runtime + "\nvm=" + v.first + "\n");
        // The path is spelled out because Libjvm would return the first listed variant, not
        // necessarily the one asked for.
        ExpectStarted(r, runtime, 'b', runtime + "/lib/" + v.first + "/libjvm.so");
        EXPECT_NE(r.out.find(v.second), std::string::npos) << r.out;
    }
}

// Source "i" against the runtimes installed on this machine, as a user meets it: nothing set, and the
// java on PATH of another architecture or outside the configured bounds.
class InstalledLaunch : public LaunchBase {
protected:
    void SetUp() override {
        LaunchBase::SetUp();
        own = rttest::DebianRuntime(rttest::Own());
        if (!lvrtest::Exists(own + "/release")) GTEST_SKIP() << own << " is not installed here";
        hasTemurin = rttest::OwnArch() == "amd64" && lvrtest::Exists(kTemurin + "/release");
    }
    static std::string Chosen(const std::string& home) { return RealPath(home) + "/lib/server/libjvm.so"; }
    // The name this architecture's runtimes give it in OS_ARCH.
    static std::string ReleaseArch() {
        const std::string a = rttest::OwnArch();
        return a == "i386" ? "x86" : a == "amd64" ? "x86_64" : a;
    }
    RunOptions OnPath(const std::string& home) {
        RunOptions o;
        o.setEnv["PATH"] = home + "/bin:" + ToolsDir();
        return o;
    }

    const std::string kTemurin = "/usr/lib/jvm/temurin-25-jdk-amd64";
    std::string own;
    bool hasTemurin = false;
};

TEST_F(InstalledLaunch, StartsWithNothingSetPastJavaOfAnotherArchitecture) {
    std::string other = rttest::DebianRuntime(rttest::Other());
    if (!lvrtest::Exists(other + "/bin/java")) GTEST_SKIP() << "no " << other << " here";
    std::string newest = hasTemurin ? kTemurin : own;
    // An empty configuration as a packed application has it, and one that names the VM.
    const std::pair<std::string, std::string> cases[] = {
        {"", Libjvm(newest, RealPath(newest))},
        {"vm=server\n", Chosen(newest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        RunResult r = Start(c.first, OnPath(other));
        ExpectStarted(r, newest, 'i', c.second);
        EXPECT_NE(r.err.find("lvr: passed over " + other + "/bin/../lib/"), std::string::npos) << r.err;
    }
}

TEST_F(InstalledLaunch, MinJrePicksANewerInstalledRuntimePastJavaOnPath) {
    if (!hasTemurin) GTEST_SKIP() << "needs " << kTemurin << " (amd64)";
    RunResult r = Start("minjre=21\n", OnPath(own));
    ExpectStarted(r, kTemurin, 'i', Chosen(kTemurin));
    EXPECT_NE(r.err.find("lvr: passed over " + own + "/bin/../lib/server/libjvm.so: its release file says Java 17"),
              std::string::npos)
        << r.err;
}

// The newer java is Temurin 25 where it is installed for this build, and always a runtime directory
// whose release file says 25 and whose libjvm.so is only an ELF header: passed over by its release
// file, it is never loaded, and were it chosen the start would fail.
TEST_F(InstalledLaunch, MaxJreKeepsTheOlderRuntimeWithANewerJavaFirstOnPath) {
    Touch("newer/release", "JAVA_VERSION=\"25\"\nOS_ARCH=\"" + ReleaseArch() + "\"\n");
    Touch("newer/bin/java", "#!/bin/sh\nexit 1\n", 0755);
    Touch("newer/lib/server/libjvm.so", rttest::OwnElfHeader());
    std::vector<std::string> newer = {Root() + "/newer"};
    if (hasTemurin) newer.push_back(kTemurin);
    for (const std::string& home : newer) {
        SCOPED_TRACE(home);
        RunResult r = Start("maxjre=17\nvm=server\n", OnPath(home));
        ExpectStarted(r, own, 'i', Chosen(own));
        EXPECT_NE(
            r.err.find("lvr: passed over " + home + "/bin/../lib/server/libjvm.so: its release file says Java 25"),
            std::string::npos)
            << r.err;
    }
}

// Nothing in the bounds: the first runtime found starts, and the check after start says why it does
// not do, with the message and status there have always been.
TEST_F(InstalledLaunch, NothingWithinTheBoundsKeepsTheVersionMessage) {
    struct Case {
        std::string config;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"minjre=99\n", 6, "Java virtual machine version 17.0.21.1 is too low, require 99 or higher."},
        {"minjre=1.4\nmaxjre=1.7\n", 12, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        RunResult r = Start(c.config, OnPath(own));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("\n" + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("lvr: runtime chosen (source s): " + own + "/bin/../lib/"), std::string::npos) << r.err;
        // With no java on PATH, the newest installed one is the one found.
        RunResult alone = Start("jre_order=i\n" + c.config);
        EXPECT_EQ(alone.status, c.status) << alone.err;
        EXPECT_NE(alone.err.find("lvr: runtime chosen (source i): "), std::string::npos) << alone.err;
    }
}

// A release file that lies chooses the runtime, and the check after start still refuses it.
TEST_F(InstalledLaunch, ReleaseThatLiesIsCaughtAfterStart) {
    // The name each architecture's runtimes give it in OS_ARCH.
    const std::string a = rttest::OwnArch();
    const std::string arch = a == "i386" ? "x86" : a == "amd64" ? "x86_64" : a;
    Touch("home/.jdks/liar/release", "JAVA_VERSION=\"99\"\nOS_ARCH=\"" + arch + "\"\n");
    Link(own + "/lib", "home/.jdks/liar/lib");
    RunResult r = Start("minjre=99\nvm=server\n");
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_NE(r.err.find("lvr: runtime chosen (source i): " + lvrtest::RealPath(Home() + "/.jdks/liar") +
                         "/lib/server/libjvm.so\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\nJava virtual machine version 17.0.21.1 is too low, require 99 or higher.\n"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Runtimes, Launch, ::testing::ValuesIn(Runtimes()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "temurin-25-jdk-amd64" becomes "temurin_25_jdk_amd64". They must
                             // also be unique, so two runtimes may not share a last path
                             // component.
                             std::string name = info.param.substr(info.param.rfind('/') + 1);
                             for (char& c : name)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return name;
                         });

}  // namespace
