// cds=auto on real runtimes: after the first run a background writer dumps the class path's classes,
// the next run maps that archive and records what it loads, the archive of that replaces the first,
// later runs map it, and no cache trouble ever shows in the application's output or its exit status.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::Exists;
using lvrtest::Has;
using lvrtest::ReadFile;
using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

struct Vm {
    std::string name, libjvm, skip;
};

Vm FindVm(const std::string& name) {
    if (name == "server") return {name, lvrtest::TestLibjvm("server"), ""};
    if (name == "client") {
        std::string libjvm = lvrtest::TestLibjvm("client");
        return {name, libjvm, Exists(libjvm) ? "" : "this build's runtime has no client VM"};
    }
    std::string libjvm = std::string(LVR_TEMURIN25) + "/lib/server/libjvm.so";
    if (sizeof(void*) != 8) return {name, libjvm, "Temurin 25 is a 64-bit runtime"};
    return {name, libjvm, Exists(libjvm) ? "" : "Temurin 25 is not installed at " LVR_TEMURIN25};
}

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> WithSuffix(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> found;
    for (const auto& name : Files(dir))
        if (EndsWith(name, suffix)) found.push_back(name);
    return found;
}

// Until the writers are done: no list or temporary file left, and an archive or a failure mark there.
bool Settle(const std::string& dir, int seconds = 180) {
    for (int waited = 0; waited < seconds * 10; ++waited) {
        bool busy = !WithSuffix(dir, ".list").empty() || !WithSuffix(dir, ".tmp").empty();
        bool done = !WithSuffix(dir, ".jsa").empty() || !WithSuffix(dir, ".failed").empty();
        if (!busy && done) return true;
        struct timespec tenth = {0, 100 * 1000 * 1000};
        nanosleep(&tenth, nullptr);
    }
    return false;
}

// The launcher's own trace lines taken out, what is left is what the application printed.
std::string WithoutTrace(const std::string& err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 5, "lvr: ") != 0) kept += line + "\n";
    return kept;
}

// A packed CdsProbe with cds=auto and a cache directory of its own; app.cfg beside it can override.
struct CdsApp {
    TempDir dir;
    std::string exe, cfg, cache;

    CdsApp(const std::string& libjvm, const std::string& extra = "") {
        exe = dir / "app";
        cfg = dir / "app.cfg";
        cache = dir / "cache";
        Repack(libjvm, extra);
    }
    void Repack(const std::string& libjvm, const std::string& extra = "") {
        lvrtest::Pack(exe, "mainclass=CdsProbe\njvmdll=" + libjvm + "\ncds=auto\n" + extra, lvrtest::TestJar());
    }
    std::string Lvr() const { return cache + "/lvr"; }
    std::string Archive() const {
        auto found = WithSuffix(Lvr(), ".jsa");
        return found.size() == 1 ? Lvr() + "/" + found[0] : "";
    }

    // With trace on, the writer keeps the run's standard error, so the run returns when it is done.
    RunResult Run(const std::vector<std::string>& args, bool trace = false, RunOptions options = RunOptions(),
                  const std::string& external = "") const {
        unlink(cfg.c_str());
        if (!external.empty()) WriteFile(cfg, external);
        if (!options.setEnv.count("XDG_CACHE_HOME")) options.setEnv["XDG_CACHE_HOME"] = cache;
        if (trace) options.setEnv["LVR_TRACE"] = "1";
        return RunApplication(exe, args, options);
    }
    // The same run without class-data sharing: what every run must print.
    RunResult Reference(const std::vector<std::string>& args) const {
        return Run(args, false, RunOptions(), "cds=off\n");
    }
};

void ExpectSameRun(const RunResult& got, const RunResult& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(WithoutTrace(got.err), want.err);
}

void ExpectSameOutput(const RunResult& got, const RunResult& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
}

class CdsMechanism : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        vm = FindVm(GetParam());
        if (!vm.skip.empty()) GTEST_SKIP() << vm.skip;
    }
    Vm vm;
};

