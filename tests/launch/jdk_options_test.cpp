// JDK_JAVA_OPTIONS: every case is run through java itself and through a packed application on the same
// runtime, and what each made of the variable is compared: the note on standard error, the line that
// refuses it and the status, or the options the VM received in front of the command line's (java's) or
// the configuration's (lvr's).
#include "launcher/jdk_options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Lines;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

const char kMarker[] = "-Dlvrtest.marker=1";

std::vector<std::string> Words(const char* value) {
    MyCStringArray words;
    MyCString error;
    EXPECT_TRUE(SplitJdkJavaOptions(value, words, error)) << value << ": " << error.c_str();
    std::vector<std::string> out;
    for (int i = 0; i < words.Count(); ++i) out.push_back(words.Item(i));
    return out;
}

std::vector<std::string> FileWords(const std::string& text) {
    MyCStringArray words;
    SplitArgumentFile(text.data(), (int)text.size(), words);
    std::vector<std::string> out;
    for (int i = 0; i < words.Count(); ++i) out.push_back(words.Item(i));
    return out;
}

TEST(JdkOptionsWords, ArgumentFiles) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"blanks and line ends", " -a\t-b\r\n\f-c\n", {"-a", "-b", "-c"}},
        {"comments", "-a #rest\n# line\n'-b #2' #x", {"-a", "-b #2"}},
        {"quotes of both kinds", "'-Dq=it \"is\"' \"-Dr=a 'b'\" x\"y z\"w", {"-Dq=it \"is\"", "-Dr=a 'b'", "xy zw"}},
        {"escapes in quotes only", "\"a\\tb\\nc\\\\d\\qe\\\"f\" g\\h", {"a\tb\nc\\dqe\"f", "g\\h"}},
        {"a line end ends an open quote", "\"open quote \n  next", {"open quote ", "next"}},
        {"a backslash before the line end joins the next line", "\"-Dx=a\\\n   b\\\r\n\\tc\"", {"-Dx=ab\tc"}},
        {"a comment inside a word drops the piece since the last quote",
         "-Da\"b\"c#x\n=1 -Dq=1#x\n-Dr",
         {"-Dab=1", "-Dr"}},
        {"an empty word counts, except at the very end", "-a \"\" -b ''", {"-a", "", "-b"}},
        {"cut short inside an escape", "\"-Ds=a\\", {}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileWords(c.text), c.words);
    }
}

TEST(JdkOptionsWords, Variable) {
    EXPECT_EQ(Words("  -a\t-b\v-c\f\r\n"), (std::vector<std::string>{"-a", "-b", "-c"}));
    EXPECT_EQ(Words("-Da='b c'\"d\"e '-Dq=it''s' -D\"x y\"=1 -D\\n"),
              (std::vector<std::string>{"-Da=b cde", "-Dq=its", "-Dx y=1", "-D\\n"}));
    EXPECT_EQ(Words("-cp x -p y --add-opens z --describe-module w"),
              (std::vector<std::string>{"-cp", "x", "-p", "y", "--add-opens", "z", "--describe-module", "w"}));
    // After --disable-@files an "@" word is a word like any other; "@@x" is always the word "@x".
    EXPECT_EQ(Words("--disable-@files -D@x"), (std::vector<std::string>{"--disable-@files", "-D@x"}));
    EXPECT_EQ(Words("-cp @@x"), (std::vector<std::string>{"-cp", "@x"}));
}

// The runs that compare: java with the variable, then the packed application with it.
class JdkOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        app = dir->path() + "/app";
        lvrtest::Pack(
            app, "mainclass=LaunchProbe\njvmdll=" + lvrtest::TestLibjvm() + "\noption=" + std::string(kMarker) + "\n",
            lvrtest::TestJar());
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    RunResult Java(const std::string& value) {
        RunOptions o;
        o.setEnv["JDK_JAVA_OPTIONS"] = value;
        o.cwd = dir->path();
        for (const char* v : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "CLASSPATH"}) o.unsetEnv.push_back(v);
        return lvrtest::Run({lvrtest::TestJre() + "/bin/java", kMarker, "-cp", lvrtest::TestJar(), "LaunchProbe"}, o);
    }
    RunResult Lvr(const std::string& value) {
        RunOptions o;
        o.setEnv["JDK_JAVA_OPTIONS"] = value;
        o.cwd = dir->path();
        return lvrtest::RunApplication(app, {}, o);
    }

    // The VM's input options that came before the marker, minus the launcher's own.
    static std::vector<std::string> BeforeMarker(const std::string& out) {
        std::vector<std::string> before;
        for (const std::string& line : Lines(out)) {
            if (line.rfind("input[", 0) != 0) continue;
            std::string option = line.substr(line.find("=[") + 2);
            option.pop_back();
            if (option == kMarker) return before;
            before.push_back(option);
        }
        ADD_FAILURE() << "no marker in\n" << out;
        return before;
    }

    std::string File(const std::string& name, const std::string& text) {
        std::string path = dir->path() + "/" + name;
        WriteFile(path, text);
        return path;
    }

    static TempDir* dir;
    static std::string app;
};

