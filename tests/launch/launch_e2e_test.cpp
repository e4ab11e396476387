// Whole launches of packed executables on this build's real runtime. One executable serves many
// cases through the external configuration file next to it, rewritten before every run.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::ReadFile;
using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

using lvrtest::Lines;

std::string LastLine(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    return lines.empty() ? "" : lines.back();
}

// LaunchProbe's report: "key=[value]" lines.
std::map<std::string, std::string> Report(const std::string& out) {
    std::map<std::string, std::string> report;
    for (const std::string& line : Lines(out)) {
        size_t eq = line.find("=[");
        if (eq != std::string::npos && line.back() == ']')
            report[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    return report;
}

std::vector<std::string> Indexed(const std::map<std::string, std::string>& report, const std::string& name) {
    std::vector<std::string> items;
    for (int i = 0;; ++i) {
        auto it = report.find(name + "[" + std::to_string(i) + "]");
        if (it == report.end()) return items;
        items.push_back(it->second);
    }
}

// A packed executable "app" in a directory of its own; app.cfg beside it is the external file.
struct PackedApp {
    TempDir dir;
    std::string exe, cfg, home;

    explicit PackedApp(const std::string& embedded) {
        home = RealPath(dir.path());
        exe = home + "/app";
        cfg = home + "/app.cfg";
        lvrtest::Pack(exe, embedded, lvrtest::TestJar());
    }

    RunResult Run(const std::string& external, const std::vector<std::string>& args = {},
                  RunOptions options = RunOptions()) const {
        unlink(cfg.c_str());
        if (!external.empty()) WriteFile(cfg, external);
        // Nothing from the test's own environment may reach the runtime or the launcher.
        return RunApplication(exe, args, options);
    }
};

std::string RuntimeLines() { return "jvmdll=" + lvrtest::TestLibjvm() + "\n"; }

class Launch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        probe = new PackedApp("mainclass=LaunchProbe\n" + RuntimeLines());
        noMain = new PackedApp("mainclass=LaunchNoMain\n" + RuntimeLines());
        noClass = new PackedApp("mainclass=NoSuchLaunchClass\n" + RuntimeLines());
        layered = new PackedApp("mainclass=LaunchProbe\n" + RuntimeLines() +
                                "option=-Dt.order=embedded\n"
                                "option=-Dt.embedded.option=yes\n"
                                "property=t.both=embedded\n"
                                "argv=embedded\n"
                                "minjre=1\n"
                                "message=1=embedded one\n"
                                "export=LT_SOURCE=embedded\n");
    }
    static void TearDownTestSuite() {
        delete probe;
        delete noMain;
        delete noClass;
        delete layered;
    }

    // java.version of this build's runtime, as the launcher reads it.
    static const std::string& JavaVersion() {
        static std::string version;
        if (version.empty()) version = Report(probe->Run("").out)["prop[java.version]"];
        return version;
    }

    static PackedApp* probe;
    static PackedApp* noMain;
    static PackedApp* noClass;
    static PackedApp* layered;
};

PackedApp* Launch::probe;
PackedApp* Launch::noMain;
PackedApp* Launch::noClass;
PackedApp* Launch::layered;

