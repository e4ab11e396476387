// lvr-pack --tar: the bundled application directory as one archive that another user unpacks into
// their home and runs where no Java is installed, without root; the class-data archive is theirs from
// the first run on, said by nobody: made by that run where the runtime checks where the application
// lies (Java 17), carried in the archive where it does not (Java 25).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "pack/bundle_util.h"
#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kTemurin25[] = "/usr/lib/jvm/temurin-25-jdk-amd64";
const uid_t kNobody = 65534;

// argv as the user nobody, with only the environment given.
std::vector<std::string> AsNobody(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> wrapped = {
        FindProgram("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", "--", "/usr/bin/env", "-i",
        "PATH=/usr/bin:/bin"};
    wrapped.insert(wrapped.end(), env.begin(), env.end());
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// A home of nobody's own, in a directory nobody may enter.
std::string NobodysHome(const TempDir& tmp) {
    chmod(tmp.path().c_str(), 0755);
    std::string home = tmp / "home";
    MakeDirs(home);
    EXPECT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
    return home;
}

// The entries of the archive as tar lists them: "mode owner/group path".
std::vector<std::string> Listing(const std::string& tarball) {
    RunResult r =
        lvrtest::Run({FindProgram("tar"), "--list", "--verbose", "--numeric-owner", "--gzip", "--file", tarball});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> entries;
    for (const std::string& line : Lines(r.out)) {
        std::vector<std::string> words;
        for (size_t at = 0; at < line.size();) {
            size_t end = line.find(' ', at);
            if (end == std::string::npos) end = line.size();
            if (end > at) words.push_back(line.substr(at, end - at));
            at = end + 1;
            if (words.size() == 5) {
                words.push_back(line.substr(at));
                break;
            }
        }
        if (words.size() == 6) entries.push_back(words[0] + " " + words[1] + " " + words[5]);
    }
    return entries;
}

// Unpacks tarball as nobody into home, runs NAME there twice without Java (the second time traced),
// and checks what a user sees and where the class-data archive came from.
void UnpackAndRun(const std::string& tarball, const std::string& name, const std::string& home,
                  const std::string& archiveSource) {
    RunResult unpack = lvrtest::Run(AsNobody({FindProgram("tar"), "-x", "-z", "-f", tarball, "-C", home}, {}));
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    const std::string app = home + "/" + name + "/" + name;
    struct stat st;
    ASSERT_EQ(stat(app.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    const std::vector<std::string> env = {"HOME=" + home};
    bool withoutJava = NoJavaUnavailable().empty();
    auto run = [&](const std::vector<std::string>& command) {
        return withoutJava ? RunWithoutJava(command, home) : lvrtest::Run(command, RunOptions{{}, {}, home, "", 120});
    };
    RunResult first = run(BundledCommand(AsNobody({app, "a b"}, env), home + "/" + name + "/jre"));
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, ExpectedOutput(home + "/" + name + "/jre", false, "a b")) << first.err;
    EXPECT_EQ(first.err, "");
    // A per-user archive is written after the first run has ended, by a process of its own.
    for (int i = 0; i < 600 && archiveSource == "per-user"; ++i) {
        RunResult found = lvrtest::Run({FindProgram("find"), home + "/.cache/lvr", "-name", "*.jsa"});
        if (!found.out.empty()) break;
        usleep(100 * 1000);
    }
    std::vector<std::string> traced = env;
    traced.push_back("LVR_TRACE=1");
    RunResult second = run(BundledCommand(AsNobody({app}, traced), home + "/" + name + "/jre"));
    EXPECT_EQ(second.status, 0) << second.err;
    // "shipped" and the suffix of the file the archive carries, or "per-user".
    const std::string used = archiveSource.compare(0, 7, "shipped") == 0
                                 ? "lvr: cds: using the shipped archive " + app + archiveSource.substr(7) + "\n"
                                 : "lvr: cds: using archive ";
    EXPECT_TRUE(Has(second.err, used)) << second.err;
    if (!withoutJava) GTEST_SKIP() << "ran the unpacked command with Java present: " << NoJavaUnavailable();
}

TEST(PackTar, AnotherUserUnpacksItIntoTheirHomeAndRunsItWithoutJava) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    // The packages' run: its runtime is linked once for all three.
    CDesktopPackages packages = DesktopPackages();
    const CSharedPack& pack = packages.pack;
    ASSERT_EQ(pack.result.status, 0) << pack.result.out << pack.result.err;
    const std::string name = packages.name, tarball = packages.tar;
    EXPECT_TRUE(Has(pack.result.out, "portable archive: " + tarball + " (" + name + "/), ")) << pack.result.out;

    // One top directory, root's entries (a user's tar makes them the user's), nothing others may write.
    std::vector<std::string> entries = Listing(tarball);
    ASSERT_FALSE(entries.empty());
    for (const std::string& e : entries) {
        EXPECT_TRUE(Has(e, " 0/0 " + name + "/")) << e;
        EXPECT_TRUE(e[0] == 'l' || (e[5] != 'w' && e[8] != 'w')) << e;  // a link's mode means nothing
    }
    auto has = [&](const std::string& path) {
        for (const std::string& e : entries)
            if (e.size() >= path.size() && e.compare(e.size() - path.size(), path.size(), path) == 0) return true;
        return false;
    };
    for (const std::string& path :
         {"/" + name + "/" + name, "/" + name + "/jre/lib/modules", "/" + name + "/lib/sub/dep.jar",
          "/" + name + "/extra/cp.jar", "/" + name + "/" + name + ".classlist"})
        EXPECT_TRUE(has(path.substr(1))) << path;
    // Java 17 refuses an archive made where the application lay before: none goes along.
    EXPECT_FALSE(has(name + "/" + name + ".jsa"));
    // Each entry once and below the top directory; the runtime's own links (jlink's, between the
    // modules' legal files) stay links.
    std::vector<std::string> paths;
    for (const std::string& e : entries) {
        std::string path = e.substr(e.find(' ', e.find(' ') + 1) + 1);
        paths.push_back(path.substr(0, path.find(" -> ")));
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(std::adjacent_find(paths.begin(), paths.end()), paths.end()) << "an entry is there twice";
    for (const std::string& path : paths) EXPECT_FALSE(Has("/" + path + "/", "/../")) << path;
    RunResult links = lvrtest::Run({FindProgram("find"), packages.dir + "/jre", "-type", "l"});
    for (const std::string& link : Lines(links.out)) {
        std::string path = name + "/jre/" + link.substr(packages.dir.size() + 5);
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
            return e[0] == 'l' && Has(e, " " + path + " -> ");
        })) << path;
    }

    TempDir tmp;
    UnpackAndRun(tarball, name, NobodysHome(tmp), "per-user");
}