TEST_P(CdsMechanism, EveryRunAfterTheFirstMapsAnArchive) {
    CdsApp app(vm.libjvm);
    const std::vector<std::string> args = {"beta", "alpha"};
    RunResult want = app.Reference(args);
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(want.out, "words beta,alpha\n");
    EXPECT_FALSE(Exists(app.cache)) << "cds=off must not touch the cache";

    ExpectSameOutput(app.Run(args), want, "first run");
    ASSERT_TRUE(Settle(app.Lvr()));
    struct stat st;
    ASSERT_EQ(stat(app.Lvr().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string archive = app.Archive();
    ASSERT_FALSE(archive.empty()) << ::testing::PrintToString(Files(app.Lvr()));
    std::string stem = archive.substr(0, archive.size() - 4);
    std::string name = stem.substr(app.Lvr().size() + 1);
    EXPECT_EQ(Files(app.Lvr()), (std::vector<std::string>{name + ".jsa", name + ".lock", name + ".seal"}));

    ExpectSameOutput(app.Run(args), want, "warm run");
    RunResult traced = app.Run(args, true);
    ExpectSameRun(traced, want, "traced warm run");
    EXPECT_TRUE(Has(traced.err, "lvr: cds: using archive " + archive)) << traced.err;
    EXPECT_TRUE(Has(traced.err, "lvr: cds: archive " + archive + " used")) << traced.err;
}

// The first run pays nothing but the writer's start: no sharing option reaches its runtime. The second
// maps the archive of the class path's classes and records; the archive of what it loaded takes the
// same name, and from then on runs only map it.
TEST_P(CdsMechanism, OnlyTheSecondRunRecordsAndItsArchiveReplacesTheFirst) {
    CdsApp app(vm.libjvm);
    RunResult want = app.Reference({"s"});
    RunResult first = app.Run({"s"}, true);
    ExpectSameRun(first, want, "first run");
    for (const char* option : {"-XX:DumpLoadedClassList", "-XX:SharedArchiveFile", "-Xlog:cds"})
        EXPECT_FALSE(Has(first.err, std::string("lvr: option ") + option)) << first.err;
    std::string archive = app.Archive();
    ASSERT_FALSE(archive.empty()) << first.err;
    EXPECT_TRUE(Has(first.err, "lvr: cds: archive " + archive + " created (")) << first.err;
    EXPECT_TRUE(Has(first.err, "), of the class path's classes\n")) << first.err;
    const size_t classPathArchive = ReadFile(archive).size();

    RunResult second = app.Run({"s"}, true);
    ExpectSameRun(second, want, "second run");
    EXPECT_TRUE(Has(second.err, "lvr: option -XX:SharedArchiveFile=" + archive + "\n")) << second.err;
    EXPECT_TRUE(Has(second.err, "lvr: option -XX:DumpLoadedClassList=")) << second.err;
    EXPECT_TRUE(Has(second.err, "lvr: cds: archive " + archive + " used")) << second.err;
    EXPECT_TRUE(Has(second.err, "lvr: cds: archive " + archive + " created (")) << second.err;
    EXPECT_FALSE(Has(second.err, "), of the class path's classes\n")) << second.err;
    // The second run loaded only what it needs, far fewer classes than the runtime's start-up list and
    // the JAR hold (and a runtime that loaded every archived class at start would have listed them all).
    EXPECT_LT(ReadFile(archive).size(), classPathArchive);
    std::string stem = archive.substr(app.Lvr().size() + 1, archive.size() - app.Lvr().size() - 5);
    EXPECT_EQ(Files(app.Lvr()), (std::vector<std::string>{stem + ".jsa", stem + ".lock", stem + ".seal"}));

    RunResult third = app.Run({"s"}, true);
    ExpectSameRun(third, want, "third run");
    EXPECT_TRUE(Has(third.err, "lvr: cds: archive " + archive + " used")) << third.err;
    EXPECT_FALSE(Has(third.err, "DumpLoadedClassList")) << third.err;
    EXPECT_FALSE(Has(third.err, "archive writer")) << third.err;
}

TEST_P(CdsMechanism, TheTraceTellsTheArchiveCreated) {
    CdsApp app(vm.libjvm);
    RunResult want = app.Reference({});
    RunResult first = app.Run({}, true);
    ExpectSameRun(first, want, "traced first run");
    EXPECT_TRUE(Has(first.err, "lvr: cds: no archive yet at ")) << first.err;
    EXPECT_TRUE(Has(first.err, "static archive of the class path's classes after the first run")) << first.err;
    ASSERT_FALSE(app.Archive().empty()) << first.err;
    EXPECT_TRUE(Has(first.err, "lvr: cds: archive " + app.Archive() + " created")) << first.err;
}

TEST_P(CdsMechanism, SystemExitStillLeavesAnArchive) {
    CdsApp app(vm.libjvm);
    RunResult want = app.Reference({"exit"});
    ASSERT_EQ(want.status, 3) << want.err;
    ExpectSameOutput(app.Run({"exit"}), want, "first run ending in System.exit");
    ASSERT_TRUE(Settle(app.Lvr()));
    ASSERT_FALSE(app.Archive().empty()) << ::testing::PrintToString(Files(app.Lvr()));
    RunResult traced = app.Run({"exit"}, true);
    ExpectSameRun(traced, want, "warm run ending in System.exit");
    EXPECT_TRUE(Has(traced.err, " used")) << traced.err;
}

TEST_P(CdsMechanism, SixteenFirstRunsAtOnceLeaveOneArchive) {
    CdsApp app(vm.libjvm);
    RunResult want = app.Reference({"x"});
    std::vector<RunResult> results(16);
    std::vector<std::thread> runs;
    for (auto& r : results) runs.emplace_back([&app, &r] { r = app.Run({"x"}); });
    for (auto& t : runs) t.join();
    for (const auto& r : results) ExpectSameOutput(r, want, "one of sixteen first runs");
    ASSERT_TRUE(Settle(app.Lvr()));
    EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 1u) << ::testing::PrintToString(Files(app.Lvr()));
    EXPECT_TRUE(WithSuffix(app.Lvr(), ".failed").empty());
    RunResult traced = app.Run({"x"}, true);
    ExpectSameRun(traced, want, "warm run");
    EXPECT_TRUE(Has(traced.err, " used")) << traced.err;
}

// A damaged or foreign file where the archive should be: the run that meets it prints what it always
// prints, and within two more runs a good archive is back. An archive the runtime refuses although it
// looks right (here another application's, with a seal forged to match) takes the runtime's refusal.
TEST_P(CdsMechanism, DamagedArchivesAreReplaced) {
    CdsApp other(vm.libjvm);
    other.Run({});
    ASSERT_TRUE(Settle(other.Lvr()));
    std::string foreignArchive = ReadFile(other.Archive());
    ASSERT_GT(foreignArchive.size(), 65536u);

    std::string noise(100000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = (char)((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string bytes;
        bool forgeSeal;
    } cases[] = {
        {"cut short", foreignArchive.substr(0, 65536), false},
        {"another application's archive", foreignArchive, false},
        {"another application's archive, sealed", foreignArchive, true},
        {"not an archive", noise, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdsApp app(vm.libjvm);
        RunResult want = app.Reference({"y"});
        app.Run({"y"});
        ASSERT_TRUE(Settle(app.Lvr()));
        std::string archive = app.Archive();
        ASSERT_FALSE(archive.empty());
        std::string stem = archive.substr(0, archive.size() - 4);
        // "lvr-seal 2 <identity> <size> <seconds> <nanoseconds>": the forged seal keeps the identity.
        std::string identity = ReadFile(stem + ".seal").substr(11, 16);
        WriteFile(archive, c.bytes, 0600);
        if (c.forgeSeal) {
            struct stat st;
            ASSERT_EQ(stat(archive.c_str(), &st), 0);
            WriteFile(stem + ".seal", "lvr-seal 2 " + identity + " " + std::to_string((long long)st.st_size) + " " +
                                          std::to_string((long long)st.st_mtim.tv_sec) + " " +
                                          std::to_string((long)st.st_mtim.tv_nsec) + "\n");
        }

        ExpectSameOutput(app.Run({"y"}), want, "run that meets the damaged file");
        EXPECT_FALSE(Exists(archive) && ReadFile(archive) == c.bytes);
        // A refused archive is removed and marked; a file that is not the sealed archive is not even
        // offered. Either way a new archive is written after that run.
        EXPECT_EQ(Exists(stem + ".rejected"), c.forgeSeal);
        ASSERT_TRUE(Settle(app.Lvr()));

        bool used = false;
        for (int run = 0; run < 2 && !used; ++run) {
            RunResult next = app.Run({"y"}, true);
            ExpectSameRun(next, want, "run after the damage");
            used = Has(next.err, " used");
        }
        EXPECT_TRUE(used) << ::testing::PrintToString(Files(app.Lvr()));
        EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 1u);
        EXPECT_FALSE(Exists(stem + ".failed"));
    }
}

// Every way a JAR reaches the class path: each class of the layered application lies in a JAR of its
// own. After a first run has recorded, a warm run takes every one of them from the archive, loads none
// from its JAR, and the application still sees the class path it sees without class-data sharing.
TEST_P(CdsMechanism, EveryClassOfTheClassPathComesFromTheArchive) {
    struct Way {
        const char* cls;
        const char* jar;       // below the application's directory
        const char* manifest;  // its Class-Path, "" for none; $DIR is the application's directory
    } ways[] = {
        {"CdsLayerClasspath", "cp/classpath.jar", ""},
        {"CdsLayerLibs", "lib/libs.jar", "../more/library.jar"},
        {"CdsLayerExeRelative", "deps/exe-relative.jar", ""},
        {"CdsLayerExeAbsolute", "elsewhere/exe-absolute.jar", ""},
        {"CdsLayerLibrary", "more/library.jar", "nested.jar"},
        {"CdsLayerNested", "more/nested.jar", ""},
        {"CdsLayerEnvironment", "env/environment.jar", ""},
    };
    TempDir dir;
    auto classFile = [](const std::string& cls) {
        return ReadFile(std::string(LVR_TEST_CLASSES) + "/" + cls + ".class");
    };
    for (const auto& way : ways) {
        std::string path = dir / way.jar;
        lvrtest::MakeDirs(path.substr(0, path.rfind('/')));
        std::vector<std::pair<std::string, std::string>> files;
        if (*way.manifest)
            files.push_back({"META-INF/MANIFEST.MF",
                             std::string("Manifest-Version: 1.0\r\nClass-Path: ") + way.manifest + "\r\n\r\n"});
        files.push_back({std::string(way.cls) + ".class", classFile(way.cls)});
        WriteFile(path, lvrtest::MakeZip(files));
    }
    // The main JAR as the jar tool writes it, with its manifest deflated and one name absolute, as
    // Debian's JARs name the JARs they need.
    lvrtest::MakeDirs(dir / "main");
    WriteFile(dir / "main/CdsLayers.class", classFile("CdsLayers"));
    WriteFile(dir / "manifest.txt", "Class-Path: deps/exe-relative.jar " + (dir / "elsewhere/exe-absolute.jar") + "\n");
    RunResult jar = lvrtest::Run({LVR_JAR, "cfm", dir / "main.jar", dir / "manifest.txt", "-C", dir / "main", "."});
    ASSERT_EQ(jar.status, 0) << jar.err;
    std::string log = dir / "load.txt";
    lvrtest::Pack(dir / "app",
                  "mainclass=CdsLayers\njvmdll=" + vm.libjvm + "\ncds=auto\nclasspath=cp/classpath.jar\nlibs=lib\n" +
                      "option=-Xlog:class+load=info:file=" + log + "\n",
                  dir / "main.jar");

    std::vector<std::string> args;
    for (const auto& way : ways) args.push_back(way.cls);
    RunOptions options;
    options.setEnv["CLASSPATH"] = dir / "env/environment.jar";
    options.setEnv["XDG_CACHE_HOME"] = dir / "cache";
    auto run = [&](const std::string& external) {
        unlink((dir / "app.cfg").c_str());
        if (!external.empty()) WriteFile(dir / "app.cfg", external);
        return lvrtest::RunApplication(dir / "app", args, options);
    };
    RunResult want = run("cds=off\n");
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(lvrtest::Lines(want.out).size(), 1 + sizeof ways / sizeof ways[0]) << want.out;

    ExpectSameOutput(run(""), want, "first run");
    ASSERT_TRUE(Settle(dir / "cache/lvr"));
    ExpectSameOutput(run(""), want, "warm run");
    std::string loaded = ReadFile(log);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.cls);
        EXPECT_TRUE(Has(loaded, std::string(" ") + way.cls + " source: shared objects file")) << loaded;
    }
    // Nothing of the application from its JARs: every class the log names with a file is one too many.
    std::string fromFiles;
    for (const auto& line : lvrtest::Lines(loaded))
        if (Has(line, " source: file:") || Has(line, " source: jar:")) fromFiles += line + "\n";
    EXPECT_EQ(fromFiles, "");
}

INSTANTIATE_TEST_SUITE_P(Runtimes, CdsMechanism, ::testing::Values("server", "client", "java25"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(Cds, CacheDirectoryTroubleNeverShows) {
    CdsApp app(lvrtest::TestLibjvm());
    RunResult want = app.Reference({});
    WriteFile(app.dir / "plain-file", "x");
    lvrtest::MakeDirs(app.dir / "home");
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::vector<std::string> unset;
        const char* trace;
        std::string archiveDir;  // where the archive appears, or empty
    } cases[] = {
        {"XDG_CACHE_HOME below a file",
         {{"XDG_CACHE_HOME", app.dir / "plain-file/cache"}},
         {},
         "cannot be created",
         ""},
        {"relative XDG_CACHE_HOME, so HOME",
         {{"XDG_CACHE_HOME", "relative/cache"}, {"HOME", app.dir / "home"}},
         {},
         "no archive yet",
         app.dir / "home/.cache/lvr"},
        {"neither variable", {}, {"XDG_CACHE_HOME", "HOME"}, "no cache directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.setEnv = c.env;
        options.unsetEnv = c.unset;
        if (!c.env.count("XDG_CACHE_HOME")) options.setEnv["XDG_CACHE_HOME"] = "";
        ExpectSameOutput(app.Run({}, false, options), want, "untraced");
        RunResult traced = app.Run({}, true, options);
        ExpectSameRun(traced, want, "traced");
        EXPECT_TRUE(Has(traced.err, c.trace)) << traced.err;
        if (!c.archiveDir.empty()) {
            EXPECT_TRUE(Settle(c.archiveDir));
            EXPECT_EQ(WithSuffix(c.archiveDir, ".jsa").size(), 1u);
        }
    }
    EXPECT_FALSE(Exists(app.cache));
}

// Another user: nobody, whose files only root can make here.
const uid_t kOtherUid = 65534;

void ChownTree(const std::string& path, uid_t uid) {
    ASSERT_EQ(system(("chown -R " + std::to_string(uid) + " '" + path + "'").c_str()), 0) << path;
}

// Every entry of a directory with its kind, owner and mode, the directory itself first.
std::string Snapshot(const std::string& dir) {
    std::string text;
    auto describe = [&](const std::string& name, const std::string& path) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return;
        text += name +
                (S_ISLNK(st.st_mode)   ? " link "
                 : S_ISDIR(st.st_mode) ? " dir "
                                       : " file ") +
                std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) + "\n";
    };
    describe(".", dir);
    for (const auto& name : Files(dir)) describe(name, dir + "/" + name);
    return text;
}

// The cache is used only when no one but the effective user could have written it. Otherwise the run
// is the same, no archive is mapped or written there, nothing there changes, and the trace says why.
TEST(CdsTrust, ACacheOthersCouldWriteIsNeitherUsedNorChanged) {
    struct Case {
        const char* name;
        bool needsRoot;
        // After the first run has made an archive: spoils the cache, returns the directory to watch.
        std::function<std::string(CdsApp&, RunOptions&)> harm;
        const char* why;
    } cases[] = {
        {"another user's directory", true,
         [](CdsApp& app, RunOptions&) {
             ChownTree(app.Lvr(), kOtherUid);
             return app.Lvr();
         },
         "the cache directory %s belongs to uid 65534, not to the effective user"},
        {"a directory anyone may write", false,
         [](CdsApp& app, RunOptions&) {
             chmod(app.Lvr().c_str(), 0777);
             return app.Lvr();
         },
         "the cache directory %s may be written by anyone (mode 0777)"},
        {"a directory its group may write", false,
         [](CdsApp& app, RunOptions&) {
             chmod(app.Lvr().c_str(), 0770);
             return app.Lvr();
         },
         "the cache directory %s may be written by its group (mode 0770)"},
        {"a link in place of the directory", false,
         [](CdsApp& app, RunOptions&) {
             std::string real = app.cache + "/real";
             EXPECT_EQ(rename(app.Lvr().c_str(), real.c_str()), 0);
             EXPECT_EQ(symlink(real.c_str(), app.Lvr().c_str()), 0);
             return real;
         },
         "the cache directory %s is a symbolic link"},
        {"root with another user's HOME", true,
         [](CdsApp& app, RunOptions& options) {
             std::string home = app.dir / "home";
             lvrtest::MakeDirs(home);
             EXPECT_EQ(rename(app.cache.c_str(), (home + "/.cache").c_str()), 0);
             ChownTree(home, kOtherUid);
             options.setEnv["XDG_CACHE_HOME"] = "";
             options.setEnv["HOME"] = home;
             return home + "/.cache/lvr";
         },
         "the cache directory %s belongs to uid 65534"},
        {"root with the HOME of another user who has no cache yet", true,
         [](CdsApp& app, RunOptions& options) {
             std::string home = app.dir / "new-home";
             lvrtest::MakeDirs(home);
             ChownTree(home, kOtherUid);
             options.setEnv["XDG_CACHE_HOME"] = "";
             options.setEnv["HOME"] = home;
             return home;
         },
         "no cache directory %s/.cache/lvr is made in %s, which belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            printf("  %s: skipped, making files of another user needs root\n", c.name);
            continue;
        }
        CdsApp app(lvrtest::TestLibjvm());
        RunResult want = app.Reference({"t"});
        app.Run({"t"});
        ASSERT_TRUE(Settle(app.Lvr()));
        RunOptions options;
        std::string watched = c.harm(app, options);
        std::string before = Snapshot(watched);

        ExpectSameOutput(app.Run({"t"}, false, options), want, "untraced");
        RunResult traced = app.Run({"t"}, true, options);
        ExpectSameRun(traced, want, "traced");
        std::string why = c.why;
        for (size_t at; (at = why.find("%s")) != std::string::npos;)
            why.replace(at, 2, watched == app.cache + "/real" ? app.Lvr() : watched);
        EXPECT_TRUE(Has(traced.err, "lvr: cds: off: " + why)) << traced.err;
        EXPECT_FALSE(Has(traced.err, "using archive")) << traced.err;
        EXPECT_EQ(Snapshot(watched), before);
    }
}

// The runtime opens the cache's files by their paths, so the cache is used only where no one but the
// user and root can change where that path leads. A sticky directory (as /tmp is) holding the user's
// own entry, or a link on the way, changes nothing; the archive is then named by its real path.
TEST(CdsTrust, ThePathToTheCacheIsTheUsersOrRoots) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Lays out the directories above the cache below dir; returns XDG_CACHE_HOME.
        std::function<std::string(const TempDir&)> layout;
        const char* real;  // where the cache then really is, below dir
        const char* why;   // why it is refused ("" when it is used); %d is dir
    } cases[] = {
        {"below a sticky directory anyone may write", false,
         [](const TempDir& dir) {
             lvrtest::MakeDirs(dir / "tmp/c");
             chmod((dir / "tmp").c_str(), 01777);
             return dir / "tmp/c";
         },
         "tmp/c", ""},
        {"through a link", false,
         [](const TempDir& dir) {
             lvrtest::MakeDirs(dir / "real/c");
             EXPECT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
             return dir / "link/c";
         },
         "real/c", ""},
        {"below a directory its group may write", false,
         [](const TempDir& dir) {
             lvrtest::MakeDirs(dir / "shared/c");
             chmod((dir / "shared").c_str(), 0775);
             return dir / "shared/c";
         },
         "shared/c", "is reached through %d/shared, which may be written by its group (mode 0775)"},
        {"in another user's entry of a sticky directory", true,
         [](const TempDir& dir) {
             lvrtest::MakeDirs(dir / "tmp/c/lvr");
             chmod((dir / "tmp").c_str(), 01777);
             chmod((dir / "tmp/c/lvr").c_str(), 0700);
             EXPECT_EQ(chown((dir / "tmp/c").c_str(), kOtherUid, kOtherUid), 0);
             return dir / "tmp/c";
         },
         "tmp/c", "is reached through %d/tmp, which may be written by anyone (mode 1777)"},
        {"below another user's directory", true,
         [](const TempDir& dir) {
             lvrtest::MakeDirs(dir / "theirs/c/lvr");
             chmod((dir / "theirs/c/lvr").c_str(), 0700);
             EXPECT_EQ(chown((dir / "theirs").c_str(), kOtherUid, kOtherUid), 0);
             return dir / "theirs/c";
         },
         "theirs/c", "is reached through %d/theirs, which belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            printf("  %s: skipped, making files of another user needs root\n", c.name);
            continue;
        }
        CdsApp app(lvrtest::TestLibjvm());
        RunResult want = app.Reference({"p"});
        TempDir dir;
        RunOptions options;
        options.setEnv["XDG_CACHE_HOME"] = c.layout(dir);
        const std::string lvr = RealPath(dir.path()) + "/" + c.real + "/lvr";
        ExpectSameOutput(app.Run({"p"}, false, options), want, "first run");
        RunResult traced = app.Run({"p"}, true, options);
        ExpectSameRun(traced, want, "traced run");
        std::string why = c.why;
        if (why.empty()) {
            ASSERT_TRUE(Settle(lvr)) << traced.err;
            RunResult warm = app.Run({"p"}, true, options);
            ExpectSameRun(warm, want, "warm run");
            EXPECT_TRUE(Has(warm.err, "lvr: cds: using archive " + lvr + "/")) << warm.err;
            EXPECT_TRUE(Has(warm.err, ".jsa used")) << warm.err;
        } else {
            why.replace(why.find("%d"), 2, RealPath(dir.path()));
            EXPECT_TRUE(Has(traced.err, "lvr: cds: off: the cache directory " + options.setEnv["XDG_CACHE_HOME"] +
                                            "/lvr " + why + ": no archive is used or written there"))
                << traced.err;
            EXPECT_EQ(Files(lvr), std::vector<std::string>());
        }
    }
}

