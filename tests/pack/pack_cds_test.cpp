// A bundled application with cds=auto ships the archive of its own classes: every user's first run
// maps it without a cache of their own; one that does not fit the run, or that someone else could have
// written, gives way silently to the per-user archive. Its package carries the archive, or makes it
// when installed and removes it when removed, where the runtime checks the installed paths.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

using lvrtest::Has;
const char kTemurin25[] = "/usr/lib/jvm/temurin-25-jdk-amd64";

// The launcher's own trace lines taken out.
std::string WithoutTrace(const std::string& err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 5, "lvr: ") != 0) kept += line + "\n";
    return kept;
}

// Another user's view: files under dir become reachable for everyone, as an installed bundle is.
void OpenToEveryone(const std::string& dir) {
    std::string path = dir;
    while (path.size() > 1) {
        chmod(path.c_str(), 0755);
        path = path.substr(0, path.rfind('/'));
        if (path == "/tmp" || path.empty()) break;
    }
}

struct CRun {
    std::string exe, home;
    std::vector<std::string> args{"b", "a"};
    bool trace = false;
    int uid = -1;         // run as this user (root only)
    std::string closing;  // a shell's redirection that closes a standard stream ("<&-"), or empty

    RunResult operator()() const {
        std::vector<std::string> argv;
        if (uid >= 0)
            argv = {FindProgram("setpriv"), "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                    "--clear-groups", "--"};
        if (!closing.empty()) argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$@\" " + closing, "sh"});
        argv.push_back(exe);
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        for (const char* name : {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH", "JAVA_HOME",
                                 "JRE_HOME", "XDG_CACHE_HOME", "LVR_TRACE"})
            options.unsetEnv.push_back(name);
        options.setEnv["HOME"] = home;
        if (trace) options.setEnv["LVR_TRACE"] = "1";
        options.cwd = "/";
#if defined(__SANITIZE_ADDRESS__)
        // As BundledCommand says: the sanitizer's dlopen misses the runtime's $ORIGIN, so the runtime's
        // lib/ (beside the real executable, also for the package's /usr/bin link) is named here.
        std::string real = RealPath(exe);
        options.setEnv["LD_LIBRARY_PATH"] = real.substr(0, real.rfind('/')) + "/jre/lib";
#endif
        return lvrtest::Run(argv, options);
    }
};

// dist/probe: CdsProbe bundled with this build's JDK (or another), cds=auto and the VM variant.
struct CBundle {
    TempDir tmp;
    std::string dist, exe, home;

    explicit CBundle(const std::string& variant, const std::string& name = "probe") {
        dist = tmp / "dist";
        exe = dist + "/" + name;
        home = tmp / "home";
        MakeDirs(dist);
        MakeDirs(home);
        WriteFile(tmp / "app.cfg", "mainclass=CdsProbe\ncds=auto\nvm=" + variant + "\n");
    }
    RunResult Pack(const std::vector<std::string>& extra = {}, const std::string& jdk = TestJre()) {
        std::vector<std::string> args{"-l", LVR_BINARY, "-c", tmp / "app.cfg", "-j", TestJar(), "--runtime",
                                      jdk,  "-o",       exe};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPack(args);
    }

    CRun Run(bool trace = false) const {
        CRun run;
        run.exe = exe;
        run.home = home;
        run.trace = trace;
        return run;
    }
    // What every run must print: a run with sharing off (an external configuration file, removed after).
    RunResult Reference() const {
        WriteFile(exe + ".cfg", "cds=off\n");
        RunResult r = Run()();
        unlink((exe + ".cfg").c_str());
        return r;
    }
};

void ExpectSameRun(const RunResult& got, const RunResult& want) {
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(WithoutTrace(got.err), want.err);
}

class PackCds : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

