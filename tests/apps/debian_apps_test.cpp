// Real applications from Debian's archive, packed the way a user packs one: the main JAR embedded,
// the rest of the class path through classpath= or libs=. Each run must give the standard output,
// standard error and exit status that `java -cp` gives with the same runtime and VM, in the same
// working directory: a build tool (Ant), a scripting language (Rhino, calling a JDBC driver from
// JavaScript) and a database shell (H2). scripts/install-deps.sh installs the packages; without
// them the tests skip.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"

using namespace lvrtest;

namespace {

struct CStep {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // standard input
    int status;
    std::string out;  // a fragment java's standard output must hold, so that a row that shows nothing fails
    std::string err;  // the same for standard error
};

struct CApp {
    const char* name;
    const char* packages;                // the Debian packages it comes from
    std::string jar;                     // embedded
    std::vector<std::string> lib;        // copied into lib/ beside the application, found through libs=lib
    std::vector<std::string> classpath;  // absolute, through classpath=
    std::string mainClass;
    bool mainClassInManifest;                                // else the configuration names it
    std::vector<std::pair<std::string, std::string>> files;  // the working directory's content
    std::vector<CStep> steps;
};

const char kBuildXml[] = R"xml(<project name="demo" default="all">
  <property name="greeting" value="hello"/>
  <target name="prepare">
    <mkdir dir="out"/>
    <echo file="out/a.txt">one${line.separator}two gr&#252;&#223;e${line.separator}</echo>
  </target>
  <target name="all" depends="prepare">
    <loadfile property="content" srcFile="out/a.txt" encoding="UTF-8"/>
    <echo>${greeting}: ${content}</echo>
    <checksum file="out/a.txt" property="sum"/>
    <echo>md5 ${sum}</echo>
    <zip destfile="out/a.zip" basedir="out" includes="a.txt"/>
    <unzip src="out/a.zip" dest="out/copy"/>
    <length file="out/copy/a.txt" property="size"/>
    <echo>unzipped ${size} bytes, data model ${sun.arch.data.model}</echo>
  </target>
  <target name="broken" description="fails on purpose"><fail message="deliberately broken"/></target>
</project>
)xml";

const char kScript[] = R"js(var conn = java.sql.DriverManager.getConnection("jdbc:h2:mem:js");
var st = conn.createStatement();
st.execute("create table t(id int, name varchar(10))");
st.execute("insert into t values (1, 'one'), (2, 'two')");
var rs = st.executeQuery("select id, name from t order by id");
while (rs.next()) print(rs.getInt(1) + " " + rs.getString(2));
print("args: " + arguments.join(","));
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
print("fib(25) = " + fib(25));
print(java.lang.String.format("%08x", new java.lang.Integer(48879)));
)js";

const std::vector<CApp>& Apps() {
    static const std::vector<CApp> apps = {
        {"Ant",
         "ant",
         "/usr/share/java/ant.jar",
         {"/usr/share/java/ant-launcher.jar"},
         {},
         "org.apache.tools.ant.Main",
         true,
         {{"build.xml", kBuildXml}},
         {
             {"the default target", {"-f", "build.xml"}, "", 0, "[echo] hello: one", ""},
             {"a property from the command line", {"-Dgreeting=hi", "-f", "build.xml", "all"}, "", 0, "hi: one", ""},
             {"a failing target", {"-f", "build.xml", "broken"}, "", 1, "broken:", "deliberately broken"},
             {"the project help", {"-p", "-f", "build.xml"}, "", 0, "fails on purpose", ""},
         }},
        {"Rhino",
         "rhino libh2-java",
         "/usr/share/java/js.jar",
         {},
         {"/usr/share/java/h2.jar"},
         "org.mozilla.javascript.tools.shell.Main",
         true,
         {{"t.js", kScript}},
         {
             {"a script with arguments", {"t.js", "a", "b"}, "", 0, "fib(25) = 75025", ""},
             {"the same, interpreted", {"-opt", "-1", "t.js"}, "", 0, "2 two", ""},
             {"a program on standard input",
              {},
              "print(6 * 7)\nprint([1, 2, 3].map(function (v) { return v * v; }))\n",
              0,
              "1,4,9",
              ""},
             {"quit with a status", {"-e", "print('bye'); quit(3)"}, "", 3, "bye", ""},
             {"an uncaught throw", {"-e", "throw new Error('boom')"}, "", 3, "", "Error: boom"},
         }},
        {"H2Shell",
         "libh2-java",
         "/usr/share/java/h2.jar",
         {},
         {},
         "org.h2.tools.Shell",
         false,
         {},
         {
             {"statements from -sql into a database file",
              {"-url", "jdbc:h2:./data/db", "-user", "sa", "-sql",
               "create table t(id int primary key, name varchar(20)); insert into t values (1, 'one'), (2, "
               "'gr\xC3\xBC\xC3\x9F"
               "e'); select * from t order by id"},
              "",
              0,
              "(2 rows, ",
              ""},
             {"a session on standard input",
              {"-url", "jdbc:h2:mem:s"},
              "create table t(id int);\ninsert into t values (7), (8);\nselect sum(id) from t;\nselect * from "
              "nosuch;\nquit\n",
              0,
              "Table \"NOSUCH\" not found",
              ""},
             {"an unknown option", {"-nosuch"}, "", 1, "Usage: java org.h2.tools.Shell", "Feature not supported"},
         }},
    };
    return apps;
}