// A link or another user's file in place of an archive or its seal is neither followed nor mapped. It
// goes like a damaged archive, what a link pointed at stays as it was, and a new archive is made.
TEST(CdsTrust, LinksAndOthersFilesInPlaceOfTheArchiveAreNotUsed) {
    struct Case {
        const char* name;
        const char* suffix;
        bool link;  // else the file is handed to another user
        const char* why;
    } cases[] = {
        {"a link in place of the archive", ".jsa", true, ".jsa is a symbolic link: not used, removed"},
        {"a link in place of the seal", ".seal", true, ".seal is a symbolic link: the archive is not used"},
        {"another user's archive", ".jsa", false, ".jsa belongs to uid 65534"},
        {"another user's seal", ".seal", false, ".seal belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.link && geteuid() != 0) {
            printf("  %s: skipped, making files of another user needs root\n", c.name);
            continue;
        }
        CdsApp app(lvrtest::TestLibjvm());
        RunResult want = app.Reference({"u"});
        app.Run({"u"});
        ASSERT_TRUE(Settle(app.Lvr()));
        std::string archive = app.Archive();
        ASSERT_FALSE(archive.empty());
        std::string file = archive.substr(0, archive.size() - 4) + c.suffix;
        std::string target = app.dir / "target", kept = ReadFile(file);
        if (c.link) {
            ASSERT_EQ(rename(file.c_str(), target.c_str()), 0);
            ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
        } else {
            ChownTree(file, kOtherUid);
        }

        RunResult traced = app.Run({"u"}, true);
        ExpectSameRun(traced, want, "run that meets it");
        EXPECT_TRUE(Has(traced.err, c.why)) << traced.err;
        EXPECT_FALSE(Has(traced.err, "using archive")) << traced.err;
        if (c.link) {
            EXPECT_EQ(ReadFile(target), kept);
        }
        RunResult next = app.Run({"u"}, true);
        ExpectSameRun(next, want, "next run");
        EXPECT_TRUE(Has(next.err, "lvr: cds: archive " + archive + " used")) << next.err;
    }
}

