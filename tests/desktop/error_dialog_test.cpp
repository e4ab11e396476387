// errordialog=true: every launcher message also goes to the first dialog program on PATH, here a
// stand-in that records how it was started and stays until the test lets it go, so that a launcher
// that waited for it would hang the test. Standard error and the exit status must not change.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "desktop/desktop_util.h"
#include "support/test_support.h"

using namespace lvrtest;
using namespace desktoptest;

namespace {

using lvrtest::RealPath;
// The record of one start of the stand-in, or empty when it was not started.
struct CRecord {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // everything else
};

bool ReadRecord(const std::string& path, CRecord& record) {
    if (!Exists(path)) return false;
    std::string text = ReadFile(path);
    size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 4, "arg:") == 0) {
            size_t end = text.find('\0', at);
            record.args.push_back(text.substr(at + 4, end - at - 4));
            at = end + 2;  // the zero byte and the line feed
        } else {
            size_t end = text.find('\n', at);
            record.lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
    }
    return true;
}

class ErrorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = RealPath(dir.path());
        MakeDirs(home + "/record");
        // Each program in a directory of its own, so that PATH picks which are there.
        for (const char* name : {"zenity", "kdialog", "yad", "xmessage"}) {
            MakeDirs(home + "/" + name);
            ASSERT_EQ(symlink(FAKE_DIALOG, (home + "/" + name + "/" + name).c_str()), 0);
        }
        WriteFile(home + "/not-a-library.so", "text");
        // A zenity in a relative PATH entry, which must never run.
        MakeDirs(home + "/bin");
        ASSERT_EQ(symlink(FAKE_DIALOG, (home + "/bin/zenity").c_str()), 0);
    }

    TempDir dir;
    std::string home;
};