TEST(PackTar, AJava25ArchiveCarriesTheArchiveOrCacheThatAnotherUsersFirstRunMaps) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    if (sizeof(void*) != 8 || !Exists(std::string(kTemurin25) + "/bin/jlink"))
        GTEST_SKIP() << "no 64-bit Temurin 25 at " << kTemurin25 << " (not in CI)";
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        std::vector<std::string> carried;  // suffixes of NAME in the archive
        const char* absent;
        const char* mapped;  // the suffix of the file the first run maps
    };
    const Case cases[] = {
        {"the JAR's classes", {}, {".jsa", ".seal", ".classlist"}, ".aot", ".jsa"},
        // The training's cache is trained again in the archive's tree, whose paths it holds.
        {"a training run's cache", {"--cds-run", ""}, {".aot", ".seal"}, ".aotconf", ".aot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const std::string name = "lvr-tar-25";
        std::string config = LayOutApplication(tmp / "out", tmp.path());
        WriteFile(config, std::string(kBundleConfig) + "cds=auto\n");
        std::vector<std::string> args = {
            "-l",        LVR_BINARY, "-j", BundleJar(),           "-c",    config,
            "--runtime", kTemurin25, "-o", tmp / ("out/" + name), "--tar", tmp / ("dist/" + name + ".tar.gz")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = RunPack(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::vector<std::string> entries = Listing(tmp / ("dist/" + name + ".tar.gz"));
        auto listed = [&](const std::string& suffix) {
            const std::string path = " " + name + "/" + name + suffix + "\n";
            return std::any_of(entries.begin(), entries.end(),
                               [&](const std::string& e) { return Has(e + "\n", path); });
        };
        for (const std::string& suffix : c.carried) EXPECT_TRUE(listed(suffix)) << suffix;
        EXPECT_FALSE(listed(c.absent)) << c.absent;
        UnpackAndRun(tmp / ("dist/" + name + ".tar.gz"), name, NobodysHome(tmp), std::string("shipped") + c.mapped);
    }
}

// Built reproducibly (SOURCE_DATE_EPOCH), the Java 25 archive carries the class-data archive sealed to
// the clamped times its entries have, which lvr-pack checked unpacked, and another user's first run
// maps it wherever they unpack it.
TEST(PackTar, AReproducibleJava25ArchiveCarriesTheArchiveThatAnotherUsersFirstRunMaps) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    // The packages' run, which linked its runtime once for all three.
    CReproduciblePackages packages = ReproduciblePackages();
    if (!packages.skip.empty()) GTEST_SKIP() << packages.skip << " (not in CI)";
    ASSERT_EQ(packages.pack.result.status, 0) << packages.pack.result.out << packages.pack.result.err;
    const std::string name = packages.name;
    RunResult listed =
        lvrtest::Run({FindProgram("tar"), "--list", "--verbose", "--full-time", "--gzip", "--file", packages.tar},
                     RunOptions{{{"TZ", "UTC"}}, {}, "", "", 120});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // 1600000000 is 2020-09-13 12:26:40 UTC.
    for (const std::string& line : Lines(listed.out)) EXPECT_TRUE(Has(line, " 2020-09-13 12:26:40 ")) << line;
    for (const char* suffix : {".jsa", ".seal", ".classlist"})
        EXPECT_TRUE(Has(listed.out, " " + name + "/" + name + suffix + "\n")) << suffix;
    TempDir tmp;
    UnpackAndRun(packages.tar, name, NobodysHome(tmp), "shipped.jsa");
}

}  // namespace
