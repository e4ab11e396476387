// Loader failures need no Java runtime: files that are no library, or a library that is no runtime.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "jvm/jvm_bridge.h"

namespace {

using jvmtest::Lines;
using jvmtest::RunDriver;

TEST(JvmBridge, CollectsOptionsAndDoesNothingBeforeAVmExists) {
    CJvmBridge bridge;
    EXPECT_EQ(bridge.OptionCount(), 0);
    std::vector<std::string> options;
    for (int i = 0; i < 40; ++i) options.push_back("-Dp" + std::to_string(i) + "=" + std::string(i, 'x'));
    options.push_back("");
    for (const std::string& o : options) bridge.AddOption(o.c_str());
    ASSERT_EQ(bridge.OptionCount(), (int)options.size());
    for (size_t i = 0; i < options.size(); ++i) EXPECT_EQ(bridge.Option((int)i), options[i]);

    MyCString version("unchanged");
    EXPECT_FALSE(bridge.GetJavaVersion(version));
    EXPECT_TRUE(version.Equals("unchanged"));
    EXPECT_FALSE(CJvmBridge::CheckException(nullptr, true));
    bridge.Teardown();
    bridge.Teardown();
    EXPECT_EQ(bridge.vm, nullptr);
    EXPECT_EQ(bridge.library, nullptr);
    EXPECT_EQ(bridge.OptionCount(), (int)options.size());
}

// The loader's own text for path, as this process (of the same word size as the driver) gets it.
std::string LoaderError(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle) {
        dlclose(handle);
        return "";
    }
    return dlerror();
}

TEST(JvmLoader, UnloadableFileGives2WithTheLoadersTextOnItsOwnLine) {
    lvrtest::TempDir t;
    lvrtest::WriteFile(t / "text.so", "this is no shared library\n");
    lvrtest::WriteFile(t / "empty.so", "");
    lvrtest::MakeDirs(t / "dir.so");
    struct Case {
        std::string name, path;
    } cases[] = {
        {"text file", t / "text.so"},
        {"empty file", t / "empty.so"},
        {"directory", t / "dir.so"},
        {"missing file", t / "missing.so"},
        // A runtime of the other word size is the one real-world case of this.
        {"other word size", sizeof(void*) == 4 ? "/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"
                                               : "/usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "other word size" && !lvrtest::Exists(c.path)) continue;
        std::string error = LoaderError(c.path);
        ASSERT_FALSE(error.empty());

        lvrtest::RunResult r = RunDriver("create", c.path, {"-o-Xmx64m", "-o-Dx=y"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, error + "\n");
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"options before=2", "create=2", "options after=2", "vm=no",
                                                          "mapped before teardown=no", "library=no",
                                                          "mapped after teardown=no", "teardown twice done"}));

        lvrtest::RunOptions traced;
        traced.setEnv["LVR_TRACE"] = "1";
        r = RunDriver("create", c.path, {"-o-Xmx64m"}, traced);
        EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"lvr: loading runtime " + c.path, error,
                                                          "lvr: cannot load the runtime: " + error}));
    }
}

TEST(JvmLoader, LibraryWithoutCreateFunctionGives2SilentlyAndStaysUntilTeardown) {
    lvrtest::RunResult r = RunDriver("create", JVM_NOT_A_RUNTIME, {"-o-Xmx64m", "-o-Dx=y", "-o-Dz"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"options before=3", "create=2", "options after=3", "vm=no",
                                                      "mapped before teardown=yes", "library=no",
                                                      "mapped after teardown=no", "teardown twice done"}));

    lvrtest::RunOptions traced;
    traced.setEnv["LVR_TRACE"] = "1";
    r = RunDriver("create", JVM_NOT_A_RUNTIME, {}, traced);
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"lvr: loading runtime " JVM_NOT_A_RUNTIME,
                                                      "lvr: no JNI_CreateJavaVM in " JVM_NOT_A_RUNTIME}));
}

// The creation function's view of the call, and the state a refusal leaves behind.
TEST(JvmLoader, RefusedCreationGives4AndKeepsTheLibraryMapped) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"no options", {}},
        {"options", {"-Xmx64m", "-Dname=va lue", "", "-Dx=\xc3\xa4\xf0\x9f\x98\x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> items;
        for (const std::string& o : c.options) items.push_back("-o" + o);
        lvrtest::RunResult r = RunDriver("create", JVM_REFUSING_RUNTIME, items);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string count = std::to_string(c.options.size());
        // A valid array even for zero options; every option as given, in order, without extra info.
        std::vector<std::string> want = {"options before=" + count,
                                         "refusing version=10002 options=" + count + " array=yes ignoreUnrecognized=1"};
        for (size_t i = 0; i < c.options.size(); ++i)
            want.push_back("refusing option[" + std::to_string(i) + "]=" + c.options[i] + " extraInfo=null");
        // The runtime's junk in vm does not survive: Teardown must not call through it.
        want.insert(want.end(), {"create=4", "options after=0", "vm=no", "mapped before teardown=yes", "library=no",
                                 "mapped after teardown=yes", "teardown twice done"});
        EXPECT_EQ(Lines(r.out), want);
    }
}

}  // namespace
