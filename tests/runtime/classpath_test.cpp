// Class path assembly: the executable, classpath entries, libs directories, then the environment.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/os.h"
#include "runtime_fixture.h"

namespace {

using rttest::Str;

// Builds real file trees through the fixture and compares the class path strings the runtime code
// returns with expected ones. A test lays out its files first, since relative names resolve by
// what exists on disk, then calls Configure, then Build. Scan goes straight to the directory walk
// and needs no Configure. Its results are checked partly against ReferenceWalk, a separate walk of
// the same tree, and partly against literal lists. Expected results of Build start with the path
// of the running test binary.
std::string ExePath() {
    char buf[4096];
    int n = OsGetExePath(buf, sizeof buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

// The walk the class path must reproduce, written against lstat: depth first in listing order,
// links never descended into.
void ReferenceWalk(const std::string& dir, std::string& out) {
    // Names are copied out and the directory is closed before any recursion, so only one directory
    // is open at a time however deep the tree goes. A directory that cannot be opened adds
    // nothing.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& name : names) {
        // Without this the recursion would re-enter the same directory or climb to its parent.
        if (name == "." || name == "..") continue;
        struct stat st;
        // lstat describes the link itself, so a link to a directory is not S_ISDIR and goes on to
        // the suffix test: "linkdir" is dropped there, "link.jar" is kept. dir must end in a
        // slash, as the name is joined on directly.
        if (lstat((dir + name).c_str(), &st) != 0) continue;
        // Tested before the suffix, so a directory called "y.jar" is walked and not listed.
        if (S_ISDIR(st.st_mode)) {
            ReferenceWalk(dir + name + "/", out);
            continue;
        }
        // The last dot counts: "c.jar.txt" yields ".txt" and is left out, a file named just ".jar"
        // yields ".jar" and is kept.
        size_t dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        std::string ext = name.substr(dot);
        if (strcasecmp(ext.c_str(), ".jar") == 0 || strcasecmp(ext.c_str(), ".zip") == 0) out += ":" + dir + name;
    }
}

class ClassPath : public rttest::RuntimeFixture {
protected:
    std::string Build() { return Str(BuildClassPath(*settings)); }
    // The accumulator starts empty, so a result with hits begins with ":" and one without is "".
    std::string Scan(const std::string& dir) {
        MyCString acc;
        ScanLibraryDirectory(dir.c_str(), acc);
        return Str(acc);
    }
    const std::string exe = ExePath();
};

TEST_F(ClassPath, ResolveRelativePath) {
    Touch("app/in-app");
    Touch("work/in-work");
    Touch("app/in-both");
    Touch("work/in-both");
    Configure("");
    struct Case {
        const char* path;
        std::string expected;
    };
    // A leading slash, a leading backslash or a drive-style "c:" leaves the path unchanged. Other
    // names are tried in the application directory, then the working directory; "nowhere" is in
    // neither and falls back to the first.
    const Case cases[] = {
        {"/abs/x.jar", "/abs/x.jar"},    {"\\x.jar", "\\x.jar"},
        {"c:x.jar", "c:x.jar"},          {"in-app", App() + "in-app"},
        {"in-work", Work() + "in-work"}, {"in-both", App() + "in-both"},
        {"nowhere", App() + "nowhere"},  {"", App()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Str(ResolveRelativePath(*settings, MyCString(c.path))), c.expected);
    }
}

TEST_F(ClassPath, NothingConfiguredIsTheExecutableAlone) {
    Configure("option=-Xmx1m");
    EXPECT_EQ(Build(), exe);
}

TEST_F(ClassPath, ClasspathEntriesInLineOrderBeforeLibraries) {
    Touch("work/a.jar");
    Touch("app/both.jar");
    Touch("work/both.jar");
    Touch("lib1/z.jar");
    env.Set("LVRTEST_CP", root / "x");
    // The libs line comes first here but its jar is expected last. The second key tests upper case
    // and surrounding blanks.
    Configure("libs=" + (root / "lib1") +
              "\n"
              "classpath=:a.jar::b.jar:\n"
              "  CLASSPATH = both.jar:/abs/c.jar:$LVRTEST_CP/d.jar:%LVRTEST_UNSET%\n");
    // ":a.jar::b.jar:" gives two entries, as empty pieces are dropped. b.jar exists nowhere and so
    // gets the application directory; the unset variable keeps its literal text and is then
    // resolved like a relative name.
    EXPECT_EQ(Build(), exe + ":" + Work() + "a.jar" + ":" + App() + "b.jar" + ":" + App() + "both.jar" +
                           ":/abs/c.jar:" + (root / "x/d.jar") + ":" + App() + "%LVRTEST_UNSET%" + ":" +
                           (root / "lib1/z.jar"));
}

TEST_F(ClassPath, LibsWalkDepthFirstWithoutFollowingLinks) {
    for (const char* f : {"A.JAR", "b.Zip", "d.jAr", ".jar", "c.jar.txt", "noext", "jar", "sub/x.jar",
                          "sub/deeper/y.zip", "sub/deeper/readme", "y.jar/z.zip", "elsewhere/e.jar"})
        Touch(std::string(f).find("elsewhere") == 0 ? f : "libs/" + std::string(f));
    Dir("libs/empty");
    Link(root / "elsewhere", "libs/linkdir");
    Link(root / "elsewhere/e.jar", "libs/link.jar");
    const std::string d = root / "libs/";

    std::string got = Scan(root / "libs");
    std::string reference;
    ReferenceWalk(d, reference);
    // Listing order depends on the file system, so the full string is compared with the reference
    // walk and not with a fixed list.
    EXPECT_EQ(got, reference);

    // Separators on both sides force whole-entry matches: without the closing one, "y.jar" would
    // be found inside "y.jar/z.zip". The colon added to got lets its last entry match too.
    auto has = [&](const std::string& rel) { return (got + ":").find(":" + d + rel + ":") != std::string::npos; };
    for (const char* in :
         {"A.JAR", "b.Zip", "d.jAr", ".jar", "sub/x.jar", "sub/deeper/y.zip", "y.jar/z.zip", "link.jar"})
        EXPECT_TRUE(has(in)) << in;
    for (const char* out : {"c.jar.txt", "noext", "jar", "y.jar", "sub", "linkdir/e.jar", "sub/deeper/readme"})
        EXPECT_FALSE(has(out)) << out;
    // A linked jar appears under its link's name, never its target's.
    EXPECT_EQ(got.find(root / "elsewhere"), std::string::npos);
    EXPECT_EQ(Scan(root / "libs/"), got);
    EXPECT_EQ(Scan(root / "missing"), "");
}

TEST_F(ClassPath, LibsLinesResolvedAndAppendedInOrder) {
    Touch("work/rel/r.jar");
    Touch("abs/a.jar");
    Touch("app/app.jar");
    Dir("app/nojars");
    struct Case {
        std::string config;
        std::string expected;
    };
    const Case cases[] = {
        {"libs=rel\nlibs=" + (root / "abs"), ":" + Work() + "rel/r.jar:" + (root / "abs/a.jar")},
        {"libs=" + (root / "abs") + "\nlibs=rel", ":" + (root / "abs/a.jar") + ":" + Work() + "rel/r.jar"},
        {"libs=nojars\nlibs=missing", ""},
        {"libs=", ":" + App() + "app.jar"},  // an empty value is the application directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Configure(c.config);
        EXPECT_EQ(Build(), exe + c.expected);
    }
}

TEST_F(ClassPath, LibsTwoHundredLevelsDeep) {
    std::string rel = "deep";
    std::string expected;
    // The path below root grows to about 1,700 characters. A walk that gave up at level 100 would
    // lose at150.jar and at200.jar.
    for (int level = 1; level <= 200; ++level) {
        rel += "/level" + std::to_string(level);
        if (level % 50 == 0) expected += ":" + (root / rel) + "/at" + std::to_string(level) + ".jar";
    }
    lvrtest::MakeDirs(root / rel);
    for (int level = 50; level <= 200; level += 50) {
        std::string dir = root / "deep";
        for (int i = 1; i <= level; ++i) dir += "/level" + std::to_string(i);
        lvrtest::WriteFile(dir + "/at" + std::to_string(level) + ".jar", "x");
    }
    EXPECT_EQ(Scan(root / "deep"), expected);
}

TEST_F(ClassPath, EnvironmentClassPathsLast) {
    Touch("lib/l.jar");
    struct Case {
        const char* classpath;  // null: unset
        const char* classPathAlt;
        std::string tail;
    };
    // A variable that is set but empty still adds its separator, so two empty ones give "::",
    // while an unset one adds nothing.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {"", nullptr, ":"},
        {"a.jar:b.jar", nullptr, ":a.jar:b.jar"},
        {nullptr, "c.jar", ":c.jar"},
        {"a.jar", "c.jar", ":a.jar:c.jar"},
        {"", "", "::"},
        {"$HOME/x.jar", nullptr, ":$HOME/x.jar"},  // verbatim
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("CLASSPATH=") + (c.classpath ? c.classpath : "(unset)") +
                     " CLASS_PATH=" + (c.classPathAlt ? c.classPathAlt : "(unset)"));
        // Unsetting explicitly keeps a value from the previous case or the caller's environment
        // out of this one.
        if (c.classpath)
            env.Set("CLASSPATH", c.classpath);
        else
            env.Unset("CLASSPATH");
        if (c.classPathAlt)
            env.Set("CLASS_PATH", c.classPathAlt);
        else
            env.Unset("CLASS_PATH");
        Configure("classpath=/c.jar\nlibs=" + (root / "lib"));
        EXPECT_EQ(Build(), exe + ":/c.jar:" + (root / "lib/l.jar") + c.tail);
    }
}

}  // namespace
