// The pieces of the desktop code that decide without a display: which options are the splash
// screen's, where the splash library is, which dialog program runs and with what command line.
#include "desktop/desktop.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/dialog.h"
#include "desktop/splash_library.h"
#include "support/test_support.h"

using namespace lvrtest;

namespace {

// Copies the array into a vector, so that one EXPECT_EQ compares length, order and content and
// prints both sides when they differ.
std::vector<std::string> Items(MyCStringArray& a) {
    std::vector<std::string> items;
    for (int i = 0; i < a.Count(); ++i) items.push_back(a.Item(i));
    return items;
}

// All options of a case go through one CSplashOptions in order, so the last of its kind decides:
// a.png then b.png leaves b.png, headless true then false leaves false. Take returns false for the
// headless property although it is noted, and only the exact lower-case value true switches it on.
TEST(SplashOptions, TakesOnlyTheSplashOptionAndReadsHeadlessAsJavaDoes) {
    struct Case {
        std::vector<const char*> options;
        // What Take must return for the option at the same index, so it has to be as long as
        // options.
        std::vector<bool> taken;
        const char* file;  // null: no -splash: at all
        bool headless;
    };
    const Case cases[] = {
        {{"-Xmx8m", "-Dx=-splash:a.png"}, {false, false}, nullptr, false},
        {{"-splash:a.png", "-splash:b.png"}, {true, true}, "b.png", false},
        {{"-splash:"}, {true}, "", false},
        {{"-SPLASH:a.png", "-splash"}, {false, false}, nullptr, false},
        {{"-Djava.awt.headless=true"}, {false}, nullptr, true},
        {{"-Djava.awt.headless=true", "-Djava.awt.headless=false"}, {false, false}, nullptr, false},
        {{"-Djava.awt.headless=TRUE"}, {false}, nullptr, false},
        {{"-Djava.awt.headless=false", "-Djava.awt.headless=true", "-splash:x"}, {false, false, true}, "x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0]);
        CSplashOptions options;
        for (size_t i = 0; i < c.options.size(); ++i) EXPECT_EQ(options.Take(c.options[i]), c.taken[i]) << i;
        EXPECT_EQ(options.fileGiven, c.file != nullptr);
        // An empty file name is still compared, because "-splash:" counts as given and differs
        // from no option at all.
        if (c.file) {
            EXPECT_STREQ(options.file.c_str(), c.file);
        }
        EXPECT_EQ(options.headless, c.headless);
    }
}

TEST(SplashLibrary, LiesBesideTheRuntimesLibrariesOfTheRealLibjvm) {
    TempDir dir;
    char real[PATH_MAX];
    ASSERT_NE(realpath(TestLibjvm().c_str(), real), nullptr);
    // The + 4 keeps "/lib" and drops the slash after it: in /x/lib/server/libjvm.so the last
    // "/lib/" is at 2, so the first 6 characters remain, /x/lib.
    std::string lib = std::string(real).substr(0, std::string(real).rfind("/lib/") + 4);
    MakeDirs(dir / "jre/lib/server");
    ASSERT_EQ(symlink(real, (dir / "jre/lib/server/libjvm.so").c_str()), 0);
    struct Case {
        std::string libjvm;
        std::string want;
    };
    // The symlinked libjvm leads to the real runtime's directory, not to the link's. A path that
    // does not exist is cut as text, losing client/libjvm.so, and a bare file name leaves nothing
    // before the slash.
    const Case cases[] = {
        {TestLibjvm(), lib + "/libsplashscreen.so"},
        {dir / "jre/lib/server/libjvm.so", lib + "/libsplashscreen.so"},
        {"/nowhere/jre/lib/i386/client/libjvm.so", "/nowhere/jre/lib/i386/libsplashscreen.so"},
        {"libjvm.so", "/libsplashscreen.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(SplashLibraryPath(c.libjvm.c_str()).c_str(), c.want) << c.libjvm;
}

TEST(DialogProgram, FirstOfZenityKdialogYadXmessageInAnAbsoluteDirectory) {
    TempDir dir;
    // c/zenity is a directory, which also has execute permission, so being executable is not
    // enough to be chosen.
    for (const char* d : {"a", "b", "c/zenity", "d", "rel"}) MakeDirs(dir / d);
    WriteFile(dir / "a/xmessage", "", 0755);
    WriteFile(dir / "b/kdialog", "", 0755);
    WriteFile(dir / "b/zenity", "", 0755);
    WriteFile(dir / "d/zenity", "", 0644);  // not executable
    WriteFile(dir / "d/yad", "", 0755);
    WriteFile(dir / "rel/zenity", "", 0755);
    // Makes rel/zenity reachable from the working directory, so the "rel:" cases would fail if
    // relative entries were searched.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        std::string path;
        std::string want;  // relative to dir, or empty for none
    };
    const std::string a = dir / "a", b = dir / "b", c = dir / "c", d = dir / "d";
    // A program's rank goes before the order of directories: in a:b the zenity of b beats the
    // xmessage of a. Relative and empty entries are passed over, and a trailing slash is not
    // doubled in the result.
    const Case cases[] = {
        {a + ":" + b, "b/zenity"},
        {a, "a/xmessage"},
        {c + ":" + d + ":" + a, "d/yad"},
        {c + ":" + a, "a/xmessage"},
        {"rel:" + a, "a/xmessage"},
        {":" + a, "a/xmessage"},
        {a + "/:", "a/xmessage"},
        {"rel:.:", ""},
        {"", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        MyCString name;
        MyCString found = FindDialogProgram(k.path.c_str(), name);
        std::string want = k.want.empty() ? "" : dir / k.want;
        EXPECT_EQ(found.c_str(), want);
        if (!k.want.empty()) {
            // The wanted directories have one-letter names, so substr(2) turns "b/zenity" into
            // "zenity".
            EXPECT_EQ(name.c_str(), k.want.substr(2));
        }
    }
    MyCString name;
    // getenv returns null for an unset PATH, which must find nothing, like an empty one.
    EXPECT_TRUE(FindDialogProgram(nullptr, name).IsEmpty());
    // Leaves dir, so that later tests in this process do not run inside it.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(DialogProgram, GetsTheTextAsOneArgumentItCannotTakeForAnOption) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> want;
    };
    // zenity and yad get the text joined to --text=, so "--help" stays a value. xmessage gets it
    // as a bare last argument, hence the blank put before a leading dash. Empty text must still
    // arrive as an argument.
    const Case cases[] = {
        {"zenity",
         "Java Runtime Environment not found.",
         {"/p", "--error", "--title=My App", "--no-markup", "--text=Java Runtime Environment not found."}},
        {"zenity", "--help", {"/p", "--error", "--title=My App", "--no-markup", "--text=--help"}},
        {"kdialog", "--help <b>", {"/p", "--title", "My App", "--error", "--help <b>"}},
        {"yad",
         "a\nb",
         {"/p", "--title=My App", "--image=dialog-error", "--no-markup", "--text=a\nb", "--button=OK:0"}},
        {"xmessage", "plain text", {"/p", "-title", "My App", "-center", "plain text"}},
        {"xmessage", "-display :9", {"/p", "-title", "My App", "-center", " -display :9"}},
        {"xmessage", "", {"/p", "-title", "My App", "-center", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        MyCStringArray args;
        DialogArguments(c.name, "/p", "My App", c.text, args);
        EXPECT_EQ(Items(args), c.want);
    }
}

}  // namespace
