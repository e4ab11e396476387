// The bridge against real runtimes. Each scenario runs in a jvm_driver process of its own, because a
// process can create a virtual machine only once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver.h"
#include "jvm/jvm_bridge.h"

namespace {

using jvmtest::CodePoints;
using jvmtest::Lines;
using jvmtest::RunDriver;

struct Runtime {
    std::string name;
    std::string home;
    std::string variant;
    bool optional;  // may be absent on a CI machine
    std::string Libjvm() const { return home + "/lib/" + variant + "/libjvm.so"; }
};

void PrintTo(const Runtime& runtime, std::ostream* os) { *os << runtime.Libjvm(); }

std::vector<Runtime> Runtimes() {
    std::vector<Runtime> all = {{"server", lvrtest::TestJre(), "server", false}};
    if (sizeof(void*) == 4)
        all.push_back({"client", lvrtest::TestJre(), "client", false});
    else
        all.push_back({"temurin25", "/usr/lib/jvm/temurin-25-jdk-amd64", "server", true});
    return all;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Index of line in lines, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : (int)(it - lines.begin());
}

class JvmRuntime : public testing::TestWithParam<Runtime> {
protected:
    void SetUp() override {
        if (!lvrtest::Exists(GetParam().Libjvm())) {
            if (GetParam().optional) GTEST_SKIP() << GetParam().Libjvm() << " is not installed here";
            FAIL() << GetParam().Libjvm() << " missing";
        }
    }

    // The feature release of the runtime: 17, 25, ...
    int Feature() const {
        std::string release = lvrtest::ReadFile(GetParam().home + "/release");
        size_t at = release.find("JAVA_VERSION=\"");
        return at == std::string::npos ? 0 : atoi(release.c_str() + at + 14);
    }

    // The same class with the runtime's own `java` and the same options, for comparison.
    lvrtest::RunResult RunJava(const std::vector<std::string>& options, const std::string& classPath,
                               const std::string& mainClass, const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {GetParam().home + "/bin/java", "-" + GetParam().variant};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-cp", classPath, mainClass});
        argv.insert(argv.end(), args.begin(), args.end());
        lvrtest::RunOptions o;
        o.unsetEnv = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH"};
        return lvrtest::Run(argv, o);
    }