// The writer checks again what the run checked: when the cache was opened to others, or the class list
// became a link or another user's while the run recorded (the second run, over the archive of the class
// path's classes), no archive is made.
TEST(CdsTrust, TheWriterKeepsTheSameRules) {
    struct Case {
        const char* name;
        bool needsRoot;
        const char* command;  // run by the application before it ends; $LVR is the cache directory
        const char* why;
    } cases[] = {
        {"the directory opened to everyone", false, "chmod 0777 \"$LVR\"",
         "may be written by anyone (mode 0777) now: no archive is written there"},
        {"the class list replaced by a link", false,
         "cd \"$LVR\" && for f in *.list; do mv \"$f\" ../moved.list && ln -s ../moved.list \"$f\"; done",
         ".list is a symbolic link: not used"},
        {"the class list handed to another user", true, "chown 65534 \"$LVR\"/*.list", ".list belongs to uid 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            printf("  %s: skipped, making files of another user needs root\n", c.name);
            continue;
        }
        CdsApp app(lvrtest::TestLibjvm());
        RunResult want = app.Reference({});
        app.Run({});
        ASSERT_TRUE(Settle(app.Lvr()));
        std::string archive = app.Archive();
        ASSERT_FALSE(archive.empty());
        std::string before = ReadFile(archive);
        RunOptions options;
        options.setEnv["LVR"] = app.Lvr();
        options.setEnv["CDS_PROBE_AT_END"] = c.command;
        RunResult traced = app.Run({}, true, options);
        ExpectSameRun(traced, want, "recording run");
        EXPECT_TRUE(Has(traced.err, "lvr: cds: archive writer ")) << traced.err;
        EXPECT_TRUE(Has(traced.err, c.why)) << traced.err;
        EXPECT_FALSE(Has(traced.err, " created (")) << traced.err;
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_TRUE(WithSuffix(app.Lvr(), ".failed").empty()) << ::testing::PrintToString(Files(app.Lvr()));
    }
}