TEST_F(ErrorDialogTest, ShowsEveryLauncherMessageInTheFirstDialogProgramWithoutWaitingForIt) {
    const std::string jvm = "jvmdll=" + TestLibjvm() + "\n";
    struct Case {
        const char* what;
        std::string config;
        std::vector<std::string> programs;  // on PATH, in this order
        std::map<std::string, std::string> env;
        int status;
        std::string dialog;             // the program that must show it, or empty for none
        std::vector<std::string> args;  // its arguments; TEXT stands for the launcher's message
        std::string trace;              // a fragment of the launcher's trace
    };
    const std::string notFound = "jre_order=c\njvmdll=/nonexistent/libjvm.so\nmainclass=LaunchProbe\n";
    const std::vector<std::string> zenity = {"--error", "--title=app", "--no-markup", "--text=TEXT"};
    const Case cases[] = {
        {"1, zenity first", "errordialog=true\n" + notFound, {"xmessage", "zenity"}, {}, 1, "zenity", zenity, ""},
        {"1, kdialog before yad",
         "errordialog=true\n" + notFound,
         {"yad", "kdialog"},
         {},
         1,
         "kdialog",
         {"--title", "app", "--error", "TEXT"},
         ""},
        {"1, yad before xmessage",
         "errordialog=true\n" + notFound,
         {"xmessage", "yad"},
         {},
         1,
         "yad",
         {"--title=app", "--image=dialog-error", "--no-markup", "--text=TEXT", "--button=OK:0"},
         ""},
        {"an override, which xmessage shows after a blank",
         "errordialog=TRUE\nmessage=1=-display :9 <b>&amp;\\nnext line\n" + notFound,
         {"xmessage"},
         {},
         1,
         "xmessage",
         {"-title", "app", "-center", " -display :9 <b>&amp;\nnext line"},
         ""},
        {"Wayland only",
         "errordialog=true\n" + notFound,
         {"zenity"},
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wl-0"}},
         1,
         "zenity",
         zenity,
         ""},
        {"2",
         "errordialog=true\nmainclass=LaunchProbe\njvmdll=" + home + "/not-a-library.so\n",
         {"zenity"},
         {},
         2,
         "zenity",
         zenity,
         ""},
        {"4",
         "errordialog=true\nmainclass=LaunchProbe\njvmdll=" + std::string(NO_JVM) + "\n",
         {"zenity"},
         {},
         4,
         "zenity",
         zenity,
         ""},
        {"6, formatted",
         "errordialog=true\nmainclass=LaunchProbe\nminjre=99\n" + jvm,
         {"zenity"},
         {},
         6,
         "zenity",
         zenity,
         ""},
        {"7", "errordialog=true\nmainclass=NoSuchClass\n" + jvm, {"zenity"}, {}, 7, "zenity", zenity, ""},
        {"no errordialog", notFound, {"zenity"}, {}, 1, "", {}, ""},
        {"errordialog=false", "errordialog=false\n" + notFound, {"zenity"}, {}, 1, "", {}, ""},
        {"no display",
         "errordialog=true\n" + notFound,
         {"zenity"},
         {{"DISPLAY", ""}},
         1,
         "",
         {},
         "error dialog: none, neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {"no dialog program, one in a relative PATH entry",
         "errordialog=true\n" + notFound,
         {"bin"},
         {},
         1,
         "",
         {},
         "error dialog: none, no zenity, kdialog, yad or xmessage on PATH"},
        {"an exception escaping main is no launcher message",
         "errordialog=true\nmainclass=UncaughtProbe\n" + jvm,
         {"zenity"},
         {},
         1,
         "",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string app = home + "/app";
        unlink(app.c_str());
        Pack(app, c.config, TestJar());
        RunOptions options;
        std::string path;
        for (const std::string& p : c.programs) path += (path.empty() ? "" : ":") + (p == "bin" ? p : home + "/" + p);
        options.setEnv = {{"PATH", path}, {"DISPLAY", ":lvr-test"}, {"FAKE_DIALOG_DIR", home + "/record"}};
        options.cwd = home;
        for (const auto& kv : c.env) {
            if (kv.second.empty()) {
                options.setEnv.erase(kv.first);
                options.unsetEnv.push_back(kv.first);
            } else {
                options.setEnv[kv.first] = kv.second;
            }
        }
        if (!options.setEnv.count("WAYLAND_DISPLAY")) options.unsetEnv.push_back("WAYLAND_DISPLAY");

        // What the launcher does without the key: the same line, the same status.
        std::string plainConfig;
        for (const std::string& l : Lines(c.config))
            if (l.rfind("errordialog", 0) != 0) plainConfig += l + "\n";
        Pack(home + "/plain", plainConfig, TestJar());
        // Started with a descriptor that is not close-on-exec (a second end of the test's pipe: a dialog
        // that kept it would hold the test up) and with signals ignored, as a desktop may start it.
        auto start = [&](const std::string& exe) {
            return RunApplication("/bin/sh", {"-c", "exec 7>&1; trap '' INT HUP; exec \"$0\"", exe}, options);
        };
        RunResult plain = start(home + "/plain");

        options.setEnv["LVR_TRACE"] = "1";
        RunResult r = start(app);
        std::string err, trace;
        for (const std::string& l : Lines(r.err)) (l.rfind("lvr: ", 0) == 0 ? trace : err) += l + "\n";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(plain.status, c.status);
        EXPECT_EQ(err, plain.err);
        EXPECT_EQ(r.out, plain.out);
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        bool started =
            trace.find("error dialog: ") != std::string::npos && trace.find(" started (process ") != std::string::npos;
        EXPECT_EQ(started, !c.dialog.empty()) << trace;
        if (started) {
            EXPECT_NE(trace.find("error dialog: " + home + "/" + c.dialog + "/" + c.dialog + " started"),
                      std::string::npos)
                << trace;
        }

        if (started) {
            // Started before the launcher returned, and still waiting: the launcher never waited for it.
            std::string recordPath = home + "/record/" + c.dialog;
            for (int i = 0; i < 500 && !Exists(recordPath); ++i) usleep(20000);
            CRecord record;
            ASSERT_TRUE(ReadRecord(recordPath, record));
            EXPECT_FALSE(Exists(recordPath + ".done"));
            std::vector<std::string> lines = Lines(plain.err);
            ASSERT_FALSE(lines.empty());
            const std::string& message = lines.back();  // the launcher's own line comes last
            std::vector<std::string> want;
            for (std::string a : c.args) {
                size_t at = a.find("TEXT");
                if (at != std::string::npos) a.replace(at, 4, message);
                want.push_back(a);
            }
            EXPECT_EQ(record.args, want);
            // Detached and clean: a session of its own, nothing of the launcher's open but /dev/null,
            // default signal handling, no hand-off variable.
            std::vector<std::string> clean = {"fd:0:/dev/null", "fd:1:/dev/null", "fd:2:/dev/null", "session-leader:1"};
            EXPECT_EQ(record.lines, clean);

            WriteFile(home + "/record/release", "");
            for (int i = 0; i < 500 && !Exists(recordPath + ".done"); ++i) usleep(20000);
            EXPECT_TRUE(Exists(recordPath + ".done"));
            lvrtest::Run({"/bin/sh", "-c", "rm -f '" + home + "'/record/*"});
        }
    }
}

}  // namespace