TempDir* JdkOptions::dir = nullptr;
std::string JdkOptions::app;

TEST_F(JdkOptions, AsJavaTakesThem) {
    std::string good = File("good.args", "-Xmx71m # comment\n\"-Dq=a b\" \\\n -Dr=1\n-Ds=\"x\\ty\\\\z\"\n");
    std::string jar = File("jar.args", "-Dx=1\n-jar x.jar\n");
    std::string cls = File("class.args", "-Dx=1 Main\n");
    std::string nested = File("nested.args", "@" + good + "\n");
    const std::string none = dir->path() + "/none.args";
    // A module path of the test's own: the runtime reads every file in it.
    const std::string modules = dir->path() + "/modules";
    lvrtest::MakeDirs(modules);
    // Each is given to java and to the application; the result must be the same.
    const std::string cases[] = {
        "",
        "   ",
        "-Xmx70m -Dlvrtest.a=1",
        "-Da='b c'\"d\"e '-Dq=it''s' -D\"x y\"=1",
        "-Dt=$HOME -Dw=* -Du=%PATH%",
        "--add-opens java.base/java.lang=ALL-UNNAMED --add-exports=java.base/sun.nio.ch=ALL-UNNAMED",
        "-p " + modules + " --add-modules ALL-DEFAULT --limit-modules java.base,java.management",
        "-ms20m -mx80m -verbosegc -noverify",
        "-server -client -showversion",
        "-cp /x -classpath /y --class-path=/z -Dafter=1",
        "-Dz=1 @" + good + " -Dy=2",
        "@@" + good,
        "@",
        "Main",
        "-cp x Main",
        "-Da\vb",
        "\"unterminated",
        "-Dok=1 'unterminated",
        "-jar x.jar",
        "-version",
        "--help",
        "-X",
        "--dry-run",
        "--module=a/b",
        "-m a",
        "@" + jar,
        "@" + cls,
        "@" + none,
        "@" + dir->path(),
        "@" + nested,
        "--disable-@files @" + none,
        "-cp",
        "-cp -Dx=1",
        "--add-opens",
        "-p",
        "--module-path=",
        "-d",
        "-cs -Xfuture",
    };
    for (const std::string& value : cases) {
        SCOPED_TRACE("JDK_JAVA_OPTIONS=" + value);
        RunResult java = Java(value), lvr = Lvr(value);
        std::vector<std::string> javaErr = Lines(java.err), lvrErr = Lines(lvr.err);
        ASSERT_FALSE(javaErr.empty());
        ASSERT_FALSE(lvrErr.empty());
        EXPECT_EQ(lvrErr[0], "NOTE: Picked up JDK_JAVA_OPTIONS: " + value);
        EXPECT_EQ(lvrErr[0], javaErr[0]);
        EXPECT_EQ(lvr.status, java.status) << "java:\n" << java.err << "\nlvr:\n" << lvr.err;
        if (java.status != 0) {
            // Refused: java's line, and nothing else from either.
            EXPECT_EQ(lvrErr, javaErr);
            EXPECT_EQ(lvr.out, "");
            continue;
        }
        EXPECT_EQ(BeforeMarker(lvr.out), BeforeMarker(java.out)) << java.out;
        // Warnings java prints about old options, in the same words.
        for (const std::string& line : javaErr) {
            if (line.rfind("Warning: ", 0) == 0) {
                EXPECT_TRUE(lvrtest::Has(lvr.err, line + "\n")) << line;
            }
        }
    }
}

// The variable's options come before the configuration's, as java puts them before those of its
// command line: where the VM takes the last one, the configuration wins.
TEST_F(JdkOptions, ConfigurationWinsWhereTheLastOneCounts) {
    RunResult r = Lvr("-Dlvrtest.marker=2 -Dt.x=env");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        lvrtest::Has(r.out, "input[0]=[-Dlvrtest.marker=2]\ninput[1]=[-Dt.x=env]\ninput[2]=[-Dlvrtest.marker=1]\n"))
        << r.out;
}

TEST_F(JdkOptions, UnsetLeavesNoNote) {
    RunOptions o;
    o.unsetEnv.push_back("JDK_JAVA_OPTIONS");
    o.cwd = dir->path();
    RunResult r = lvrtest::RunApplication(app, {}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