TEST_F(Launch, ExternalValuesComeFirstAndTheMainClassOnlyFromTheExecutable) {
    RunResult r = layered->Run(
        "option=-Dt.order=external\n"
        "property=t.both=external\n"
        "property=t.external=yes\n"
        "argv=external\n"
        "mainclass=LaunchNoMain\n"
        "export=LT_SOURCE=external\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto report = Report(r.out);
    // Lists: the external lines, then the embedded ones; the last of two equal settings wins.
    std::vector<std::string> input = Indexed(report, "input");
    ASSERT_GE(input.size(), 2u);
    EXPECT_EQ(input[0], "-Dt.order=external");
    EXPECT_EQ(input[1], "-Dt.order=embedded");
    EXPECT_EQ(report["prop[t.order]"], "embedded");
    EXPECT_EQ(report["prop[t.embedded.option]"], "yes");
    EXPECT_EQ(report["prop[t.both]"], "embedded");
    EXPECT_EQ(report["prop[t.external]"], "yes");
    EXPECT_EQ(report["env[LT_SOURCE]"], "embedded");
    EXPECT_EQ(Indexed(report, "arg"), (std::vector<std::string>{"external", "embedded"}));
    EXPECT_EQ(r.err, "");

    // Single values: the external one wins.
    struct Case {
        const char* what;
        std::string external;
        int status;
        std::string lastErrLine;
    };
    const Case cases[] = {
        {"message", "jre_order=c\njvmdll=/nonexistent/libjvm.so\nmessage=1=external one\n", 1, "external one"},
        {"embedded message", "jre_order=c\njvmdll=/nonexistent/libjvm.so\n", 1, "embedded one"},
        {"minjre", "minjre=999\nmessage=6=%s below %s\n", 6, JavaVersion() + " below 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult f = layered->Run(c.external);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(f.err, c.lastErrLine + "\n");
        EXPECT_EQ(f.out, "");
    }
}

TEST_F(Launch, ExportsSetTheEnvironmentBeforeOptionsArgumentsAndPropertiesAreRead) {
    RunOptions options;
    options.setEnv["LT_A"] = "before";
    options.setEnv["LT_NOEQ"] = "untouched";
    RunResult r = probe->Run(
        "export=LT_A=plain\n"
        "export=LT_B =blank in the name\n"
        "export=LT_C=  \t blanks after the equals sign stay out  \n"
        "export=LT_NOEQ\n"
        "export==no name\n"
        "export=LT_D=$LT_A\n"
        "export=LT_E=%LT_UNSET_LAUNCH%\n"
        "export=LT_F=\n"
        "option=-Dt.option=$LT_A\n"
        "property=t.property=%LT_A%\n"
        "argv=$LT_A\n",
        {}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    auto report = Report(r.out);
    EXPECT_EQ(report["env[LT_A]"], "plain");
    EXPECT_EQ(report["env[LT_B ]"], "blank in the name");
    EXPECT_EQ(report.count("env[LT_B]"), 0u);
    EXPECT_EQ(report["env[LT_C]"], "blanks after the equals sign stay out  ");
    EXPECT_EQ(report["env[LT_NOEQ]"], "untouched");
    // All export values are expanded before the first is set, so a later one sees the old value.
    EXPECT_EQ(report["env[LT_D]"], "before");
    EXPECT_EQ(report["env[LT_E]"], "%LT_UNSET_LAUNCH%");
    EXPECT_EQ(report["env[LT_F]"], "");
    EXPECT_EQ(report["prop[t.option]"], "plain");
    EXPECT_EQ(report["prop[t.property]"], "plain");
    EXPECT_EQ(Indexed(report, "arg"), std::vector<std::string>{"plain"});
    EXPECT_EQ(r.err, "");
}

TEST_F(Launch, OptionsInOrderThenTheThreeGeneratedOnes) {
    struct Case {
        const char* what;
        std::string external;
        std::vector<std::string> configured;
    };
    const Case cases[] = {
        {"no option", "", {}},
        {"options in order",
         "option=-Dt.first=1\noption=-Xss2m\n  OPTION = -Dt.spaced=yes\noption=-Dt.last=3\n",
         {"-Dt.first=1", "-Xss2m", "-Dt.spaced=yes", "-Dt.last=3"}},
        // The generated options come later and win over configured ones of the same name.
        {"generated ones win",
         "option=-Djava.class.path=/bogus\noption=-Dlvr.app.path=/bogus\noption=-Dapplication.home=/bogus\n",
         {"-Dlvr.app.path=/bogus", "-Dapplication.home=/bogus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = probe->Run(c.external);
        ASSERT_EQ(r.status, 0) << r.err;
        auto report = Report(r.out);
        // The runtime keeps the class path out of its input arguments, so it shows as a property.
        std::vector<std::string> want = c.configured;
        want.push_back("-Dlvr.app.path=" + probe->exe);
        want.push_back("-Dapplication.home=" + probe->home + "/");
        EXPECT_EQ(Indexed(report, "input"), want);
        EXPECT_EQ(report["prop[java.class.path]"], probe->exe);
        EXPECT_EQ(report["prop[lvr.app.path]"], probe->exe);
        EXPECT_EQ(report["prop[application.home]"], probe->home + "/");
    }
}

TEST_F(Launch, PropertiesAreSetAsUtf8InOrder) {
    RunOptions options;
    // Under a locale that cannot carry the non-ASCII value, only text that stays UTF-8 all the way
    // arrives intact; the mark makes the file itself UTF-8 whatever the locale.
    options.setEnv["LC_ALL"] = "C";
    RunResult r = probe->Run(
        "\xEF\xBB\xBF"
        "property=t.plain=value\n"
        "property=t.empty\n"
        "property=t.equals=a=b=c\n"
        "property=t.twice=first\n"
        "property=t.twice=second\n"
        "property=t.blanks=  kept  \n"
        "property=t.text=Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC\n",
        {}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    auto report = Report(r.out);
    EXPECT_EQ(report["prop[t.plain]"], "value");
    EXPECT_EQ(report["prop[t.empty]"], "");
    EXPECT_EQ(report.count("prop[t.empty]"), 1u);
    EXPECT_EQ(report["prop[t.equals]"], "a=b=c");
    EXPECT_EQ(report["prop[t.twice]"], "second");
    EXPECT_EQ(report["prop[t.blanks]"], "  kept  ");
    EXPECT_EQ(report["prop[t.text]"], "Gr\\u{fc}\\u{df}e \\u{20ac}");
}

TEST_F(Launch, ArgvWordsComeBeforeTheCommandLine) {
    struct Case {
        const char* what;
        std::string external;
        std::vector<std::string> commandLine;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"nothing at all", "", {}, {}},
        {"command line only", "", {"a", "b c", ""}, {"a", "b c", ""}},
        {"configured words first",
         "argv=one \"two three\" \\\"four\\\"\nargv=\nargv=   \nargv=\"\" five\n",
         {"cli 1", "-x"},
         {"one", "two three", "\"four\"", "", "five", "cli 1", "-x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = probe->Run(c.external, c.commandLine);
        ASSERT_EQ(r.status, 0) << r.err;
        auto report = Report(r.out);
        EXPECT_EQ(report["argc"], std::to_string(c.want.size()));
        EXPECT_EQ(Indexed(report, "arg"), c.want);
    }
}

TEST_F(Launch, ExitStatusFollowsTheApplication) {
    struct Case {
        const char* what;
        std::string external;
        int status;
        std::string errHas;
    };
    const Case cases[] = {
        {"main returns", "", 0, ""},
        {"System.exit(42)", "property=t.action=exit\nproperty=t.status=42\n", 42, ""},
        {"System.exit(0)", "property=t.action=exit\nproperty=t.status=0\n", 0, ""},
        {"exception escapes main", "property=t.action=throw\n", 1,
         "java.lang.IllegalStateException: thrown by the probe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = probe->Run(c.external);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(Report(r.out)["argc"], "0");
        if (c.errHas.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
            // The runtime printed the exception; the launcher adds nothing of its own.
            EXPECT_EQ(LastLine(r.err).rfind("\tat ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("Java Runtime"), std::string::npos);
            EXPECT_EQ(r.err.find("main startup class"), std::string::npos);
        }
    }
}

// main runs on a thread of its own, named "main" as with `java`, whose stack is what the options ask
// for: on the process's first thread -Xss would change nothing.
TEST_F(Launch, MainRunsOnAThreadOfItsOwnWithTheStackTheOptionsAskFor) {
    RunResult r = probe->Run("");
    ASSERT_EQ(r.status, 0) << r.err;
    auto report = Report(r.out);
    EXPECT_EQ(report["thread"], "main");
    EXPECT_EQ(report["first thread"], "false");

    // Interpreted, the recursion's frames keep one size; compiled, they follow the compiler's choices.
    auto depth = [](const std::string& option) {
        RunResult d =
            probe->Run("option=" + option +
                       "\noption=-XX:CompileCommand=quiet\noption=-XX:CompileCommand=exclude,LaunchProbe::down\n"
                       "property=t.action=depth\n");
        EXPECT_EQ(d.status, 0) << d.err;
        return atof(Report(d.out)["depth"].c_str());
    };
    double small = depth("-Xss8m"), large = depth("-Xss64m"), inKib = depth("-XX:ThreadStackSize=65536");
    EXPECT_GT(small, 0);
    EXPECT_GT(large, 4 * small);
    EXPECT_GT(inKib, 0.8 * large);
    EXPECT_LT(inKib, 1.25 * large);

    RunOptions traced;
    traced.setEnv["LVR_TRACE"] = "1";
    r = probe->Run("option=-Xss64m\n", {}, traced);
    EXPECT_NE(r.err.find("lvr: main's thread gets a stack of 67108864 bytes\n"), std::string::npos) << r.err;
}

// A stack the system cannot give (more than the address space): main stays on the first thread, and
// the runtime refuses the option, as it does for `java`.
TEST_F(Launch, AStackTheSystemCannotGiveLeavesMainOnTheFirstThread) {
    const char* huge = sizeof(void*) == 4 ? "-Xss8g" : "-Xss200t";
    RunOptions traced;
    traced.setEnv["LVR_TRACE"] = "1";
    RunResult r = probe->Run(std::string("option=") + huge + "\n", {}, traced);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("lvr: cannot start main's thread ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): main runs on the first thread\n"), std::string::npos) << r.err;
    // The standard launcher's type promises a first thread that runs no Java.
    EXPECT_EQ(r.err.find("sun.java.launcher"), std::string::npos) << r.err;
    EXPECT_EQ(LastLine(r.err), "Java Virtual Machine starts failed.");
    EXPECT_EQ(r.out, "");
}

// jps and jcmd (of the JDK the tests are built with, which read the VMs of both builds) show what they
// show for `java -cp` with the same runtime, class and arguments.
TEST_F(Launch, TheJdkToolsSeeTheApplicationAsForJava) {
    const std::string jdk = LVR_JDK;
    const std::string tools[] = {jdk + "/bin/jps -l", jdk + "/bin/jps -m", jdk + "/bin/jcmd %pid VM.command_line"};
    std::string config = "argv=one \"two words\"\nproperty=t.action=tools\n";
    std::vector<std::string> java = {lvrtest::TestJre() + "/bin/java", "-Dt.action=tools"};
    for (int n = 0; n < 3; ++n) {
        config += "property=t.tool." + std::to_string(n) + "=" + tools[n] + "\n";
        java.push_back("-Dt.tool." + std::to_string(n) + "=" + tools[n]);
    }
    java.insert(java.end(), {"-cp", lvrtest::TestJar(), "LaunchProbe", "one", "two words", "three"});

    // Of each tool's output, the lines about this process, with its number taken out.
    auto seen = [](const RunResult& r) {
        auto report = Report(r.out);
        std::vector<std::string> lines = {"property " + report["prop[sun.java.command]"],
                                          "launcher " + report["prop[sun.java.launcher]"]};
        const std::string pid = report["pid"];
        for (int n = 0; n < 3; ++n) {
            for (const std::string& line : Indexed(report, "tool" + std::to_string(n))) {
                if (line.rfind(pid + " ", 0) == 0) lines.push_back(std::to_string(n) + ": " + line.substr(pid.size()));
                if (line.rfind("java_command:", 0) == 0 || line.rfind("Launcher Type:", 0) == 0)
                    lines.push_back(std::to_string(n) + ": " + line);
            }
        }
        return lines;
    };
    RunResult packed = probe->Run(config, {"three"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<std::string> want = {"property LaunchProbe one two words three",
                                     "launcher SUN_STANDARD",
                                     "0:  LaunchProbe",
                                     "1:  LaunchProbe one two words three",
                                     "2: java_command: LaunchProbe one two words three",
                                     "2: Launcher Type: SUN_STANDARD"};
    EXPECT_EQ(seen(packed), want) << packed.out;
    RunResult direct = lvrtest::Run(java);
    ASSERT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(seen(direct), want) << direct.out;
}

// Where the main class has no static main(String[]), the runtime's own rules decide; a class that fails
// to initialise ends as an exception escaping main does.
struct FormCase {
    const char* mainClass;
    int status;
    std::string out;      // the application's whole standard output
    std::string lastErr;  // the last line of standard error; "*" for a stack trace line
};

void CheckForms(const std::string& libjvm, const std::vector<FormCase>& cases) {
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.mainClass);
        PackedApp app(std::string("mainclass=") + c.mainClass + "\njvmdll=" + libjvm + "\n");
        RunResult r = app.Run("");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.lastErr == "*") {
            EXPECT_EQ(LastLine(r.err).rfind("\tat ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("main startup class"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(LastLine(r.err), c.lastErr) << r.err;
        }
    }
}

const char* const NO_MAIN = "The main startup class is not valid, main method missing.";

TEST(LaunchMain, FormsAndFailingClassesOnThisBuildsRuntime) {
    CheckForms(lvrtest::TestLibjvm(), {
                                          {"FormInstanceNoArgs", 8, "", NO_MAIN},
                                          {"FormStaticNoArgs", 8, "", NO_MAIN},
                                          {"InitThrows", 1, "", "*"},
                                          {"InitThrowsError", 1, "", "*"},
                                      });
}

TEST(LaunchMain, FormsOnJdk25) {
    const std::string libjvm = "/usr/lib/jvm/temurin-25-jdk-amd64/lib/server/libjvm.so";
    if (sizeof(void*) == 4) GTEST_SKIP() << "Temurin 25 is a 64-bit runtime; this build is i386";
    if (!lvrtest::Exists(libjvm)) GTEST_SKIP() << libjvm << " is not installed here";
    CheckForms(libjvm, {
                           {"FormInstanceNoArgs", 0, "ran instance main()\n", ""},
                           {"FormStaticNoArgs", 0, "ran static main()\n", ""},
                           {"FormAbstract", 8, "", NO_MAIN},
                           {"InitThrowsInstance", 1, "", "*"},
                       });
}

// The runtimes this build runs on: both variants of the 32-bit one, or the 64-bit one and Temurin 25.
struct TestRuntime {
    std::string name, home, variant;
    bool optional;  // may be absent on a CI machine
    std::string Libjvm() const { return home + "/lib/" + variant + "/libjvm.so"; }
};

void PrintTo(const TestRuntime& runtime, std::ostream* os) { *os << runtime.Libjvm(); }

std::vector<TestRuntime> RuntimesOfThisBuild() {
    std::vector<TestRuntime> all = {{"server", lvrtest::TestJre(), "server", false}};
    if (sizeof(void*) == 4)
        all.push_back({"client", lvrtest::TestJre(), "client", false});
    else
        all.push_back({"temurin25", "/usr/lib/jvm/temurin-25-jdk-amd64", "server", true});
    return all;
}

class Uncaught : public testing::TestWithParam<TestRuntime> {
protected:
    void SetUp() override {
        if (!lvrtest::Exists(GetParam().Libjvm())) {
            if (GetParam().optional) GTEST_SKIP() << GetParam().Libjvm() << " is not installed here";
            FAIL() << GetParam().Libjvm() << " missing";
        }
    }

    RunResult RunJava(const std::vector<std::string>& options, const std::string& action) {
        std::vector<std::string> argv = {GetParam().home + "/bin/java", "-" + GetParam().variant};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-cp", lvrtest::TestJar(), "UncaughtProbe", action});
        RunOptions o;
        o.unsetEnv = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "LVR_TRACE"};
        return lvrtest::Run(argv, o);
    }
};

std::string WithoutTraceLines(const std::string& text) {
    std::string kept;
    for (const std::string& line : Lines(text))
        if (line.rfind("lvr: ", 0) != 0) kept += line + "\n";
    return kept;
}

// An exception that escapes main is left to the runtime, as `java` leaves it: when main's thread
// leaves the VM, the thread's uncaught-exception handler sees it (the application's, or the runtime's,
// which prints it), and only System.exit changes the status 1. Standard output, standard error and
// status are those of `java -cp` with the same runtime; with the runtime's JNI checks and tracing on,
// the launcher adds nothing but its trace lines (it makes no JNI call while the exception is pending).
TEST_P(Uncaught, AnExceptionEscapingMainIsHandledAsJavaHandlesIt) {
    const std::string saw =
        " saw java.lang.IllegalStateException: escaped main in \"main\", current thread \"main\", alive true";
    const std::string printed = "Exception in thread \"main\" java.lang.IllegalStateException: escaped main";
    struct Case {
        const char* action;
        int status;
        std::vector<std::string> outStarts;  // the first lines of standard output
        std::string errStarts;               // how standard error begins ("": it stays empty)
    } cases[] = {
        {"none", 1, {"main throws"}, printed + "\n\tat UncaughtProbe.fail("},
        {"default", 1, {"main throws", "default handler" + saw}, ""},
        {"thread", 1, {"main throws", "thread's handler" + saw}, ""},
        {"exit", 3, {"main throws", "default handler" + saw, "shutdown hook"}, ""},
        {"handler-throws",
         1,
         {"main throws", "default handler" + saw},
         "\nException: java.lang.UnsupportedOperationException thrown from the UncaughtExceptionHandler in thread "
         "\"main\"\n"},
        {"stderr-replaced", 1, {"main throws", printed, "\tat UncaughtProbe.fail(UncaughtProbe.java:8)"}, ""},
        {"worker", 1, {"main throws", "default handler" + saw, "worker alive true", "worker done"}, ""},
    };
    PackedApp app("mainclass=UncaughtProbe\njvmdll=" + GetParam().Libjvm() + "\n");
    RunOptions traced;
    traced.setEnv["LVR_TRACE"] = "1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        RunResult r = app.Run("", {c.action});
        EXPECT_EQ(r.status, c.status) << r.err;
        std::vector<std::string> out = Lines(r.out);
        out.resize(std::min(out.size(), c.outStarts.size()));
        EXPECT_EQ(out, c.outStarts) << r.out;
        if (c.errStarts.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.errStarts, 0), 0u) << r.err;
        }

        RunResult java = RunJava({}, c.action);
        EXPECT_EQ(r.status, java.status);
        EXPECT_EQ(r.out, java.out);
        EXPECT_EQ(r.err, java.err);

        RunResult checked = app.Run("option=-Xcheck:jni\n", {c.action}, traced);
        RunResult javaChecked = RunJava({"-Xcheck:jni"}, c.action);
        EXPECT_EQ(checked.status, javaChecked.status);
        EXPECT_EQ(checked.out, javaChecked.out);
        EXPECT_EQ(WithoutTraceLines(checked.err), javaChecked.err) << checked.err;
        EXPECT_NE(checked.err.find("lvr: an exception escaped main\n"), std::string::npos) << checked.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Runtimes, Uncaught, testing::ValuesIn(RuntimesOfThisBuild()),
                         [](const testing::TestParamInfo<TestRuntime>& info) { return info.param.name; });

TEST_F(Launch, EveryFailureIsOneLineAndItsNumber) {
    TempDir scratch;
    std::string textFile = scratch / "libjvm.so";
    WriteFile(textFile, "not a library\n");
    const std::string missing = "jre_order=c\njvmdll=/nonexistent/lvr/libjvm.so\n";
    struct Case {
        const char* what;
        const PackedApp* app;
        std::string external;
        int status;
        std::string builtIn;
        int errLines;  // including what the runtime or the loader printed before; -1: any
    };
    const Case cases[] = {
        {"no runtime", probe, missing, 1, "Java Runtime Environment not found.", 1},
        {"not a library", probe, "jvmdll=" + textFile + "\n", 2, "Java Runtime Environment not valid.", 2},
        {"no creation function", probe, "jvmdll=" FAKE_RUNTIME_NO_CREATE "\n", 2, "Java Runtime Environment not valid.",
         1},
        {"creation refused", probe, "option=-Xmxbogus\n", 4, "Java Virtual Machine starts failed.", -1},
        {"version unreadable", probe, "jvmdll=" FAKE_RUNTIME "\nmaxjre=99\n", 5,
         "Can not get the virtual machine version.", 1},
        // Without bounds the version is never asked for, so the same runtime gets as far as the class.
        {"no bounds, version not read", probe, "jvmdll=" FAKE_RUNTIME "\n", 7,
         "The main startup class could not be found.", 1},
        {"too old", probe, "minjre=999\n", 6,
         "Java virtual machine version " + JavaVersion() + " is too low, require 999 or higher.", 1},
        {"too new", probe, "maxjre=1.5\n", 12, "12", 1},
        {"no main class", noClass, "", 7, "The main startup class could not be found.", -1},
        {"no main method", noMain, "", 8, "The main startup class is not valid, main method missing.", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = c.app->Run(c.external);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(LastLine(r.err), c.builtIn) << r.err;
        if (c.errLines >= 0) {
            EXPECT_EQ(Lines(r.err).size(), (size_t)c.errLines) << r.err;
        }
        EXPECT_EQ(r.out, "");

        // An overridden text is printed as written: only 6 and 12 fill in "%s", and no other "%"
        // sequence means anything to either.
        std::string n = std::to_string(c.status);
        // Expansion has turned each "%%" of the configured value into "%" before that.
        r = c.app->Run(c.external + "message=" + n + "=Failed " + n + ": [%s|%s|%s|%s|%s|%s] %d %n %x %%%% \\\\ end\n");
        EXPECT_EQ(r.status, c.status);
        std::string want = "Failed " + n + ": [%s|%s|%s|%s|%s|%s] %d %n %x %% \\ end";
        if (c.status == 6) want = "Failed 6: [" + JavaVersion() + "|999||||] %d %n %x % \\ end";
        if (c.status == 12) want = "Failed 12: [" + JavaVersion() + "||1.5|||] %d %n %x % \\ end";
        EXPECT_EQ(LastLine(r.err), want) << r.err;
    }
}

TEST_F(Launch, OverriddenTextsKeepTheirBackslashSequences) {
    RunResult r = probe->Run(
        "jre_order=c\njvmdll=/nonexistent/libjvm.so\n"
        "message=1=first line\\nsecond\\tline\\\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "first line\nsecond\tline\n");
}

TEST_F(Launch, ForcedWorkingDirectoryIsTakenFromTheExecutablesDirectory) {
    TempDir start;
    std::string startDir = RealPath(start.path());
    std::string appDir = probe->home;
    lvrtest::MakeDirs(appDir + "/sub");
    TempDir other;
    std::string otherDir = RealPath(other.path());
    struct Case {
        const char* what;
        std::string forcecwd;
        std::string want;
    };
    const Case cases[] = {
        {"absent", "", startDir},
        {"relative", "forcecwd=sub\n", appDir + "/sub"},
        {"dot", "forcecwd=.\n", appDir},
        {"dot-dot", "forcecwd=sub/../sub/..\n", appDir},
        {"absolute", "forcecwd=" + otherDir + "\n", otherDir},
        {"missing", "forcecwd=no-such-directory\n", startDir},
        {"empty value", "forcecwd=\n", startDir},
        {"expanded", "forcecwd=%APPLICATION_HOME%sub\n", appDir + "/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.cwd = startDir;
        RunResult r = probe->Run(c.forcecwd + "property=t.pwd=%pwd%\n", {}, options);
        ASSERT_EQ(r.status, 0) << r.err;
        auto report = Report(r.out);
        EXPECT_EQ(report["cwd"], c.want);
        EXPECT_EQ(report["prop[user.dir]"], c.want);
        // The configuration's record of the working directory follows the change.
        EXPECT_EQ(report["prop[t.pwd]"], c.want + "/");
        EXPECT_EQ(r.err, "");
    }
}

class Redirect : public Launch {
protected:
    void SetUp() override {
        log = probe->home + "/out.log";
        unlink(log.c_str());
        unlink((probe->home + "/sub/out.log").c_str());
    }
    static int OpenCount(const std::map<std::string, std::string>& report, const std::string& path) {
        int n = 0;
        for (const auto& kv : report)
            if (kv.first.rfind("fd[", 0) == 0 && kv.second == path) ++n;
        return n;
    }
    std::string log;
};

TEST_F(Redirect, BothStreamsToOneFileShareItAndAppend) {
    WriteFile(log, "earlier run\n");
    RunOptions options;
    options.cwd = probe->home;
    RunResult r = probe->Run("stdout=out.log\nstderr=out.log\nproperty=t.action=interleave\n", {}, options);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string content = ReadFile(log);
    EXPECT_EQ(content.rfind("earlier run\nargc=[0]\n", 0), 0u) << content;
    EXPECT_NE(content.find("out 0\nerr 0\nout 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\nout 4\nerr 4\n"), std::string::npos)
        << content;

    // One target: its own descriptor plus 1 and 2. Two spellings of the file: two targets.
    struct Case {
        const char* what;
        std::string external;
        int openCount;
    };
    const Case cases[] = {
        {"same text", "stdout=out.log\nstderr=out.log\n", 3},
        {"two spellings", "stdout=out.log\nstderr=" + log + "\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(log.c_str());
        r = probe->Run(c.external + "property=t.action=fds\n", {}, options);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(OpenCount(Report(ReadFile(log)), log), c.openCount) << ReadFile(log);
    }
}

TEST_F(Redirect, TargetsOfEveryKind) {
    TempDir start;
    std::string piped = probe->home + "/piped.log";
    unlink(piped.c_str());
    struct Case {
        const char* what;
        std::string external;
        std::string file;       // where the report lands; empty: on the captured stdout
        std::string launchErr;  // expected on the captured stderr
    };
    const Case cases[] = {
        {"relative, from the start directory", "stdout=out.log\n", RealPath(start.path()) + "/out.log", ""},
        {"relative after forcecwd", "forcecwd=sub\nstdout=out.log\n", probe->home + "/sub/out.log", ""},
        {"expanded", "stdout=%APPLICATION_HOME%out.log\n", log, ""},
        {"missing directory", "stdout=/nonexistent/lvr/out.log\nstderr=/nonexistent/lvr/err.log\n", "", ""},
        {"command", "stdout=|cat >> '" + piped + "'\n", piped, ""},
        {"stderr only, with a failure", "stderr=out.log\nforcecwd=.\njre_order=c\njvmdll=/nonexistent/libjvm.so\n", "",
         ""},
    };
    lvrtest::MakeDirs(probe->home + "/sub");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(log.c_str());
        RunOptions options;
        options.cwd = start.path();
        RunResult r = probe->Run(c.external, {}, options);
        EXPECT_EQ(r.err, c.launchErr);
        if (c.file.empty()) {
            if (r.status == 0) {
                EXPECT_EQ(Report(r.out)["argc"], "0") << r.out;
            }
            continue;
        }
        std::string content;
        for (int i = 0; i < 250; ++i) {  // a command finishes on its own after the launcher
            content = ReadFile(c.file);
            if (content.find("cwd=[") != std::string::npos) break;
            usleep(20000);
        }
        EXPECT_EQ(Report(content)["argc"], "0") << content;
        EXPECT_EQ(r.out, "");
    }
    // The last case's failure message went to the redirected stderr.
    EXPECT_EQ(ReadFile(log), "Java Runtime Environment not found.\n");
}

TEST_F(Redirect, StreamsAreGivenBackAtExit) {
    RunOptions options;
    options.cwd = probe->home;
    options.setEnv["LVR_TRACE"] = "1";
    RunResult r = probe->Run("stdout=out.log\nstderr=out.log\n", {}, options);
    ASSERT_EQ(r.status, 0);
    std::string content = ReadFile(log);
    EXPECT_NE(content.find("lvr: main class LaunchProbe\n"), std::string::npos) << content;
    EXPECT_NE(content.find("lvr: launch result 0\n"), std::string::npos) << content;
    // Written after the descriptors were put back, so it reaches the original stderr.
    EXPECT_EQ(content.find("given back"), std::string::npos) << content;
    EXPECT_NE(r.err.find("lvr: stdout and stderr given back\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// Started without standard output, the launcher fills its place with the null device before it opens
// anything, so the stderr target does not take descriptor 1 and the application's output stays out of
// the log.
TEST_F(Redirect, AStreamStartedClosedIsNotTheNextFileOpened) {
    WriteFile(probe->cfg, "stderr=out.log\nproperty=t.action=interleave\n");
    RunOptions options;
    options.cwd = probe->home;
    RunResult r = lvrtest::RunApplication("/bin/sh", {"-c", "exec \"$0\" >&-", probe->exe}, options);
    unlink(probe->cfg.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(log), "err 0\nerr 1\nerr 2\nerr 3\nerr 4\n");
}

TEST_F(Launch, TracingShowsTheLaunchAndChangesNothingWhenOff) {
    RunOptions on;
    on.setEnv["LVR_TRACE"] = "1";
    RunResult traced = probe->Run("argv=word\nminjre=1\n", {"x"}, on);
    ASSERT_EQ(traced.status, 0) << traced.err;
    for (const char* line : {"lvr: main class LaunchProbe", "lvr: launch result 0", "lvr: argv word"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(traced.err.find(std::string(line) + "\n"), std::string::npos) << traced.err;
    }
    for (const std::string& line : Lines(traced.err)) EXPECT_EQ(line.rfind("lvr: ", 0), 0u) << line;

    RunResult failed = probe->Run("jre_order=c\njvmdll=/nonexistent/libjvm.so\n", {}, on);
    EXPECT_NE(failed.err.find("lvr: launch result 1\n"), std::string::npos) << failed.err;
    EXPECT_EQ(LastLine(failed.err), "Java Runtime Environment not found.");

    RunOptions empty;
    empty.setEnv["LVR_TRACE"] = "";
    RunResult off = probe->Run("argv=word\nminjre=1\n", {"x"});
    RunResult blank = probe->Run("argv=word\nminjre=1\n", {"x"}, empty);
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.err, "");
    EXPECT_EQ(blank.err, "");
    EXPECT_EQ(off.out, blank.out);
    EXPECT_EQ(off.out, traced.out);
}

}  // namespace