// Packed once with each VM and each class list; the first run of root and of another user with a home
// it cannot write both map the shipped archive and leave no cache behind.
TEST_P(PackCds, EveryUsersFirstRunMapsTheShippedArchive) {
    const std::string variant = std::get<0>(GetParam());
    const bool training = std::get<1>(GetParam());
    if (variant == "client" && !Exists(TestJre() + "/lib/client/libjvm.so")) GTEST_SKIP() << "no client VM here";
    std::vector<std::string> extra;
    if (training) extra = {"--cds-run", "gamma delta"};
    CBundle bundle(variant);
    RunResult packed = bundle.Pack(extra);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    EXPECT_TRUE(Has(packed.out, "class-data archive: " + bundle.exe + ".jsa, ")) << packed.out;
    EXPECT_TRUE(Has(packed.out, training ? "from the training run" : "of the JAR and its libraries"));
    std::string list = ReadFile(bundle.exe + ".classlist");
    EXPECT_TRUE(Has(list, "\nCdsProbe")) << list.substr(0, 200);
    // The JAR's other classes are in its list only when it lists the JAR.
    EXPECT_EQ(Has(list, "\nLaunchProbe\n"), !training);
    EXPECT_EQ(Leftovers(bundle.dist), std::vector<std::string>());

    RunResult want = bundle.Reference();
    ASSERT_EQ(want.status, 0) << want.err;
    ASSERT_EQ(want.out, "words b,a\n");
    ExpectSameRun(bundle.Run()(), want);
    RunResult traced = bundle.Run(true)();
    ExpectSameRun(traced, want);
    EXPECT_TRUE(Has(traced.err, "lvr: cds: using the shipped archive " + bundle.exe + ".jsa\n")) << traced.err;
    EXPECT_TRUE(Has(traced.err, "lvr: cds: archive " + bundle.exe + ".jsa used\n")) << traced.err;
    EXPECT_FALSE(Exists(bundle.home + "/.cache")) << "a cache was made although the shipped archive was used";

    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    OpenToEveryone(bundle.dist);
    chmod(bundle.home.c_str(), 0555);
    CRun other = bundle.Run(true);
    other.uid = 65534;
    RunResult theirs = other();
    ExpectSameRun(theirs, want);
    EXPECT_TRUE(Has(theirs.err, " used\n")) << theirs.err;
    EXPECT_FALSE(Exists(bundle.home + "/.cache"));
}

