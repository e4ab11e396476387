// The runtime search: jre_order and its sources, JRE_HOME/JAVA_HOME, and the java on PATH.
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using rttest::Arch;
using rttest::Str;

class Search : public rttest::RuntimeFixture {
protected:
    std::string Find() { return Str(FindJavaRuntime(*settings)); }
    std::string OnPath() { return Str(FindRuntimeOnPath(*settings)); }
    std::string FromEnvironment() { return Str(FindRuntimeFromEnvironment(*settings)); }
    static void Unlink(const std::string& path) { unlink(path.c_str()); }
    // A runtime tree below root/rel in the Java 9+ layout; returns its top directory.
    std::string Runtime(const std::string& rel) {
        Touch(rel + "/bin/java", "#!/bin/sh\n", 0755);
        Touch(rel + "/lib/server/libjvm.so");
        return root / rel;
    }
};

TEST_F(Search, OrderLettersAndTheirSources) {
    std::string dll = Touch("dll/libjvm.so");
    Runtime("app/jre");
    Runtime("s");
    Runtime("e");
    Runtime("installed/i");
    Touch("installed/i/release", "JAVA_VERSION=\"17\"\n");
    const std::string expected[] = {
        root / "dll/libjvm.so", App() + "./jre/lib/server/libjvm.so", root / "s/bin/../lib/server/libjvm.so",
        lvrtest::RealPath(root / "installed/i") + "/lib/server/libjvm.so", root / "e/lib/server/libjvm.so"};
    auto want = [&](char source) -> std::string {
        const char* letters = "cbsie";
        return source ? expected[strchr(letters, source) - letters] : "";
    };
    struct Case {
        const char* order;    // the jre_order line, or null for none
        const char* sources;  // which of c, b, s, i, e can answer
        char expected;        // the source that answers, 0 for none
    };
    const Case cases[] = {
        {nullptr, "cbse", 'c'},
        {"jre_order=", "cbse", 'c'},
        {"jre_order=E", "cbse", 'e'},
        {"jre_order=123", "cbse", 'c'},
        {"jre_order=x9e!", "cbse", 'e'},
        {"jre_order=i", "cbse", 0},
        {"jre_order=II", "cbse", 0},
        {"jre_order=ib", "cbse", 'b'},
        {"jre_order=SB", "cbse", 's'},
        {"jre_order=es", "cbse", 'e'},
        {"jre_order=bC", "cbse", 'b'},
        {nullptr, "bse", 'b'},
        {nullptr, "se", 's'},
        {nullptr, "e", 'e'},
        {nullptr, "", 0},
        {"jre_order=ec", "c", 'c'},
        {"jre_order=cc", "bse", 0},
        {"jre_order=sbc", "cb", 'b'},
        {nullptr, "ie", 'i'},
        {nullptr, "sie", 's'},
        {"jre_order=ei", "ie", 'e'},
        {"jre_order=I", "cbsie", 'i'},
        {"jre_order=cbse", "ie", 'e'},
    };
    for (const Case& c : cases) {
        std::string present = c.sources;
        SCOPED_TRACE(std::string(c.order ? c.order : "(no jre_order)") + " with sources " + present);
        std::string config;
        if (present.find('c') != std::string::npos) config += "jvmdll=" + dll + "\n";
        if (present.find('b') == std::string::npos) config += "jre=" + (root / "no-such-jre") + "\n";
        if (c.order) config += std::string(c.order) + "\n";
        env.Set("PATH", (present.find('s') != std::string::npos ? (root / "s/bin") + ":" : "") + ToolsDir());
        Unlink(SystemPlace() + "i");
        if (present.find('i') != std::string::npos) Link(root / "installed/i", "sys/i");
        if (present.find('e') != std::string::npos)
            env.Set("JAVA_HOME", root / "e");
        else
            env.Unset("JAVA_HOME");
        Configure(config);
        EXPECT_EQ(Find(), want(c.expected));
    }
}