// A cache on a file system with no room for the archive, or not even for the class list.
TEST(Cds, FullDiskNeverShows) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    for (const char* size : {"1m", "4k"}) {
        SCOPED_TRACE(size);
        CdsApp app(lvrtest::TestLibjvm());
        RunResult want = app.Reference({});
        lvrtest::MakeDirs(app.cache);
        std::string mount = std::string("mount -t tmpfs -o size=") + size + " tmpfs '" + app.cache + "'";
        if (system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
        ExpectSameOutput(app.Run({}), want, "first run");
        Settle(app.Lvr(), 60);
        ExpectSameOutput(app.Run({}), want, "second run");
        RunResult traced = app.Run({}, true);
        ExpectSameRun(traced, want, "traced run");
        Settle(app.Lvr(), 60);
        EXPECT_TRUE(WithSuffix(app.Lvr(), ".jsa").empty()) << ::testing::PrintToString(Files(app.Lvr()));
        EXPECT_TRUE(WithSuffix(app.Lvr(), ".tmp").empty()) << ::testing::PrintToString(Files(app.Lvr()));
        std::string unmount = "umount -l '" + app.cache + "'";
        EXPECT_EQ(system(unmount.c_str()), 0);
    }
}

TEST(Cds, SharingOptionsOfTheUserWin) {
    CdsApp app(lvrtest::TestLibjvm());
    struct Case {
        const char* name;
        std::string external;
        std::map<std::string, std::string> env;
    } cases[] = {
        {"-Xshare", "option=-Xshare:auto\n", {}},
        {"SharedArchiveFile", "option=-XX:SharedArchiveFile=" + (app.dir / "none.jsa") + "\n", {}},
        {"AutoCreateSharedArchive", "option=-XX:-AutoCreateSharedArchive\n", {}},
        {"ArchiveClassesAtExit", "option=-XX:ArchiveClassesAtExit=" + (app.dir / "dynamic.jsa") + "\n", {}},
        {"AOTCache", "option=-XX:AOTCache=" + (app.dir / "none.aot") + "\n", {}},
        {"JAVA_TOOL_OPTIONS", "", {{"JAVA_TOOL_OPTIONS", "-Xshare:auto"}}},
        {"_JAVA_OPTIONS", "", {{"_JAVA_OPTIONS", "-Xshare:auto"}}},
        {"logging in JAVA_TOOL_OPTIONS", "", {{"JAVA_TOOL_OPTIONS", "-Xlog:gc=off"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.setEnv = c.env;
        RunResult r = app.Run({}, true, options, c.external);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.err, "lvr: cds: off: ")) << r.err;
        EXPECT_FALSE(Has(r.err, "DumpLoadedClassList")) << r.err;
        EXPECT_FALSE(Exists(app.cache));
    }
}

TEST(Cds, OnlyAutoSwitchesItOn) {
    CdsApp app(lvrtest::TestLibjvm());
    struct Case {
        const char* external;
        bool on;
        const char* trace;
    } cases[] = {
        {"cds=off\n", false, ""},
        {"cds=OFF\n", false, ""},
        {"cds=\n", false, ""},
        {"cds=yes\n", false, "lvr: cds: value \"yes\" not understood"},
        {"cds=Auto\n", true, "lvr: cds: no archive yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.external);
        RunResult r = app.Run({}, true, RunOptions(), c.external);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.err, c.trace)) << r.err;
        EXPECT_EQ(Has(r.err, "lvr: cds: archive writer "), c.on) << r.err;
        EXPECT_EQ(Exists(app.cache), c.on);
    }
}

