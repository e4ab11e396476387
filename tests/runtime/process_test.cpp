// What only a process of its own shows: the troubleshooting trace, and a directory mounted inside
// itself (in a private mount namespace).
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using lvrtest::RunOptions;
using lvrtest::RunResult;

class Process : public rttest::RuntimeFixture {
protected:
    RunResult Probe(const std::vector<std::string>& args, const std::string& config, RunOptions options) {
        std::string cfg = root / "probe.cfg";
        lvrtest::WriteFile(cfg, config);
        std::vector<std::string> argv = {RUNTIME_PROBE};
        for (const std::string& a : args) argv.push_back(a == "CFG" ? cfg : a);
        options.setEnv["LVR_TRACE"] = "1";
        if (!options.setEnv.count("PATH")) options.setEnv["PATH"] = ToolsDir();
        if (!options.setEnv.count("LVRTEST_PLACES")) options.setEnv["LVRTEST_PLACES"] = SystemPlace();
        if (!options.setEnv.count("HOME")) options.setEnv["HOME"] = Home();
        for (const char* v : {"JRE_HOME", "JAVA_HOME", "CLASSPATH", "CLASS_PATH"})
            if (!options.setEnv.count(v)) options.unsetEnv.push_back(v);
        if (options.cwd.empty()) options.cwd = Work();
        RunResult r = lvrtest::Run(argv, options);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    static void ExpectLines(const std::string& text, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const std::string& line : lines) {
            size_t found = text.find("lvr: " + line + "\n", at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\nin:\n" << text;
            if (found != std::string::npos) at = found;
        }
    }
};

TEST_F(Process, TraceOfAFruitlessSearch) {
    RunOptions o;
    o.setEnv["JRE_HOME"] = "";
    o.setEnv["JAVA_HOME"] = root / "work";
    RunResult r = Probe({"find", "CFG"}, "", o);
    EXPECT_EQ(r.out, "runtime=\n");
    // Found in neither place, the default is taken beside the executable.
    std::string appDir = std::string(RUNTIME_PROBE).substr(0, std::string(RUNTIME_PROBE).rfind('/') + 1);
    ExpectLines(r.err, {
                           "runtime search order: cbsie (default)",
                           "jvmdll is not set",
                           "jre " + appDir + "./jre/: not readable",
                           "which java printed nothing",
                           "installed runtimes in " + SystemPlace() + ": 0 entries",
                           "installed runtimes in " + Home() + "/.jdks/: none (No such file or directory)",
                           "installed runtimes: none fits",
                           "JRE_HOME is empty",
                           "JAVA_HOME " + (root / "work") + ": no libjvm.so found",
                           "no runtime found",
                       });
}

TEST_F(Process, TraceOfPassedOverAndChosenCandidates) {
    std::string foreign = Touch("foreign/libjvm.so", rttest::ForeignElfHeader());
    Touch("jdk/libjvm.so", rttest::ForeignElfHeader());
    std::string chosen = Touch("jdk/lib/server/libjvm.so", rttest::OwnElfHeader());
    RunOptions o;
    o.setEnv["JAVA_HOME"] = root / "jdk";
    RunResult r = Probe({"find", "CFG"}, "jre_order=Ciqe\njvmdll=" + foreign + "\n", o);
    EXPECT_EQ(r.out, "runtime=" + chosen + "\n");
    ExpectLines(r.err, {
                           "runtime search order: ciqe",
                           "jvmdll " + foreign + ": libjvm.so is for another architecture",
                           "installed runtimes: none fits",
                           "jre_order letter 'q' names no source",
                           "JRE_HOME is not set",
                           "passed over " + (root / "jdk/libjvm.so") + ": libjvm.so is for another architecture",
                           "runtime chosen (source e): " + chosen,
                       });
}

// Debian's runtimes of every architecture install side by side, and the java of another one may come
// first on PATH; each is passed over, and the search goes on to JAVA_HOME.
TEST_F(Process, JavaOfEveryOtherArchitectureOnPathIsPassedOver) {
    for (const rttest::CArch& a : rttest::Arches()) {
        if (a.dir == rttest::OwnArch()) continue;
        SCOPED_TRACE(a.debian);
        std::string other = rttest::DebianRuntime(a);
        if (!lvrtest::Exists(other + "/bin/java")) {
            ADD_FAILURE() << "no " << other << " here (scripts/install-deps.sh installs it)";
            continue;
        }
        RunOptions o;
        o.setEnv["PATH"] = other + "/bin:" + ToolsDir();
        o.setEnv["JAVA_HOME"] = lvrtest::TestJre();
        RunResult r = Probe({"find", "CFG"}, "", o);
        std::string chosen = r.out.substr(0, r.out.size() - 1).substr(r.out.find('=') + 1);
        EXPECT_EQ(chosen.rfind(lvrtest::TestJre() + "/lib/", 0), 0u) << r.out;
        ExpectLines(r.err,
                    {"passed over " + other + "/bin/../lib/server/libjvm.so: libjvm.so is for another architecture",
                     "runtime chosen (source e): " + chosen});
    }
}

TEST_F(Process, TraceOfWhichWithoutJavaOrWithoutWhich) {
    for (const std::string& path : {ToolsDir(), root / "work"}) {
        SCOPED_TRACE(path);
        RunOptions o;
        o.setEnv["PATH"] = path;
        RunResult r = Probe({"which"}, "", o);
        EXPECT_EQ(r.out, "runtime=\n");
        ExpectLines(r.err, {"which java printed nothing"});
        EXPECT_EQ(r.err.find("lvr: java "), std::string::npos) << "no directory may be probed";
        EXPECT_EQ(r.err.find("not found"), std::string::npos) << "the shell's complaint stays out of stderr";
    }
}

TEST_F(Process, TraceOfTheClassPath) {
    Touch("app/lib/a.jar");
    RunResult r = Probe({"classpath", "CFG"}, "classpath=/x.jar\nlibs=" + (root / "app/lib"), RunOptions());
    ASSERT_EQ(r.out.rfind("classpath=", 0), 0u) << r.out;
    std::string cp = r.out.substr(10, r.out.size() - 11);
    EXPECT_EQ(cp, std::string(RUNTIME_PROBE) + ":/x.jar:" + (root / "app/lib/a.jar"));
    ExpectLines(r.err, {"class path: " + cp});
}

TEST_F(Process, NoTraceWithoutLvrTrace) {
    RunOptions o;
    o.setEnv["LVR_TRACE"] = "";
    o.setEnv["PATH"] = ToolsDir();
    o.setEnv["LVRTEST_PLACES"] = SystemPlace();
    o.setEnv["HOME"] = Home();
    o.cwd = Work();
    RunResult r = lvrtest::Run({RUNTIME_PROBE, "find", "-"}, o);
    EXPECT_EQ(r.out, "runtime=\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Process, DirectoryMountedInsideItselfIsWalkedOnce) {
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare here";
    std::string cyc = root / "cyc";
    Touch("cyc/a.jar");
    Touch("cyc/sub2/b.jar");
    Dir("cyc/loop");
    Dir("cyc/sub2/inner");
    // cyc/loop and cyc/sub2/inner both show cyc again, one and two levels down.
    std::string script =
        "mount --bind \"$0\" \"$0/loop\" && mount --bind \"$0\" \"$0/sub2/inner\" && exec \"$@\" scan \"$0\"";
    RunOptions o;
    o.setEnv["LVR_TRACE"] = "1";
    o.setEnv["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
    std::vector<std::string> argv = {"/usr/bin/unshare", "-r", "-m", "/bin/sh", "-c", script, cyc};
    for (const std::string& word : lvrtest::Runnable({RUNTIME_PROBE})) argv.push_back(word);
    RunResult r = lvrtest::Run(argv, o);
    if (r.status != 0 && r.out.empty()) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    std::string a = ":" + cyc + "/a.jar", b = ":" + cyc + "/sub2/b.jar";
    EXPECT_TRUE(r.out == "scan=" + a + b + "\n" || r.out == "scan=" + b + a + "\n") << r.out;
    EXPECT_NE(r.err.find("lvr: libs: not descending into " + cyc + "/loop/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("lvr: libs: not descending into " + cyc + "/sub2/inner/"), std::string::npos) << r.err;
}

}  // namespace