INSTANTIATE_TEST_SUITE_P(VmAndList, PackCds,
                         ::testing::Combine(::testing::Values("server", "client"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PackCds::ParamType>& info) {
                             return std::get<0>(info.param) + (std::get<1>(info.param) ? "_training" : "_jar");
                         });

// --cds-run's text gives the training run the words an argv= line with that text would give. A run that
// fails (here: CdsProbe's "exit" ends it with status 3, after it printed its words) makes no archive,
// unless --cds-run-may-fail says its classes will do.
TEST(PackCdsTraining, TheRunTakesArgvWordsAndMayNotFail) {
    CBundle bundle("server");
    const std::string words = "exit \"two words\" three\\ four";
    RunResult failed = bundle.Pack({"--cds-run", words});
    EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
    EXPECT_TRUE(Has(failed.err, "the training run " + bundle.exe + " (--cds-run) exited with status 3")) << failed.err;
    EXPECT_TRUE(Has(failed.err, "words two words,three four,exit\n")) << failed.err;
    for (const char* suffix : {".jsa", ".seal", ".classlist"}) EXPECT_FALSE(Exists(bundle.exe + suffix)) << suffix;

    RunResult noted = bundle.Pack({"--cds-run", words, "--cds-run-may-fail"});
    ASSERT_EQ(noted.status, 0) << noted.out << noted.err;
    EXPECT_TRUE(Has(noted.err, "note: the training run exited with status 3; its class list is used")) << noted.err;
    EXPECT_TRUE(Has(noted.out, "from the training run")) << noted.out;
    RunResult traced = bundle.Run(true)();
    EXPECT_TRUE(Has(traced.err, "lvr: cds: archive " + bundle.exe + ".jsa used\n")) << traced.err;
}

class PackCdsTrainingFiles : public ::testing::TestWithParam<std::string> {};

// What a training run's runtime records (the class list; with Java 25 the ahead-of-time configuration)
// it writes in a directory that only lvr-pack's run may write, so nobody can put a link in its way,
// under a name of its own process: a runtime that the application starts with the training's options
// (its input arguments) records into a file of its own, and the archive is the training run's.
TEST_P(PackCdsTrainingFiles, TheRuntimeWritesOnlyIntoLvrPacksOwnDirectoryUnderItsProcess) {
    const bool aheadOfTime = GetParam() == "java25";
    const std::string jdk = aheadOfTime ? kTemurin25 : TestJre();
    if (aheadOfTime && (sizeof(void*) != 8 || !Exists(jdk + "/bin/jlink")))
        GTEST_SKIP() << "no 64-bit Temurin 25 at " << jdk;
    CBundle bundle("server");
    // What the bundle's directory holds when the child has ended and the training run is about to end
    // (the child runs this too, before it ends): the bundle's runtime left out.
    const std::string seen = bundle.tmp / "seen";
    setenv("CDS_PROBE_AT_END",
           ("find '" + bundle.dist + "' -mindepth 1 -path '" + bundle.dist +
            "/jre' -prune -o -printf '%M %u %P\\n' >> '" + seen + "'")
               .c_str(),
           1);
    RunResult packed = bundle.Pack({"--cds-run", "relaunch"}, jdk);
    unsetenv("CDS_PROBE_AT_END");
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

    const std::string suffix = aheadOfTime ? ".aotconf" : ".list";
    std::string privateDir;
    std::set<std::string> recorded, others;
    for (const std::string& line : Lines(ReadFile(seen))) {
        std::string mode = line.substr(0, line.find(' ')), path = line.substr(line.rfind(' ') + 1);
        if (path == "probe" || path == "jre") continue;
        size_t slash = path.find('/');
        if (slash == std::string::npos && mode[0] == 'd') {
            EXPECT_EQ(mode, "drwx------") << line;
            EXPECT_TRUE(privateDir.empty() || privateDir == path) << line;
            privateDir = path;
        } else if (slash != std::string::npos && path.substr(0, slash) == privateDir) {
            recorded.insert(path.substr(slash + 1));
        } else {
            others.insert(line);
        }
    }
    EXPECT_EQ(others, std::set<std::string>()) << ReadFile(seen);
    EXPECT_FALSE(privateDir.empty()) << ReadFile(seen);
    // The child's, and (the runtime creates it when it starts) the training run's own.
    EXPECT_EQ(recorded.size(), 2u) << ReadFile(seen);
    for (const std::string& name : recorded) {
        EXPECT_EQ(name.compare(0, 12, "training.pid"), 0) << name;
        EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
    }
    EXPECT_EQ(Leftovers(bundle.dist), std::vector<std::string>());
    if (!aheadOfTime) {
        // Only the training run asked for its input arguments.
        EXPECT_TRUE(Has(ReadFile(bundle.exe + ".classlist"), "\njava/lang/management/ManagementFactory\n"));
    }
    RunResult traced = bundle.Run(true)();
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_TRUE(Has(traced.err, std::string("lvr: cds: using the shipped archive ") + bundle.exe +
                                    (aheadOfTime ? ".aot\n" : ".jsa\n")))
        << traced.err;
    EXPECT_TRUE(Has(traced.err, " used\n")) << traced.err;
}

INSTANTIATE_TEST_SUITE_P(Runtimes, PackCdsTrainingFiles, ::testing::Values("java17", "java25"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A shipped archive that does not fit this run, or that someone else could have written, is not
// mapped: the run is the same, the per-user archive takes over, and only the trace tells.
TEST(PackCdsFallback, AShippedArchiveThatDoesNotFitGivesWaySilently) {
    CBundle bundle("server");
    RunResult packed = bundle.Pack();
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    RunResult want = bundle.Reference();
    const std::string archive = bundle.exe + ".jsa", seal = bundle.exe + ".seal", kept = bundle.tmp / "kept";
    auto checkRun = [&] {
        RunOptions options;
        options.setEnv["LVR_CDS_WRITER"] = "1";
        return lvrtest::Run({bundle.exe, "--lvr-cds-check"}, options);
    };
    auto keep = [&](const std::string& file) { EXPECT_EQ(system(("cp -p '" + file + "' '" + kept + "'").c_str()), 0); };
    auto restore = [&](const std::string& file) {
        unlink(file.c_str());
        EXPECT_EQ(system(("cp -p '" + kept + "' '" + file + "'").c_str()), 0);
    };
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void()> harm, undo;
        std::string why;
    } cases[] = {
        {"another configuration", false, [&] { WriteFile(bundle.exe + ".cfg", "option=-Dother=1\n"); },
         [&] { unlink((bundle.exe + ".cfg").c_str()); }, "was not made for this executable, configuration and runtime"},
        {"a rebuilt executable", false,
         [&] {
             keep(bundle.exe);
             EXPECT_EQ(system(("touch '" + bundle.exe + "'").c_str()), 0);
         },
         [&] { restore(bundle.exe); }, "was not made for this executable, configuration and runtime"},
        {"an archive cut short", false,
         [&] {
             keep(archive);
             EXPECT_EQ(truncate(archive.c_str(), 65536), 0);
         },
         [&] { restore(archive); }, "was not made for this executable, configuration and runtime"},
        {"a link in place of the archive", false,
         [&] {
             keep(archive);
             unlink(archive.c_str());
             EXPECT_EQ(symlink(kept.c_str(), archive.c_str()), 0);
         },
         [&] { restore(archive); }, archive + " is a symbolic link: not used"},
        {"a directory its group may write", false, [&] { chmod(bundle.dist.c_str(), 0775); },
         [&] { chmod(bundle.dist.c_str(), 0755); }, "its directory may be written by its group (mode 0775)"},
        {"another user's archive", true, [&] { EXPECT_EQ(chown(archive.c_str(), 1234, 1234), 0); },
         [&] { EXPECT_EQ(chown(archive.c_str(), 0, 0), 0); },
         archive + " belongs to uid 1234, not to the effective user (uid 0) or root"},
        {"another user's seal", true, [&] { EXPECT_EQ(chown(seal.c_str(), 1234, 1234), 0); },
         [&] { EXPECT_EQ(chown(seal.c_str(), 0, 0), 0); }, "belongs to uid 1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            printf("  %s: skipped, making files of another user needs root\n", c.name);
            continue;
        }
        c.harm();
        ExpectSameRun(bundle.Run()(), want);
        RunResult traced = bundle.Run(true)();
        ExpectSameRun(traced, want);
        EXPECT_TRUE(Has(traced.err, c.why)) << traced.err;
        EXPECT_FALSE(Has(traced.err, "using the shipped archive")) << traced.err;
        EXPECT_TRUE(Has(traced.err, "lvr: cds: no archive yet at " + bundle.home + "/.cache/lvr/")) << traced.err;
        // What lvr-pack asks of a package's files before it lets the package out.
        RunResult check = checkRun();
        EXPECT_EQ(check.status, 1) << check.err;
        EXPECT_TRUE(Has(check.err, "lvr: the shipped class-data archive of " + bundle.exe + " would not be used: "))
            << check.err;
        EXPECT_TRUE(Has(check.err, c.why)) << check.err;
        c.undo();
        EXPECT_EQ(system(("rm -rf '" + bundle.home + "/.cache'").c_str()), 0);
        RunResult again = bundle.Run(true)();
        EXPECT_TRUE(Has(again.err, "using the shipped archive")) << "not undone: " << again.err;
        check = checkRun();
        EXPECT_EQ(check.status, 0) << check.err;
        EXPECT_EQ(check.err, "");
    }
}

std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class PackCdsRelaunch : public ::testing::TestWithParam<std::string> {};

// An application that restarts itself hands the runtime it starts the options it was started with
// (getInputArguments()). Whether the run maps the shipped archive, records its class list or maps its
// user's archive, and whichever standard stream it was started without: the child starts, neither
// prints a warning of the runtime's, the bundle's runtime (which its user may write) is unchanged, and
// the archive a recording run leads to is made and used.
TEST_P(PackCdsRelaunch, WhatARestartingApplicationPassesOnIsHarmless) {
    const std::string jdk = GetParam() == "java17" ? TestJre() : kTemurin25;
    if (GetParam() == "java25" && (sizeof(void*) != 8 || !Exists(jdk + "/bin/jlink")))
        GTEST_SKIP() << "no 64-bit Temurin 25 at " << jdk;
    CBundle bundle("server");
    RunResult packed = bundle.Pack({}, jdk);
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    const std::string modules = bundle.dist + "/jre/lib/modules", cache = bundle.home + "/.cache/lvr";
    const std::string runtime = ReadFile(modules);
    ASSERT_GT(runtime.size(), 1000000u);
    const std::string said = "done on stderr\nchild said: words child|done on stderr| status 0\n";

    struct Case {
        const char* name;
        const char* closing;
        std::function<void()> before;
        const char* trace;
    } cases[] = {
        {"the shipped archive, without stdin", "<&-", [] {}, "lvr: cds: using the shipped archive "},
        {"the shipped archive, without stdout", ">&-", [] {}, "lvr: cds: using the shipped archive "},
        {"recording, without stdin", "<&-",
         [&] { ASSERT_EQ(rename((bundle.exe + ".jsa").c_str(), (bundle.exe + ".jsa.off").c_str()), 0); },
         "lvr: cds: no archive yet at "},
        {"the user's archive, without stdout", ">&-", [] {}, "lvr: cds: using archive "},
        {"recording, without stdout", ">&-", [&] { EXPECT_EQ(system(("rm -rf '" + cache + "'").c_str()), 0); },
         "lvr: cds: no archive yet at "},
        {"the user's archive, without stdin", "<&-", [] {}, "lvr: cds: using archive "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        CRun run = bundle.Run(true);
        run.args = {"relaunch"};
        run.closing = c.closing;
        RunResult r = run();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.closing) == "<&-" ? "words relaunch\n" : "");
        EXPECT_EQ(WithoutTrace(r.err), said) << r.err;
        EXPECT_TRUE(Has(r.err, c.trace)) << r.err;
        // With the trace on, the writer's lines come before the run's standard error ends.
        EXPECT_TRUE(Has(r.err, Has(c.trace, "using") ? ".jsa used\n" : ".jsa created (")) << r.err;
        EXPECT_TRUE(ReadFile(modules) == runtime) << modules << " changed";
        // The class list the child recorded went with the writer that came after it.
        for (const auto& name : Files(cache)) EXPECT_FALSE(Has(name, ".list")) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Runtimes, PackCdsRelaunch, ::testing::Values("java17", "java25"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

RunResult Dpkg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{FindProgram(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    RunResult r;
    for (int attempt = 0; attempt < 120; ++attempt) {
        r = lvrtest::Run(argv);
        if (r.status == 0 || r.err.find("lock") == std::string::npos) break;
        sleep(1);
    }
    return r;
}

class CInstalled {
public:
    explicit CInstalled(const std::string& name) : name_(name) {}
    ~CInstalled() { Dpkg({"dpkg", "--purge", name_}); }

private:
    std::string name_;
};

// The package of a runtime that checks the installed paths (Java 17) makes the archive in postinst
// and removes it in prerm; one of a runtime that relocates archives (Java 25) carries it, also when it
// is built reproducibly (SOURCE_DATE_EPOCH, to which dpkg-deb clamps every time in the package). Either
// way another user's first run maps it, and a purge leaves nothing.
TEST(PackCdsPackage, EveryUsersFirstRunMapsTheInstalledArchive) {
    struct Case {
        const char* name;
        std::string jdk;
        bool carried;
        const char* epoch;  // SOURCE_DATE_EPOCH for lvr-pack, or null
    } cases[] = {
        {"Java 17", TestJre(), false, nullptr},
        {"Java 25", kTemurin25, true, nullptr},
        {"Java 25, reproducible", kTemurin25, true, "1600000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.carried && (sizeof(void*) != 8 || !Exists(c.jdk + "/bin/jlink"))) {
            printf("  %s: skipped, no 64-bit Temurin 25 at %s\n", c.name, c.jdk.c_str());
            continue;
        }
        const std::string name = std::string("lvr-cds-shipped-test-") + DebianArch() + "-" + std::to_string(getpid());
        CBundle bundle("server", name);
        std::string deb = bundle.tmp / "probe.deb";
        WriteFile(bundle.tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
        if (c.epoch) setenv("SOURCE_DATE_EPOCH", c.epoch, 1);
        RunResult packed = bundle.Pack({"--deb", deb, "--version", "1.0-1", "--maintainer",
                                        "Lvr Tests <tests@example.org>", "--copyright", bundle.tmp / "copyright"},
                                       c.jdk);
        unsetenv("SOURCE_DATE_EPOCH");
        ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

        RunResult contents = lvrtest::Run({FindProgram("dpkg-deb"), "--contents", deb});
        const std::string home = "/opt/" + name + "/" + name;
        EXPECT_TRUE(Has(contents.out, " ." + home + ".classlist\n")) << contents.out;
        EXPECT_EQ(Has(contents.out, " ." + home + ".jsa\n"), c.carried) << contents.out;
        EXPECT_EQ(Has(contents.out, " ." + home + ".seal\n"), c.carried) << contents.out;
        RunResult postinst = lvrtest::Run({FindProgram("dpkg-deb"), "--info", deb, "postinst"});
        EXPECT_EQ(Has(postinst.out, "--lvr-cds-ship " + home + ".classlist"), !c.carried) << postinst.out;
        std::string lintian = FindProgram("lintian");
        if (!lintian.empty()) {
            RunResult tags = lvrtest::Run({lintian, "--no-tag-display-limit", deb});
            for (const char* script : {"postinst", "prerm", "maintainer-script"})
                EXPECT_FALSE(Has(tags.out, script)) << tags.out;
        }

        if (geteuid() != 0) {
            printf("  %s: not installed, dpkg -i needs root\n", c.name);
            continue;
        }
        CInstalled installed(name);
        RunResult install = Dpkg({"dpkg", "-i", deb});
        ASSERT_EQ(install.status, 0) << install.out << install.err;
        EXPECT_TRUE(Exists(home + ".jsa"));
        struct stat st;
        ASSERT_EQ(stat((home + ".jsa").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        // Everything, the archive too, at the time the build gave.
        if (c.epoch) {
            for (const std::string& file : {home, home + ".jsa", "/opt/" + name + "/jre/lib/modules"}) {
                ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
                EXPECT_EQ((long long)st.st_mtime, atoll(c.epoch)) << file;
            }
        }
        CRun run;
        run.exe = "/usr/bin/" + name;
        run.home = "/nonexistent";
        run.trace = true;
        run.uid = 65534;
        RunResult theirs = run();
        EXPECT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(theirs.out, "words b,a\n");
        EXPECT_EQ(WithoutTrace(theirs.err), "done on stderr\n");
        EXPECT_TRUE(Has(theirs.err, "lvr: cds: using the shipped archive " + home + ".jsa\n")) << theirs.err;
        EXPECT_TRUE(Has(theirs.err, " used\n")) << theirs.err;

        RunResult purge = Dpkg({"dpkg", "--purge", name});
        EXPECT_EQ(purge.status, 0) << purge.out << purge.err;
        EXPECT_NE(lstat(("/opt/" + name).c_str(), &st), 0) << "/opt/" << name << " is left";
    }
}

// With a training run and a runtime that has the ahead-of-time cache, the bundle ships the cache
// (classes linked, and the training's method profiles) instead of the static archive, and neither the
// bundle nor its package keeps the configuration it was made from. The first run of a new user maps
// it, also from the package built reproducibly (SOURCE_DATE_EPOCH); one that does not fit gives way as
// a static archive does.
TEST(PackCdsAheadOfTime, ATrainedJava25BundleShipsTheCache) {
    if (sizeof(void*) != 8 || !Exists(std::string(kTemurin25) + "/bin/jlink"))
        GTEST_SKIP() << "no 64-bit Temurin 25 at " << kTemurin25;
    const std::string name = std::string("lvr-cds-aot-test-") + DebianArch() + "-" + std::to_string(getpid());
    CBundle bundle("server", name);
    WriteFile(bundle.tmp / "copyright", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
    std::string deb = bundle.tmp / "probe.deb";
    setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
    RunResult packed = bundle.Pack({"--cds-run", "gamma delta", "--deb", deb, "--version", "1.0-1", "--maintainer",
                                    "Lvr Tests <tests@example.org>", "--copyright", bundle.tmp / "copyright"},
                                   kTemurin25);
    unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    EXPECT_TRUE(Has(packed.out, "ahead-of-time cache: " + bundle.exe + ".aot, ")) << packed.out;
    for (const char* gone : {".jsa", ".classlist", ".aotconf"}) EXPECT_FALSE(Exists(bundle.exe + gone)) << gone;
    EXPECT_EQ(Leftovers(bundle.dist), std::vector<std::string>());

    RunResult want = bundle.Reference();
    ASSERT_EQ(want.status, 0) << want.err;
    RunResult traced = bundle.Run(true)();
    ExpectSameRun(traced, want);
    EXPECT_TRUE(Has(traced.err, "lvr: cds: using the shipped archive " + bundle.exe + ".aot\n")) << traced.err;
    EXPECT_TRUE(Has(traced.err, "-XX:AOTCache=")) << traced.err;
    EXPECT_TRUE(Has(traced.err, "lvr: cds: archive " + bundle.exe + ".aot used\n")) << traced.err;
    EXPECT_FALSE(Exists(bundle.home + "/.cache"));

    // Cut short, it is not offered: the run is the same and the per-user archive takes over.
    ASSERT_EQ(truncate((bundle.exe + ".aot").c_str(), 65536), 0);
    RunResult cut = bundle.Run(true)();
    ExpectSameRun(cut, want);
    EXPECT_TRUE(Has(cut.err, "was not made for this executable, configuration and runtime")) << cut.err;
    EXPECT_FALSE(Has(cut.err, "-XX:AOTCache=")) << cut.err;

    RunResult contents = lvrtest::Run({FindProgram("dpkg-deb"), "--contents", deb});
    const std::string home = "/opt/" + name + "/" + name;
    EXPECT_TRUE(Has(contents.out, " ." + home + ".aot\n")) << contents.out;
    EXPECT_TRUE(Has(contents.out, " ." + home + ".seal\n")) << contents.out;
    EXPECT_FALSE(Has(contents.out, ".aotconf")) << contents.out;
    EXPECT_FALSE(Has(contents.out, " ." + home + ".jsa\n")) << contents.out;
    if (geteuid() != 0) GTEST_SKIP() << "dpkg -i needs root";
    CInstalled installed(name);
    RunResult install = Dpkg({"dpkg", "-i", deb});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    CRun run;
    run.exe = "/usr/bin/" + name;
    run.home = "/nonexistent";
    run.trace = true;
    run.uid = 65534;
    RunResult theirs = run();
    EXPECT_EQ(theirs.out, "words b,a\n");
    EXPECT_TRUE(Has(theirs.err, "lvr: cds: using the shipped archive " + home + ".aot\n")) << theirs.err;
    EXPECT_TRUE(Has(theirs.err, " used\n")) << theirs.err;
}

}  // namespace