// The user's own logging of the sharing tags comes after the launcher's quieting, so it still shows.
TEST(Cds, UserLoggingOfSharingStillShows) {
    CdsApp app(lvrtest::TestLibjvm(), "option=-Xlog:cds=info\n");
    app.Run({});
    ASSERT_TRUE(Settle(app.Lvr()));
    RunResult r = app.Run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "][cds]")) << r.out;
}

TEST(Cds, ARebuiltExecutableGetsANewArchiveAndTheOldOneGoes) {
    CdsApp app(lvrtest::TestLibjvm());
    app.Run({});
    ASSERT_TRUE(Settle(app.Lvr()));
    std::string old = app.Archive();
    ASSERT_FALSE(old.empty());
    app.Repack(lvrtest::TestLibjvm(), "option=-Dbuild=2\n");
    RunResult traced = app.Run({}, true);
    EXPECT_EQ(traced.status, 0) << traced.err;
    std::string fresh = app.Archive();
    ASSERT_FALSE(fresh.empty()) << ::testing::PrintToString(Files(app.Lvr()));
    EXPECT_NE(fresh, old);
    EXPECT_EQ(Files(app.Lvr()).size(), 3u) << ::testing::PrintToString(Files(app.Lvr()));
    EXPECT_TRUE(Has(traced.err, "removing stale " + old)) << traced.err;
}

