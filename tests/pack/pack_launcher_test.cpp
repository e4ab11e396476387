// lvr-pack on the real launchers: this build's lvr and, when the build is told where it is, the other
// architecture's. The packed file must carry the launcher unchanged but for its slot, and run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

// Packs the test JAR with a configuration behind a given launcher and compares the result byte by
// byte with its parts. The same file is then read back three ways: by lvr-pack's own inspection,
// by the zip tools and by a Java runtime that takes it as a class path. Two tests feed this check
// a launcher each, the second only when one for the other architecture was built. The remaining
// tests run a packed file as a program and compare the per-user settings path that inspection
// reports under different environments and names.
void CheckPacks(const std::string& launcher) {
    const std::string image = ReadFile(launcher);
    ASSERT_NE(FindSlot(image), std::string::npos) << launcher << " has not exactly one archive-length slot";
    const std::string jar = ReadFile(TestJar());
    TempDir dir;
    std::string out = dir / "app";
    const std::string config = "mainclass=PackProbe\n";
    Pack(out, config, TestJar(), launcher);
    const std::string app = ReadFile(out);
    ASSERT_GT(app.size(), image.size());
    // The expected image is the original with the JAR's size written into its slot as a 32-bit
    // number, so a changed byte anywhere else in the launcher fails too.
    EXPECT_TRUE(app.compare(0, image.size(), Patched(image, (uint32_t)jar.size())) == 0)
        << "the launcher image changed beyond its slot";
    EXPECT_EQ(EmbeddedText(app, image.size(), jar.size(), 0), config);

    RunResult shown = RunPack({"--inspect", out});
    EXPECT_EQ(shown.status, 0) << shown.err;
    for (const std::string& line :
         {"launcher image: " + std::to_string(image.size()) + " bytes",
          "archive: " + std::to_string(jar.size()) + " bytes", std::string("main class: PackProbe\n")})
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;

    // Zip readers look for the central directory from the end of a file, which is why the launcher
    // in front of the archive does not disturb them.
    EXPECT_NE(CheckZipTools(out).find("PackProbe.class"), std::string::npos);
    // The packed file is only data to java here and is not executed, so this step also works for a
    // launcher this machine cannot run.
    RunResult java = lvrtest::Run({Java(), "-cp", out, "PackProbe"});
    EXPECT_EQ(java.status, 0) << java.err;
    EXPECT_EQ(java.out.rfind("PackProbe loaded from " + out, 0), 0u) << java.out << java.err;
}

TEST(PackLauncher, PacksThisBuildsLauncher) { CheckPacks(LVR_BINARY); }

TEST(PackLauncher, PacksTheOtherArchitecturesLauncher) {
    std::string other = LVR_OTHER_LAUNCHER;
    // An empty setting and a path with no file behind it are both skips, so a build for one
    // architecture alone still passes.
    if (other.empty()) GTEST_SKIP() << "LVR_OTHER_LAUNCHER is not set";
    if (!Exists(other)) GTEST_SKIP() << other << " does not exist (build the other architecture first)";
    CheckPacks(other);
}

TEST(PackLauncher, PackedLauncherRunsTheApplication) {
    TempDir dir;
    std::string out = dir / "app";
    Pack(out, "jvmdll=" + TestLibjvm() + "\nmainclass=PackProbe\n", TestJar());
    RunResult r = lvrtest::Run({out, "one", "two"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("PackProbe loaded from "), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(", args one two"), std::string::npos) << r.out << r.err;
}

// Where the application's users keep their own settings, under the name the launcher goes by: the
// file a link leads to.
TEST(PackLauncher, InspectSaysWhereThePerUserFileIs) {
    TempDir dir;
    MakeDirs(dir / "opt");
    Pack(dir / "opt/myapp", "mainclass=PackProbe\n", TestJar());
    ASSERT_EQ(symlink((dir / "opt/myapp").c_str(), (dir / "link").c_str()), 0);
    // The value is written in capitals on purpose: the last case below expects it to be honoured
    // and reported as disableexternal=true.
    Pack(dir / "sealed", "mainclass=PackProbe\ndisableexternal=TRUE\n", TestJar());
    const std::string generic = "per-user file: ${XDG_CONFIG_HOME:-$HOME/.config}/myapp/myapp.cfg";
    struct Case {
        std::string file;
        std::map<std::string, std::string> env;  // "" unsets
        std::string line;
    };
    // The link case expects myapp, not link, in the path, and its XDG_CONFIG_HOME of /x/ must give
    // /x/myapp/myapp.cfg without a doubled slash. Relative values count as unusable, so with both
    // relative there is no path for this user.
    const Case cases[] = {
        {dir / "opt/myapp",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}},
         generic + " (here: /home/u/.config/myapp/myapp.cfg)\n"},
        {dir / "link", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/x/"}}, generic + " (here: /x/myapp/myapp.cfg)\n"},
        {dir / "opt/myapp",
         {{"HOME", "relative"}, {"XDG_CONFIG_HOME", "relative"}},
         generic + " (here: none, as neither XDG_CONFIG_HOME nor HOME is an absolute path)\n"},
        {dir / "sealed", {}, "per-user file: none: the configuration has disableexternal=true\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunOptions o;
        for (const auto& e : c.env) {
            if (e.second.empty())
                o.unsetEnv.push_back(e.first);
            else
                o.setEnv[e.first] = e.second;
        }
        RunResult shown = lvrtest::Run({LVR_PACK_BINARY, "--inspect", c.file}, o);
        EXPECT_EQ(shown.status, 0) << shown.err;
        EXPECT_TRUE(Has(shown.out, c.line)) << shown.out;
    }
}

}  // namespace