TEST_F(Search, ConfiguredLibrary) {
    Touch("work/w/libjvm.so");
    Touch("work/both/libjvm.so");
    Touch("app/both/libjvm.so");
    Touch("app/home/libjvm.so");
    std::string text = Touch("text/libjvm.so", "not a library");
    std::string foreign = Touch("foreign/libjvm.so", rttest::ForeignElfHeader());
    std::string jre = Runtime("jre");
    env.Set("LVRTEST_DIR", root / "dll");
    Touch("dll/libjvm.so");
    struct Case {
        std::string jvmdll;
        std::string expected;
    };
    const std::string fallback = jre + "/lib/server/libjvm.so";
    const Case cases[] = {
        {"w/libjvm.so", Work() + "w/libjvm.so"},  // below the working directory only
        {"both/libjvm.so", App() + "both/libjvm.so"},
        {"none/libjvm.so", fallback},  // in neither: passed over
        {"$LVRTEST_DIR/libjvm.so", root / "dll/libjvm.so"},
        {"%APPLICATION_HOME%home/libjvm.so", App() + "home/libjvm.so"},
        {"%LVRTEST_UNSET%/libjvm.so", fallback},
        {text, text},  // readable but no library: found, loading reports it
        {foreign, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jvmdll);
        Configure("jre_order=cb\njvmdll=" + c.jvmdll + "\njre=" + jre);
        EXPECT_EQ(Find(), c.expected);
    }
}

TEST_F(Search, UnreadableConfiguredLibraryIsPassedOver) {
    std::string locked = Touch("locked/libjvm.so", "x", 0);
    std::string jre = Runtime("jre");
    std::string found = rttest::RunUnprivileged(root.path(), [&] {
        Configure("jre_order=cb\njvmdll=" + locked + "\njre=" + jre);
        return Find();
    });
    EXPECT_EQ(found, jre + "/lib/server/libjvm.so");
}

TEST_F(Search, ConfiguredDirectory) {
    struct Case {
        const char* name;
        std::vector<std::string> runtimes;  // trees to create below the case's root
        std::string jre;                    // the jre line, empty for none
        std::string expected;               // below the case's root
    };
    env.Set("LVRTEST_DIR", root / "case5/elsewhere");
    const Case cases[] = {
        {"default beside the executable", {"app/jre", "work/jre"}, "", "app/./jre/lib/server/libjvm.so"},
        {"default in the working directory", {"work/jre"}, "", "work/./jre/lib/server/libjvm.so"},
        {"relative, below the working directory only", {"work/rt"}, "jre=rt", "work/rt/lib/server/libjvm.so"},
        {"relative, beside the executable first", {"app/rt", "work/rt"}, "jre=rt/", "app/rt/lib/server/libjvm.so"},
        {"absent everywhere", {}, "", ""},
        {"expanded", {"elsewhere"}, "jre=$LVRTEST_DIR", "elsewhere/lib/server/libjvm.so"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = "case" + std::to_string(n++);
        Dir(base + "/app");
        Dir(base + "/work");
        for (const std::string& r : c.runtimes) Runtime(base + "/" + r);
        Configure("jre_order=b\n" + c.jre, root / (base + "/app/"), root / (base + "/work/"));
        EXPECT_EQ(Find(), c.expected.empty() ? "" : root / (base + "/" + c.expected));
    }
}

TEST_F(Search, EnvironmentJreHomeThenJavaHome) {
    std::string r = Runtime("r");
    std::string e = Runtime("e");
    Dir("empty");
    struct Case {
        const char* jreHome;  // null: unset
        const char* javaHome;
        std::string expected;
    };
    const std::string rFound = r + "/lib/server/libjvm.so", eFound = e + "/lib/server/libjvm.so";
    const std::string emptyDir = root / "empty", missing = root / "missing";
    const Case cases[] = {
        {"", e.c_str(), eFound},
        {emptyDir.c_str(), e.c_str(), eFound},
        {missing.c_str(), e.c_str(), eFound},
        {r.c_str(), e.c_str(), rFound},
        {r.c_str(), nullptr, rFound},
        {nullptr, e.c_str(), eFound},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
        {"$LVRTEST_R", nullptr, ""},  // verbatim: not expanded
    };
    env.Set("LVRTEST_R", r);
    Configure("jre_order=e");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("JRE_HOME=") + (c.jreHome ? c.jreHome : "(unset)") +
                     " JAVA_HOME=" + (c.javaHome ? c.javaHome : "(unset)"));
        if (c.jreHome)
            env.Set("JRE_HOME", c.jreHome);
        else
            env.Unset("JRE_HOME");
        if (c.javaHome)
            env.Set("JAVA_HOME", c.javaHome);
        else
            env.Unset("JAVA_HOME");
        EXPECT_EQ(FromEnvironment(), c.expected);
        EXPECT_EQ(Find(), c.expected);
    }
}