// A runtime found through PATH is X/bin/../lib/server/libjvm.so to the launcher, through JAVA_HOME
// X/lib/server/libjvm.so: one runtime, whose archive the other way's runs map.
TEST(Cds, OneRuntimeFoundThroughPathOrJavaHomeHasOneArchive) {
    const std::string libjvm = lvrtest::TestLibjvm();
    const std::string jdk = libjvm.substr(0, libjvm.rfind("/lib/"));
    ASSERT_TRUE(Exists(jdk + "/bin/java")) << jdk;
    CdsApp app(libjvm);
    lvrtest::Pack(app.exe, "mainclass=CdsProbe\ncds=auto\njre_order=se\n", lvrtest::TestJar());
    lvrtest::MakeDirs(app.dir / "empty");
    RunOptions byPath, byHome;
    byPath.setEnv["PATH"] = jdk + "/bin:/usr/bin:/bin";
    // Without a PATH that leads to which, the search goes on to JAVA_HOME.
    byHome.setEnv["PATH"] = app.dir / "empty";
    byHome.setEnv["JAVA_HOME"] = jdk;
    RunResult want = app.Run({"w"}, false, byPath, "cds=off\n");
    ASSERT_EQ(want.status, 0) << want.err;

    RunResult first = app.Run({"w"}, true, byPath);
    ExpectSameRun(first, want, "first run, through PATH");
    EXPECT_TRUE(Has(first.err, "runtime chosen (source s): " + jdk + "/bin/../lib/")) << first.err;
    ASSERT_TRUE(Settle(app.Lvr()));
    const std::string archive = app.Archive();
    ASSERT_FALSE(archive.empty()) << ::testing::PrintToString(Files(app.Lvr()));

    RunResult other = app.Run({"w"}, true, byHome);
    ExpectSameRun(other, want, "through JAVA_HOME");
    EXPECT_TRUE(Has(other.err, "runtime chosen (source e): " + jdk + "/lib/")) << other.err;
    EXPECT_TRUE(Has(other.err, "lvr: cds: archive " + archive + " used")) << other.err;
    EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 1u) << ::testing::PrintToString(Files(app.Lvr()));
}

// Runs with other options (here JAVA_TOOL_OPTIONS) are other variants of the same executable and
// runtime, each with an archive of its own. A writer never removes another variant's files: not the
// class list of a run still recording, not an archive made before.
TEST(Cds, EveryVariantKeepsItsArchive) {
    CdsApp app(lvrtest::TestLibjvm());
    auto variant = [](const char* x) {
        RunOptions options;
        options.setEnv["JAVA_TOOL_OPTIONS"] = std::string("-Dx=") + x;
        return options;
    };
    std::map<std::string, RunResult> want;
    for (const char* x : {"1", "2", "3"}) want[x] = app.Run({"v"}, false, variant(x), "cds=off\n");
    ASSERT_EQ(want["1"].status, 0) << want["1"].err;
    // The first runs of two variants, one after the other: each leaves the archive of its class path.
    for (const char* x : {"1", "2"}) {
        ExpectSameOutput(app.Run({"v"}, false, variant(x)), want[x], "first run");
        ASSERT_TRUE(Settle(app.Lvr()));
    }
    EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 2u) << ::testing::PrintToString(Files(app.Lvr()));

    // At once: the second variant records until the first one's writer has made its archive.
    std::string go = app.dir / "go";
    RunOptions waiting = variant("2");
    waiting.setEnv["CDS_PROBE_AT_END"] =
        "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done";
    RunResult second;
    std::thread run([&] { second = app.Run({"v"}, false, waiting); });
    for (int i = 0; i < 1800 && WithSuffix(app.Lvr(), ".list").empty(); ++i) usleep(100000);
    // Traced, the run returns once its writer is done.
    RunResult first = app.Run({"v"}, true, variant("1"));
    ExpectSameRun(first, want["1"], "first variant");
    EXPECT_TRUE(Has(first.err, ".jsa created (")) << first.err;
    EXPECT_EQ(WithSuffix(app.Lvr(), ".list").size(), 1u) << ::testing::PrintToString(Files(app.Lvr()));
    WriteFile(go, "");
    run.join();
    ExpectSameOutput(second, want["2"], "second variant, at the same time");
    ASSERT_TRUE(Settle(app.Lvr()));
    EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 2u) << ::testing::PrintToString(Files(app.Lvr()));

    // After the others.
    ExpectSameOutput(app.Run({"v"}, false, variant("3")), want["3"], "third variant");
    ASSERT_TRUE(Settle(app.Lvr()));
    for (const char* x : {"1", "2", "3"}) {
        SCOPED_TRACE(x);
        RunResult traced = app.Run({"v"}, true, variant(x));
        ExpectSameRun(traced, want[x], "warm run");
        EXPECT_TRUE(Has(traced.err, ".jsa used")) << traced.err;
    }
    EXPECT_EQ(WithSuffix(app.Lvr(), ".jsa").size(), 3u) << ::testing::PrintToString(Files(app.Lvr()));
}

