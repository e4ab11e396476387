// The splash screen of a packed application against `java` on the same runtime, under a private X
// server: what java.awt.SplashScreen reports, what is on the screen while the application starts
// (a screenshot), the first window closing it, and the cases where there is none.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "desktop/desktop_util.h"
#include "support/test_support.h"

using namespace lvrtest;
using namespace desktoptest;

namespace {

using lvrtest::RealPath;
const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kYellow = 0xFFFF00;

struct CVm {
    std::string name;  // server or client
    std::string libjvm;
};

std::vector<CVm> Vms() {
    std::vector<CVm> vms = {{"server", TestLibjvm("server")}};
    if (Exists(TestLibjvm("client"))) vms.push_back({"client", TestLibjvm("client")});
    return vms;
}

// What one run showed: the probe's report, the screen while it held, and its standard error without
// the launcher's trace.
struct CSeen {
    std::string report;
    CBox box;
    std::vector<uint32_t> colors;  // at the box's left and right quarter, halfway down
    int status = -1;
    std::string err;
    std::string trace;
};

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        home = RealPath(dir.path());
        // Red and blue halves; the HiDPI one green and blue, twice the size; a second image yellow.
        WriteFile(dir / "splash.png", MakePng(120, 80, [](int x, int) { return x < 60 ? kRed : kBlue; }));
        WriteFile(dir / "splash@2x.png", MakePng(240, 160, [](int x, int) { return x < 120 ? kGreen : kBlue; }));
        WriteFile(dir / "other.png", MakePng(60, 40, [](int, int) { return kYellow; }));
        WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\n but no image after all");
        WriteFile(dir / "probe.mf", "Main-Class: SplashProbe\n");
        WriteFile(dir / "splash.mf", "Main-Class: SplashProbe\nSplashScreen-Image: splash.png\n");
        WriteFile(dir / "broken.mf", "Main-Class: SplashProbe\nSplashScreen-Image: broken.png\n");
        Jar("plain.jar", "probe.mf", {});
        Jar("app.jar", "splash.mf", {"splash.png", "splash@2x.png"});
        Jar("stored.jar", "splash.mf", {"splash.png"}, true);
        Jar("broken.jar", "broken.mf", {"broken.png"});
    }

    void Jar(const std::string& name, const std::string& manifest, const std::vector<std::string>& images,
             bool stored = false) {
        std::vector<std::string> argv = {LVR_JAR, "--create", "--file", dir / name, "--manifest", dir / manifest};
        if (stored) argv.push_back("--no-compress");
        argv.insert(argv.end(), {"-C", LVR_TEST_CLASSES, "SplashProbe.class"});
        for (const std::string& image : images) argv.insert(argv.end(), {"-C", dir.path(), image});
        RunResult made = lvrtest::Run(argv);
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Runs argv holding the splash (SplashProbe hold), looks at the screen when it has reported, and
    // lets it end. A splash screen the report calls visible gets a few seconds to be drawn.
    CSeen Watch(std::vector<std::string> argv, std::map<std::string, std::string> env, const std::string& cwd) {
        CSeen seen;
        std::string release = dir / "release";
        unlink(release.c_str());
        argv.insert(argv.end(), {"hold", release});
        CChild child(argv, env, cwd);
        std::string line;
        while (child.ReadLine(line) && line.rfind("splash: ", 0) != 0) {
        }
        seen.report = line;
        bool expected = line.find("visible") != std::string::npos;
        if (!env["DISPLAY"].empty()) {
            CImage screen;
            for (int tries = 0; tries < (expected ? 100 : 1); ++tries) {
                if (tries) usleep(50000);
                if (!Screenshot(x.display(), screen)) break;
                seen.box = NonBlack(screen);
                if (seen.box.width > 0) break;
            }
            if (seen.box.width > 0) {
                int y = seen.box.y + seen.box.height / 2;
                seen.colors = {screen.At(seen.box.x + seen.box.width / 4, y),
                               screen.At(seen.box.x + seen.box.width * 3 / 4, y)};
            }
        }
        WriteFile(release, "");
        seen.status = child.Wait();
        for (const std::string& l : Lines(child.err())) (l.rfind("lvr: ", 0) == 0 ? seen.trace : seen.err) += l + "\n";
        return seen;
    }

    TempDir dir;
    std::string home;
    CXvfb x;
};