// Times that differ from run to run: H2's "(2 rows, 3 ms)", Ant's "Total time: 1 second".
std::string WithoutTimes(const std::string& text) {
    static const std::regex ms("[0-9]+ ms\\)"), total("Total time: [0-9]+ seconds?");
    return std::regex_replace(std::regex_replace(text, ms, "_ ms)"), total, "Total time: _");
}

// A fresh working directory at the same path for every run, so that paths in the output agree.
void FreshWorkDir(const std::string& work, const CApp& app) {
    Run({"/bin/rm", "-rf", work});
    MakeDirs(work);
    for (const auto& f : app.files) WriteFile(work + "/" + f.first, f.second);
}

void ExpectRunsAsJavaCp(const CApp& app, const char* variant) {
    std::vector<std::string> needs{app.jar};
    needs.insert(needs.end(), app.lib.begin(), app.lib.end());
    needs.insert(needs.end(), app.classpath.begin(), app.classpath.end());
    for (const std::string& file : needs)
        if (!Exists(file))
            GTEST_SKIP() << file << " is missing: install " << app.packages << " (scripts/install-deps.sh)";

    // The class path in the order the launcher builds it: the application, classpath=, then libs=.
    TempDir dir;
    std::string configured;
    for (const std::string& entry : app.classpath) configured += (configured.empty() ? "" : ":") + entry;
    std::string classpath = app.jar + (configured.empty() ? "" : ":" + configured);
    MakeDirs(dir / "lib");
    for (const std::string& jar : app.lib) {
        std::string copy = dir / "lib/" + jar.substr(jar.rfind('/') + 1);
        WriteFile(copy, ReadFile(jar));
        classpath += ":" + copy;
    }
    std::string config = "jvmdll=" + TestLibjvm(variant) + "\n";
    if (!app.mainClassInManifest) config += "mainclass=" + app.mainClass + "\n";
    if (!configured.empty()) config += "classpath=" + configured + "\n";
    if (!app.lib.empty()) config += "libs=lib\n";
    std::string packed = dir / "app";
    Pack(packed, config, app.jar);

    std::string work = dir / "work";
    RunOptions options;
    options.cwd = work;
    options.unsetEnv = {"CLASSPATH", "CLASS_PATH", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"};
    for (const CStep& step : app.steps) {
        SCOPED_TRACE(step.what);
        options.input = step.input;
        std::vector<std::string> java{TestJre() + "/bin/java", std::string("-") + variant, "-cp", classpath,
                                      app.mainClass};
        java.insert(java.end(), step.args.begin(), step.args.end());
        FreshWorkDir(work, app);
        RunResult expected = Run(java, options);
        EXPECT_EQ(expected.status, step.status) << expected.out << expected.err;
        EXPECT_NE(expected.out.find(step.out), std::string::npos) << expected.out;
        EXPECT_NE(expected.err.find(step.err), std::string::npos) << expected.err;

        std::vector<std::string> argv{packed};
        argv.insert(argv.end(), step.args.begin(), step.args.end());
        FreshWorkDir(work, app);
        RunResult got = Run(argv, options);
        EXPECT_EQ(got.status, expected.status) << got.err;
        EXPECT_EQ(WithoutTimes(got.out), WithoutTimes(expected.out));
        EXPECT_EQ(WithoutTimes(got.err), WithoutTimes(expected.err));
    }
}

class DebianApp : public ::testing::TestWithParam<CApp> {};

TEST_P(DebianApp, RunsPackedAsWithJavaCp) { ExpectRunsAsJavaCp(GetParam(), "server"); }

TEST_P(DebianApp, RunsPackedAsWithJavaCpOnTheClientVm) {
    if (!Exists(TestLibjvm("client"))) GTEST_SKIP() << TestJre() << " has no client VM";
    ExpectRunsAsJavaCp(GetParam(), "client");
}

INSTANTIATE_TEST_SUITE_P(Debian, DebianApp, ::testing::ValuesIn(Apps()),
                         [](const ::testing::TestParamInfo<CApp>& info) { return std::string(info.param.name); });

}  // namespace