// The archive of a replaced executable goes only when a writer for the new one has made its own: one
// that made nothing (here: its class list became a link) leaves everything as it was. Where the
// archive of the class path's classes could not be made, the first run records at once.
TEST(Cds, AWriterThatMadeNothingRemovesNothing) {
    CdsApp app(lvrtest::TestLibjvm());
    app.Run({});
    ASSERT_TRUE(Settle(app.Lvr()));
    std::string old = app.Archive();
    ASSERT_FALSE(old.empty());
    app.Repack(lvrtest::TestLibjvm());
    // The new executable's stem, from a run with a cache of its own (the stem does not depend on it).
    RunOptions elsewhere;
    elsewhere.setEnv["XDG_CACHE_HOME"] = app.dir / "elsewhere";
    RunResult probe = app.Run({}, true, elsewhere);
    const std::string marker = "lvr: cds: no archive yet at " + app.dir / "elsewhere/lvr/";
    size_t at = probe.err.find(marker);
    ASSERT_NE(at, std::string::npos) << probe.err;
    size_t end = probe.err.find(".jsa:", at);
    ASSERT_NE(end, std::string::npos) << probe.err;
    WriteFile(app.Lvr() + "/" + probe.err.substr(at + marker.size(), end - at - marker.size()) + ".classpath.failed",
              "");
    RunOptions options;
    options.setEnv["LVR"] = app.Lvr();
    options.setEnv["CDS_PROBE_AT_END"] =
        "cd \"$LVR\" && for f in *.pid*.list; do mv \"$f\" ../moved.list && ln -s ../moved.list \"$f\"; done";
    RunResult traced = app.Run({}, true, options);
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_TRUE(Has(traced.err, "lvr: cds: no archive yet at " + app.Lvr() + "/")) << traced.err;
    EXPECT_TRUE(Has(traced.err, ": recording the class list in ")) << traced.err;
    EXPECT_TRUE(Has(traced.err, ".list is a symbolic link: not used")) << traced.err;
    EXPECT_TRUE(Exists(old)) << traced.err;
    EXPECT_FALSE(Has(traced.err, "removing stale")) << traced.err;
}

// An executable replaced while its first run records: the writer makes no archive for the old one
// (no run could use it, and it would count the new one's files as older), and the next run records.
TEST(Cds, NoArchiveIsMadeForAReplacedExecutable) {
    CdsApp app(lvrtest::TestLibjvm());
    RunResult want = app.Reference({});
    RunOptions options;
    options.setEnv["EXE"] = app.exe;
    options.setEnv["CDS_PROBE_AT_END"] = "touch -d @2000000000 \"$EXE\"";
    RunResult traced = app.Run({}, true, options);
    ExpectSameRun(traced, want, "recording run");
    EXPECT_TRUE(Has(traced.err, "has been replaced since the run")) << traced.err;
    EXPECT_TRUE(WithSuffix(app.Lvr(), ".jsa").empty()) << ::testing::PrintToString(Files(app.Lvr()));
    EXPECT_TRUE(WithSuffix(app.Lvr(), ".failed").empty()) << ::testing::PrintToString(Files(app.Lvr()));
    RunResult next = app.Run({}, true);
    EXPECT_TRUE(Has(next.err, "lvr: cds: no archive yet at ")) << next.err;
    EXPECT_TRUE(Has(next.err, ".jsa created (")) << next.err;
}

// Runtimes the launcher cannot tell apart or that are too old, and class paths no archive can hold.
TEST(Cds, WithoutASuitableRuntimeOrClassPathNothingIsAdded) {
    TempDir dir;
    std::string real = lvrtest::TestLibjvm();
    for (const char* tree : {"old", "unknown"}) {
        lvrtest::MakeDirs(dir / (std::string(tree) + "/lib/server"));
        ASSERT_EQ(symlink(real.c_str(), (dir / (std::string(tree) + "/lib/server/libjvm.so")).c_str()), 0);
    }
    WriteFile(dir / "old/release", "JAVA_VERSION=\"11.0.2\"\n");
    lvrtest::MakeDirs(dir / "classes");
    WriteFile(dir / "classes/Extra.class", "not really");
    struct Case {
        const char* name;
        std::string libjvm, extra, trace;
    } cases[] = {
        {"Java 11", dir / "old/lib/server/libjvm.so", "", "is Java 11; automatic archives need Java 13"},
        {"no release file", dir / "unknown/lib/server/libjvm.so", "", "no release file near"},
        {"a directory on the class path", real, "classpath=" + (dir / "classes") + "\n", "is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdsApp app(c.libjvm, c.extra);
        RunResult want = app.Reference({"z"});
        RunResult r = app.Run({"z"}, true);
        ExpectSameRun(r, want, c.name);
        EXPECT_TRUE(Has(r.err, "lvr: cds: off: ")) << r.err;
        EXPECT_TRUE(Has(r.err, c.trace)) << r.err;
        EXPECT_FALSE(Exists(app.cache));
    }
}

}  // namespace