TEST_F(Search, JavaOnPathThroughLinks) {
    if (rttest::RealWhich().empty()) GTEST_SKIP() << "no which command here";
    Runtime("jdk");
    Touch("legacy/bin/java", "#!/bin/sh\n", 0755);
    Touch(Arch("legacy/lib/@/server/libjvm.so"));
    const std::string real = root / "jdk/bin/java";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link below root -> link text
        std::string path;                                        // directories below root, ":"-joined
        std::string expected;                                    // below root, empty for none
        bool withWhich = true;
    };
    const Case cases[] = {
        {"the command itself", {}, "jdk/bin", "jdk/bin/../lib/server/libjvm.so"},
        {"classic layout", {}, "legacy/bin", Arch("legacy/bin/../lib/@/server/libjvm.so")},
        {"absolute links",
         {{"abs/java", root / "abs2/java"}, {"abs2/java", real}},
         "abs",
         "jdk/bin/../lib/server/libjvm.so"},
        {"relative links, each from its own directory",
         {{"rel/bin/java", "../alt/java"}, {"rel/alt/java", "../../jdk/bin/java"}},
         "rel/bin",
         "rel/bin/../alt/../../jdk/bin/../lib/server/libjvm.so"},
        {"relative link in the same directory, then absolute",
         {{"same/java", "java-17"}, {"same/java-17", real}},
         "same",
         "jdk/bin/../lib/server/libjvm.so"},
        {"absolute link, then relative",
         {{"mix/java", root / "mix2/bin/java"}, {"mix2/bin/java", "../../jdk/bin/java"}},
         "mix",
         "mix2/bin/../../jdk/bin/../lib/server/libjvm.so"},
        {"no java on the path", {}, "", ""},
        {"no which on the path", {}, "jdk/bin", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& l : c.links) Link(l.second, l.first);
        std::string path = c.path.empty() ? "" : root / c.path;
        if (c.withWhich) path += (path.empty() ? "" : ":") + ToolsDir();
        env.Set("PATH", path);
        Configure("");
        EXPECT_EQ(OnPath(), c.expected.empty() ? "" : root / c.expected);
    }
}

// A which that prints what the test says, to reach outputs a real which never gives.
TEST_F(Search, JavaOnPathOutputAndLinkBounds) {
    Runtime("jdk");
    const std::string real = root / "jdk/bin/java";
    Touch("fake/which", "#!/bin/sh\nprintf '%s' \"$LVRTEST_WHICH\"\n", 0755);
    env.Set("PATH", root / "fake");
    Link("b", "loop/a");
    Link("a", "loop/b");
    // chainN/java -> l1 -> ... -> l(N-1) -> the real command: N links in all, relative texts.
    for (int n : {40, 41}) {
        std::string dir = "chain" + std::to_string(n) + "/";
        for (int i = 0; i < n; ++i) {
            std::string name = i == 0 ? "java" : "l" + std::to_string(i);
            Link(i == n - 1 ? real : "l" + std::to_string(i + 1), dir + name);
        }
    }
    const std::string found = root / "jdk/bin/../lib/server/libjvm.so";
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {"first word only", " \n\t" + real + "\n/usr/bin/java\n", found},
        {"words after the path", real + " (from PATH)", found},
        {"nothing", "", ""},
        {"blanks only", " \n \n", ""},
        {"no path", "java", ""},
        {"longer than any path", "/" + std::string(5000, 'a'), ""},
        {"a loop of links", root / "loop/a", ""},
        {"40 links", root / "chain40/java", found},  // the last link is absolute
        {"41 links", root / "chain41/java", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.Set("LVRTEST_WHICH", c.output);
        Configure("");
        EXPECT_EQ(OnPath(), c.expected);
    }
}

}  // namespace