TEST_F(SplashTest, ShowsWhatJavaShows) {
    struct Case {
        const char* what;
        std::vector<std::string> java;  // java's options and class or -jar JAR
        std::string jar;                // what is packed
        std::string config;             // beside the runtime line
        std::map<std::string, std::string> env;
        std::string trace;     // a fragment of the launcher's trace
        uint32_t left, right;  // the colors on the screen, 0 for no splash screen
    };
    const std::string abs = home + "/splash.png";
    const Case cases[] = {
        {"the manifest's image, carried by lvr-pack",
         {"-jar", "app.jar"},
         "app.jar",
         "",
         {},
         "splash screen: splash.png (",
         kRed,
         kBlue},
        {"stored in the archive",
         {"-jar", "stored.jar"},
         "stored.jar",
         "",
         {},
         "splash screen: splash.png (",
         kRed,
         kBlue},
        {"-splash: relative to the working directory",
         {"-splash:splash.png", "-cp", "plain.jar", "SplashProbe"},
         "plain.jar",
         "option=-splash:splash.png\n",
         {},
         "splash screen: splash.png (scale 1)",
         kRed,
         kBlue},
        {"-splash: expanded",
         {"-splash:" + abs, "-cp", "plain.jar", "SplashProbe"},
         "plain.jar",
         "option=-splash:%APPLICATION_HOME%splash.png\n",
         {},
         "splash screen: " + abs,
         kRed,
         kBlue},
        {"-splash: before the manifest's",
         {"-splash:other.png", "-jar", "app.jar"},
         "app.jar",
         "option=-splash:other.png\n",
         {},
         "splash screen: other.png",
         kYellow,
         kYellow},
        {"HiDPI, -splash:",
         {"-splash:splash.png", "-cp", "plain.jar", "SplashProbe"},
         "plain.jar",
         "option=-splash:splash.png\n",
         {{"GDK_SCALE", "2"}},
         "splash screen: splash@2x.png (scale 2)",
         kGreen,
         kBlue},
        // The library looks the scaled name up in the working directory even for an image of the
        // archive, and only then in the archive: the same files for both.
        {"HiDPI, the manifest's",
         {"-jar", "app.jar"},
         "app.jar",
         "",
         {{"GDK_SCALE", "2"}},
         "splash screen: splash@2x.png (",
         kGreen,
         kBlue},
        {"missing file",
         {"-splash:missing.png", "-cp", "plain.jar", "SplashProbe"},
         "plain.jar",
         "option=-splash:missing.png\n",
         {},
         "splash screen: none, missing.png cannot be read",
         0,
         0},
        {"not an image",
         {"-splash:broken.png", "-cp", "plain.jar", "SplashProbe"},
         "plain.jar",
         "option=-splash:broken.png\n",
         {},
         "splash screen: none, broken.png cannot be read",
         0,
         0},
        {"the manifest's entry not an image",
         {"-jar", "broken.jar"},
         "broken.jar",
         "",
         {},
         "splash screen: none, broken.png is no image",
         0,
         0},
        {"headless",
         {"-Djava.awt.headless=true", "-jar", "app.jar"},
         "app.jar",
         "option=-Djava.awt.headless=true\n",
         {},
         "splash screen: none, java.awt.headless=true",
         0,
         0},
        {"no display",
         {"-jar", "app.jar"},
         "app.jar",
         "",
         {{"DISPLAY", ""}},
         "splash screen: none, DISPLAY is not set",
         0,
         0},
        {"a display that cannot be opened",
         {"-jar", "app.jar"},
         "app.jar",
         "",
         {{"DISPLAY", ":lvr-none"}},
         "splash screen: none, splash.png is no image the splash library shows, or the display cannot be opened",
         0,
         0},
    };
    for (const CVm& vm : Vms()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(vm.name + ": " + c.what);
            std::map<std::string, std::string> env = CleanEnvironment(x.display());
            for (const auto& kv : c.env) env[kv.first] = kv.second;
            std::vector<std::string> java = {Java(), "-" + vm.name};
            java.insert(java.end(), c.java.begin(), c.java.end());
            CSeen expected = Watch(java, env, home);

            std::string app = home + "/app";
            unlink(app.c_str());
            Pack(app, "jvmdll=" + vm.libjvm + "\n" + c.config, dir / c.jar);
            env["LVR_TRACE"] = "1";
            CSeen got = Watch({app}, env, home);

            // The jar: URL names the JAR, which for a packed application is the executable.
            std::string report = expected.report;
            size_t at = report.find(home + "/" + c.jar + "!");
            if (at != std::string::npos) report.replace(at, home.size() + c.jar.size() + 1, app);
            EXPECT_EQ(got.report, report);
            EXPECT_EQ(got.status, expected.status);
            EXPECT_EQ(got.err, expected.err);
            EXPECT_NE(got.trace.find(c.trace), std::string::npos) << c.trace << "\n" << got.trace;

            EXPECT_EQ(expected.box.width > 0, c.left != 0) << expected.report;
            EXPECT_EQ(got.box.x, expected.box.x);
            EXPECT_EQ(got.box.y, expected.box.y);
            EXPECT_EQ(got.box.width, expected.box.width);
            EXPECT_EQ(got.box.height, expected.box.height);
            EXPECT_EQ(got.colors, expected.colors);
            if (c.left) {
                std::vector<uint32_t> colors = {c.left, c.right};
                EXPECT_EQ(expected.colors, colors);
            }
        }
    }
}