    // The class path of every run: the jar of the Java test classes.
    lvrtest::RunResult Run(std::vector<std::string> items, const lvrtest::RunOptions& options = lvrtest::RunOptions()) {
        items.insert(items.begin(), "-o-Djava.class.path=" + lvrtest::TestJar());
        return RunDriver("run", GetParam().Libjvm(), items, options);
    }
};

TEST_P(JvmRuntime, CreatesWithOrWithoutOptionsAndStaysMappedAfterTeardown) {
    struct Case {
        const char* name;
        std::vector<std::string> items;
        int options;
    } cases[] = {
        {"no options", {}, 0},
        {"options", {"-o-Xmx64m", "-o-Dprobe.x=1"}, 2},
        {"unrecognised options are ignored", {"-o-Xlvr-no-such-option", "-olvr-no-dash"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvrtest::RunResult r = RunDriver("create", GetParam().Libjvm(), c.items);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out),
                  (std::vector<std::string>{"options before=" + std::to_string(c.options), "create=0",
                                            "options after=0", "vm=yes", "mapped before teardown=yes", "library=no",
                                            "mapped after teardown=yes", "teardown twice done"}));
        EXPECT_EQ(r.err, "");
    }
}

TEST_P(JvmRuntime, RefusedVmGives4AndConsumesTheOptions) {
    // Options the runtime rejects with an error result. (Some, like "-Xmx1k", make it end the whole
    // process with status 1 from inside the creation function instead; nothing to test there.)
    const char* refused[] = {"-XX:MaxHeapFreeRatio=1000", "-XX:ThreadStackSize=abc", "-Xlog:lvrnosuchtag"};
    for (const char* option : refused) {
        SCOPED_TRACE(option);
        lvrtest::RunResult r = RunDriver("create", GetParam().Libjvm(), {"-o-Dprobe.x=1", std::string("-o") + option});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = Lines(r.out);
        EXPECT_TRUE(Has(out, "create=4")) << r.out << r.err;
        EXPECT_TRUE(Has(out, "options after=0")) << r.out;
        EXPECT_TRUE(Has(out, "vm=no")) << r.out;
        EXPECT_TRUE(Has(out, "teardown twice done")) << r.out;
        EXPECT_NE(r.err, "");  // the runtime says why
    }
}

TEST_P(JvmRuntime, OptionsAndPropertiesKeepEveryCharacter) {
    struct Property {
        std::string text, name, value;
    } properties[] = {
        {"probe.a=b=c", "probe.a", "b=c"},
        {"probe.noequals", "probe.noequals", ""},
        {"probe.empty=", "probe.empty", ""},
        {"probe.k\xc3\xa4y=v\xc3\xa4lue \xe6\x97\xa5\xe6\x9c\xac", "probe.k\xc3\xa4y",
         "v\xc3\xa4lue \xe6\x97\xa5\xe6\x9c\xac"},
        {"probe.emoji\xf0\x9f\x98\x80=\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e", "probe.emoji\xf0\x9f\x98\x80",
         "\xf0\x9f\x98\x80 \xf0\x9d\x84\x9e"},
        // Refused by System.setProperty; the exception it leaves must not reach the next call.
        {"=no name", "", ""},
        {"probe.after=set after the refused one", "probe.after", "set after the refused one"},
    };
    std::vector<std::string> items = {"-o-Dprobe.option=from an option", "-o-Xcheck:jni", "-mJvmProbe", "-aprops"};
    for (const Property& p : properties) items.push_back("-p" + p.text);
    std::set<std::string> want = {"prop[" + CodePoints("probe.option") + "]=" + CodePoints("from an option")};
    for (const Property& p : properties)
        if (!p.name.empty()) want.insert("prop[" + CodePoints(p.name) + "]=" + CodePoints(p.value));

    // Properties are UTF-8 whatever the locale, so even the C locale must not lose a character.
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        lvrtest::RunOptions options;
        options.setEnv["LC_ALL"] = locale;
        lvrtest::RunResult r = Run(items, options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = Lines(r.out);
        std::set<std::string> got;
        for (const std::string& line : out)
            if (line.rfind("prop[", 0) == 0) got.insert(line);
        EXPECT_EQ(got, want);
        EXPECT_TRUE(Has(out, "runmain=0"));
        EXPECT_TRUE(Has(out, "teardown done"));
        // -Xcheck:jni reports any call made with an exception pending, or without a check after one
        // that can throw (on standard output).
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    }
}

TEST_P(JvmRuntime, JavaVersionIsReadBack) {
    std::string release = lvrtest::ReadFile(GetParam().home + "/release");
    size_t at = release.find("JAVA_VERSION=\"");
    ASSERT_NE(at, std::string::npos);
    at += 14;
    std::string want = release.substr(at, release.find('"', at) - at);

    lvrtest::RunResult r = RunDriver("version", GetParam().Libjvm(), {});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = Lines(r.out);
    EXPECT_TRUE(Has(out, "known=1")) << r.out;
    EXPECT_TRUE(Has(out, "version=" + want)) << r.out;
}

TEST_P(JvmRuntime, ArgumentsKeepEveryCharacterUnderAUtf8Locale) {
    lvrtest::RunOptions options;
    options.setEnv["LC_ALL"] = "C.UTF-8";
    lvrtest::RunResult r =
        Run({"-mJvmProbe", "-cfirst \"two words\"", "-c   ", "-c", "-c\xc3\xa9\\\"x \xf0\x9f\x98\x80", "-a\xc3\xa4",
             "-a\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "-a\xf0\x9f\x98\x80 emoji", "-a", "-a\xf0\x9d\x84\x9e",
             "-xextra \xf0\x9f\x8e\x89"},
            options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want = {"first",
                                     "two words",
                                     "\xc3\xa9\"x",
                                     "\xf0\x9f\x98\x80",
                                     "\xc3\xa4",
                                     "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                     "\xf0\x9f\x98\x80 emoji",
                                     "",
                                     "\xf0\x9d\x84\x9e",
                                     "extra \xf0\x9f\x8e\x89"};
    std::vector<std::string> wantLines = {"options before=1", "create=0", "options after=0", "vm=yes",
                                          "argc=" + std::to_string(want.size())};
    for (size_t i = 0; i < want.size(); ++i)
        wantLines.push_back("arg[" + std::to_string(i) + "]=" + CodePoints(want[i]));
    wantLines.insert(wantLines.end(), {"main done", "runmain=0", "teardown done"});
    EXPECT_EQ(Lines(r.out), wantLines);
    EXPECT_EQ(r.err, "");
}

TEST_P(JvmRuntime, MainClassWithDotsOrSlashes) {
    for (const char* name : {"jvm.probe.JvmNestedMain", "jvm/probe/JvmNestedMain"}) {
        SCOPED_TRACE(name);
        lvrtest::RunResult r = Run({std::string("-m") + name});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = Lines(r.out);
        int ran = IndexOf(out, "nested main argc=0");
        EXPECT_GE(ran, 0) << r.out;
        EXPECT_GT(IndexOf(out, "runmain=0"), ran);
        EXPECT_EQ(r.err, "");
    }
}

// Every main-method form: run where this runtime's `java` runs it, 8 where it refuses. Only a static
// main(String[]) that is not public runs where `java` refuses it, as it always has with lvr.
TEST_P(JvmRuntime, MainMethodFormsAreTakenAsTheRuntimesOwnLauncherTakesThem) {
    struct Outcome {
        const char* ran;  // what main printed; null: refused with 8
        bool lenient;     // runs although `java` refuses
    };
    struct Case {
        const char* mainClass;
        Outcome jdk17, jdk25;
    } cases[] = {
        {"JvmProbe", {"argc=1", false}, {"argc=1", false}},
        {"FormBoth", {"ran static main(String[]) argc=1", true}, {"ran static main(String[]) argc=1", false}},
        {"FormPrivateStatic", {"ran private static main(String[])", true}, {"ran private static main(String[])", true}},
        {"FormStaticNoArgs", {nullptr, false}, {"ran static main()", false}},
        {"JvmNoMain", {nullptr, false}, {"ran JvmNoMain.main(String[])", false}},
        {"FormInstanceArgs", {nullptr, false}, {"ran instance main(String[]) argc=1", false}},
        {"FormInstanceNoArgs", {nullptr, false}, {"ran instance main()", false}},
        {"FormInherited", {nullptr, false}, {"ran instance main()", false}},
        {"FormFromInterface", {nullptr, false}, {"ran default main()", false}},
        {"FormAbstract", {nullptr, false}, {nullptr, false}},
        {"FormOuter$Inner", {nullptr, false}, {nullptr, false}},
        {"FormPrivateConstructor", {nullptr, false}, {nullptr, false}},
        {"FormNoDefaultConstructor", {nullptr, false}, {nullptr, false}},
        {"FormPrivateMain", {nullptr, false}, {nullptr, false}},
        {"FormNonVoid", {nullptr, false}, {nullptr, false}},
    };
    // JDK 17 knows no preview of these forms; the option changes nothing there.
    std::vector<std::vector<std::string>> optionSets = {{}};
    if (Feature() < 25) optionSets.push_back({"--enable-preview"});
    for (const auto& options : optionSets) {
        for (const Case& c : cases) {
            // With the option, only the forms that a later runtime takes.
            if (!options.empty() && (c.jdk17.ran || !c.jdk25.ran)) continue;
            SCOPED_TRACE(std::string(c.mainClass) + (options.empty() ? "" : " " + options[0]));
            const Outcome& want = Feature() >= 25 ? c.jdk25 : c.jdk17;
            // The runtime's checks of every JNI call print "WARNING" lines on standard output.
            std::vector<std::string> items = {std::string("-m") + c.mainClass, "-aone", "-o-Xcheck:jni"};
            for (const std::string& o : options) items.push_back("-o" + o);
            lvrtest::RunResult r = Run(items);
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<std::string> out = Lines(r.out);
            lvrtest::RunResult java = RunJava(options, lvrtest::TestJar(), c.mainClass, {"one"});
            if (want.ran) {
                EXPECT_TRUE(Has(out, want.ran)) << r.out;
                EXPECT_TRUE(Has(out, "runmain=0")) << r.out << r.err;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_TRUE(Has(out, "runmain=8")) << r.out << r.err;
                EXPECT_EQ(out.size(), 6u) << r.out;  // nothing ran
            }
            if (want.ran && !want.lenient) {
                EXPECT_EQ(java.status, 0) << java.err;
                EXPECT_TRUE(Has(Lines(java.out), want.ran)) << java.out;
            } else {
                EXPECT_EQ(java.status, 1);
                EXPECT_EQ(java.err.rfind("Error: ", 0), 0u) << java.err;
            }
            EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        }
    }
}

// A class that is not there, or cannot be loaded for want of a class, gives 7; one that is there but
// fails to load otherwise or to initialise is an exception like any escaping main: printed, status 1.
TEST_P(JvmRuntime, MissingClassesGive7AndBrokenOnesFailAsJavaFails) {
    lvrtest::TempDir dirs;
    // LinkSub without its superclass; a class file of a version no runtime knows.
    lvrtest::MakeDirs(dirs / "nosuper");
    lvrtest::WriteFile(dirs / "nosuper/LinkSub.class", lvrtest::ReadFile(LVR_TEST_CLASSES "/LinkSub.class"));
    std::string future = lvrtest::ReadFile(LVR_TEST_CLASSES "/LinkSuper.class");
    ASSERT_GT(future.size(), 8u);
    future[6] = 0;
    future[7] = (char)0xFF;
    lvrtest::MakeDirs(dirs / "future");
    lvrtest::WriteFile(dirs / "future/LinkSuper.class", future);

    struct Case {
        const char* mainClass;
        std::string classPath;
        int want;
        std::vector<std::string> errorParts;
        const char* javaSays;  // in java's standard error
    } cases[] = {
        {"jvm.probe.NoSuchClass",
         lvrtest::TestJar(),
         7,
         {"java.lang.ClassNotFoundException: jvm.probe.NoSuchClass"},
         "Could not find or load main class jvm.probe.NoSuchClass"},
        {"jvm/probe/NoSuchClass",
         lvrtest::TestJar(),
         7,
         {"java.lang.ClassNotFoundException: jvm.probe.NoSuchClass"},
         "Could not find or load main class jvm.probe.NoSuchClass"},
        {"", lvrtest::TestJar(), 7, {"java.lang.ClassNotFoundException"}, "Could not find or load main class"},
        {"LinkSub",
         dirs / "nosuper",
         7,
         {"java.lang.NoClassDefFoundError: LinkSuper"},
         "Caused by: java.lang.NoClassDefFoundError: LinkSuper"},
        {"LinkSuper",
         dirs / "future",
         RUN_MAIN_EXCEPTION,
         {"java.lang.UnsupportedClassVersionError", "LinkSuper"},
         "java.lang.UnsupportedClassVersionError"},
        {"InitThrows",
         lvrtest::TestJar(),
         RUN_MAIN_EXCEPTION,
         {"Exception in thread \"main\" java.lang.ExceptionInInitializerError",
          "Caused by: java.lang.IllegalStateException: static initialiser fails"},
         "Caused by: java.lang.IllegalStateException: static initialiser fails"},
        {"InitThrowsError",
         lvrtest::TestJar(),
         RUN_MAIN_EXCEPTION,
         {"Exception in thread \"main\" java.lang.NoClassDefFoundError: thrown by the initialiser"},
         "java.lang.NoClassDefFoundError: thrown by the initialiser"},
        // The class is initialised before main is looked for; `java` 17 looks first and refuses.
        {"InitThrowsInstance",
         lvrtest::TestJar(),
         RUN_MAIN_EXCEPTION,
         {"java.lang.ExceptionInInitializerError"},
         Feature() >= 25 ? "java.lang.ExceptionInInitializerError" : "Main method not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainClass);
        lvrtest::RunResult r =
            Run({"-o-Djava.class.path=" + c.classPath, "-o-Xcheck:jni", std::string("-m") + c.mainClass});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = Lines(r.out);
        EXPECT_TRUE(Has(out, "runmain=" + std::to_string(c.want))) << r.out << r.err;
        EXPECT_TRUE(Has(out, "teardown done")) << r.out;
        EXPECT_EQ(r.out.find("ran"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        for (const std::string& part : c.errorParts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;

        if (*c.mainClass == '\0') continue;  // not a command line that `java` can take
        lvrtest::RunResult java = RunJava({}, c.classPath, c.mainClass);
        EXPECT_EQ(java.status, 1);
        EXPECT_NE(java.err.find(c.javaSays), std::string::npos) << java.err;
    }
}

TEST_P(JvmRuntime, AFailingConstructorOfTheMainClassIsAnExceptionOfMain) {
    lvrtest::RunResult r = Run({"-mFormConstructorThrows"});
    ASSERT_EQ(r.status, 0) << r.err;
    if (Feature() < 25) {
        EXPECT_TRUE(Has(Lines(r.out), "runmain=8")) << r.out;
        return;
    }
    EXPECT_TRUE(Has(Lines(r.out), "runmain=" + std::to_string(RUN_MAIN_EXCEPTION))) << r.out;
    EXPECT_EQ(r.err.rfind("Exception in thread \"main\" java.lang.IllegalStateException: constructor fails\n", 0), 0u)
        << r.err;
    EXPECT_NE(RunJava({}, lvrtest::TestJar(), "FormConstructorThrows")
                  .err.find("Exception in thread \"main\" java.lang.IllegalStateException: constructor fails\n"),
              std::string::npos);
}

TEST_P(JvmRuntime, ExceptionEscapingMainIsPrintedAndReported) {
    lvrtest::RunResult r = Run({"-mJvmProbe", "-athrow"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = Lines(r.out);
    EXPECT_TRUE(Has(out, "runmain=" + std::to_string(RUN_MAIN_EXCEPTION))) << r.out;
    EXPECT_TRUE(Has(out, "teardown done")) << r.out;
    EXPECT_FALSE(Has(out, "main done"));
    std::vector<std::string> err = Lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "Exception in thread \"main\" java.lang.IllegalStateException: probe failure");
    EXPECT_NE(r.err.find("at JvmProbe.main"), std::string::npos) << r.err;
}

// Main on the process's first thread, as the launcher runs it when it cannot start a thread for it:
// what escaped main stays pending after RunMain and reaches the thread's uncaught-exception handler
// (the application's, or the runtime's, which prints it) when Teardown leaves the VM, as under `java`.
TEST_P(JvmRuntime, AnExceptionEscapingMainReachesItsHandlerWhenTheThreadLeavesTheVm) {
    const std::string returned = "runmain=" + std::to_string(RUN_MAIN_EXCEPTION);
    for (const char* action : {"none", "default", "thread", "exit", "handler-throws", "stderr-replaced", "worker"}) {
        SCOPED_TRACE(action);
        lvrtest::RunResult r = Run({"-mUncaughtProbe", std::string("-a") + action, "-o-Xcheck:jni"});
        lvrtest::RunResult java = RunJava({"-Xcheck:jni"}, lvrtest::TestJar(), "UncaughtProbe", {action});
        std::vector<std::string> out = Lines(r.out);
        // The driver's four lines about the creation, then main's, then RunMain's result, then the
        // handler's.
        ASSERT_GE(out.size(), 6u) << r.out << r.err;
        EXPECT_EQ(out[4], "main throws");
        EXPECT_EQ(out[5], returned);
        std::vector<std::string> application(out.begin() + 4, out.end());
        application.erase(application.begin() + 1);
        bool exited = java.status == 3;
        if (!exited) {
            EXPECT_EQ(application.back(), "teardown done");
            application.pop_back();
        }
        EXPECT_EQ(application, Lines(java.out)) << r.out;
        EXPECT_EQ(r.status, exited ? 3 : 0) << r.err;
        EXPECT_EQ(r.err, java.err);
        EXPECT_EQ(java.status, exited ? 3 : 1);
    }
}

TEST_P(JvmRuntime, SystemExitEndsTheProcessWithItsStatus) {
    for (int status : {0, 3, 42}) {
        SCOPED_TRACE(status);
        lvrtest::RunResult r = Run({"-mJvmProbe", "-aexit", "-a" + std::to_string(status)});
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.out.find("runmain="), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_P(JvmRuntime, TeardownWaitsForANonDaemonThreadThatOutlivesMain) {
    lvrtest::RunOptions options;
    options.timeoutSeconds = 60;  // a Teardown that destroys before detaching waits forever
    lvrtest::RunResult r = Run({"-mJvmProbe", "-athread"}, options);
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = Lines(r.out);
    // The thread waits for the main thread to leave the VM, so "thread done" can only come from the
    // wait inside Teardown.
    int returned = IndexOf(out, "runmain=0");
    int finished = IndexOf(out, "thread done");
    int tornDown = IndexOf(out, "teardown done");
    EXPECT_GE(returned, 0) << r.out;
    EXPECT_GT(finished, returned) << r.out;
    EXPECT_GT(tornDown, finished) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_P(JvmRuntime, TraceNamesTheRuntimeAndEveryOption) {
    lvrtest::RunOptions traced;
    traced.setEnv["LVR_TRACE"] = "1";
    lvrtest::RunResult r = RunDriver("create", GetParam().Libjvm(), {"-o-Xmx64m", "-o-Dprobe.x=a b"}, traced);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"lvr: loading runtime " + GetParam().Libjvm(),
                                                      "lvr: option -Xmx64m", "lvr: option -Dprobe.x=a b"}));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, JvmRuntime, testing::ValuesIn(Runtimes()),
                         [](const testing::TestParamInfo<Runtime>& info) { return info.param.name; });

}  // namespace
