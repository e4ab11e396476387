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

// Each test runs once per path from Runtimes. Start builds and runs an executable, and
// ExpectStarted checks both what the Java class printed and what the launcher traced.
class Launch : public rttest::RuntimeFixture, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        runtime = GetParam();
        if (!lvrtest::Exists(runtime + "/lib")) GTEST_SKIP() << runtime << " is not installed here";
    }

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

    std::string runtime;
};

TEST_P(Launch, FromJavaHome) {
    RunOptions o;
    // An empty JRE_HOME must not stop the search from reaching JAVA_HOME.
    o.setEnv["JRE_HOME"] = "";
    o.setEnv["JAVA_HOME"] = runtime;
    ExpectStarted(Start("", o), runtime, 'e', Libjvm(runtime, runtime));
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
    RunResult r = Start("", o);
    ExpectStarted(r, runtime, 'e', Libjvm(runtime, runtime));
    // A run that never looked at PATH would also pass ExpectStarted, so this line proves the other
    // runtime was examined and rejected.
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