// The toolkit closes the splash screen when the application's first window opens, by finding the
// splash library among the process's global symbols.
TEST_F(SplashTest, TheFirstWindowClosesIt) {
    for (const CVm& vm : Vms()) {
        SCOPED_TRACE(vm.name);
        std::string app = home + "/app";
        unlink(app.c_str());
        Pack(app, "jvmdll=" + vm.libjvm + "\n", dir / "app.jar");
        std::vector<std::string> java = {Java(), "-" + vm.name, "-jar", "app.jar"};
        for (const std::vector<std::string>& argv : {java, std::vector<std::string>{app}}) {
            SCOPED_TRACE(argv[0]);
            std::string release = dir / "release";
            unlink(release.c_str());
            std::vector<std::string> args = argv;
            args.insert(args.end(), {"window", release});
            CChild child(args, CleanEnvironment(x.display()), home);
            std::string before, after;
            ASSERT_TRUE(child.ReadLine(before)) << child.err();
            EXPECT_EQ(before.rfind("splash: visible size=120x80 ", 0), 0u) << before;
            ASSERT_TRUE(child.ReadLine(after)) << child.err();
            EXPECT_EQ(after, "after window: none");
            // The window sits in the top left corner; the splash screen in the middle goes.
            bool gone = false;
            CImage screen;
            for (int tries = 0; tries < 100 && !gone; ++tries) {
                usleep(50000);
                ASSERT_TRUE(Screenshot(x.display(), screen));
                gone = screen.At(x.width() / 2, x.height() / 2) == 0;
            }
            EXPECT_TRUE(gone);
            WriteFile(release, "");
            EXPECT_EQ(child.Wait(), 0) << child.err();
            EXPECT_EQ(child.err(), "");
        }
    }
}

// A runtime without a desktop (no libsplashscreen.so beside its libraries): the application starts
// as without a splash screen, silently. The runtime here is this build's, its libjvm.so copied so
// that its home is the copy, every other file linked.
TEST_F(SplashTest, ARuntimeWithoutTheSplashLibraryStartsTheApplication) {
    std::string jre = home + "/jre";
    MakeDirs(jre + "/lib/server");
    RunResult linked =
        lvrtest::Run({"/bin/sh", "-c",
                      "cd '" + TestJre() + "' && for f in *; do [ $f = lib ] || ln -s \"$PWD/$f\" '" + jre +
                          "/'; done && cd lib && for f in *; do case $f in server|client|libsplashscreen.so) "
                          ";; *) ln -s \"$PWD/$f\" '" +
                          jre + "/lib/';; esac; done && cp server/libjvm.so '" + jre + "/lib/server/'"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    std::string app = home + "/app";
    Pack(app, "jvmdll=" + jre + "/lib/server/libjvm.so\n", dir / "app.jar");
    RunOptions options;
    for (const auto& kv : CleanEnvironment(x.display())) {
        if (kv.second.empty())
            options.unsetEnv.push_back(kv.first);
        else
            options.setEnv[kv.first] = kv.second;
    }
    options.setEnv["LVR_TRACE"] = "1";
    RunResult r = RunApplication(app, {"plain"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "main ran\n");
    std::string untraced;
    for (const std::string& l : Lines(r.err))
        if (l.rfind("lvr: ", 0) != 0) untraced += l + "\n";
    EXPECT_EQ(untraced, "");
    EXPECT_NE(r.err.find("splash screen: none, no " + jre + "/lib/libsplashscreen.so"), std::string::npos) << r.err;
}

}  // namespace
