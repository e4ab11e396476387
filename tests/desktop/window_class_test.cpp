// The menu entries of a package and the windows of their commands, under a private X server: each
// entry's StartupWMClass is the class the runtime's toolkit gives the command's window (WM_CLASS, as
// xprop reads it), so that docks and task bars show the running window as the entry, with its icon;
// for the main command and for an added one whose main class is nested.
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/desktop_util.h"
#include "support/test_support.h"

using namespace lvrtest;
using namespace desktoptest;

namespace {

std::string Program(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/sbin/"})
        if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return "";
}

std::string EntryValue(const std::string& entry, const std::string& key) {
    for (const std::string& line : Lines(entry))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return "(none)";
}

// The class half of WM_CLASS of the windows titled title: `WM_CLASS(STRING) = "instance", "class"`.
std::string WindowClass(const std::string& display, const std::string& title) {
    RunOptions options;
    options.setEnv["DISPLAY"] = display;
    RunResult windows = lvrtest::Run({Program("xdotool"), "search", "--name", "^" + title + "$"}, options);
    for (const std::string& id : Lines(windows.out)) {
        RunResult prop = lvrtest::Run({Program("xprop"), "-id", id, "WM_CLASS"}, options);
        size_t comma = prop.out.find("\", \"");
        if (comma == std::string::npos) continue;
        size_t end = prop.out.rfind('"');
        return prop.out.substr(comma + 4, end - comma - 4);
    }
    return "(no window titled " + title + ": " + windows.out + windows.err + ")";
}

TEST(WindowClass, EachMenuEntryNamesTheClassOfItsCommandsWindows) {
    for (const char* tool : {"xdotool", "xprop", "dpkg-deb"})
        if (Program(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    CXvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir tmp;
    WriteFile(tmp / "editor.cfg", "mainclass=wm.Editor\n");
    WriteFile(tmp / "viewer.cfg", "mainclass=wm/Suite$Viewer\n");
    WriteFile(tmp / "COPYING", "Copyright 2026 Lvr Tests\n");
    // The runtime the system provides: nothing to link.
    RunResult packed = lvrtest::Run({LVR_PACK_BINARY,
                                     "-l",
                                     LVR_BINARY,
                                     "-j",
                                     WINDOW_JAR,
                                     "-c",
                                     tmp / "editor.cfg",
                                     "-o",
                                     tmp / "out/lvr-window-test",
                                     "--deb",
                                     tmp / "window.deb",
                                     "--version",
                                     "1.0",
                                     "--maintainer",
                                     "Lvr Tests <tests@example.org>",
                                     "--copyright",
                                     tmp / "COPYING",
                                     "--desktop",
                                     "--add-launcher",
                                     "lvr-window-viewer=" + tmp / "viewer.cfg",
                                     "--add-launcher-desktop",
                                     "lvr-window-viewer"});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    RunResult unpacked = lvrtest::Run({Program("dpkg-deb"), "--extract", tmp / "window.deb", tmp / "root"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;

    struct Case {
        const char* command;
        const char* title;        // of its window
        const char* windowClass;  // the main class's binary name, "." made "-"
    };
    const Case cases[] = {{"lvr-window-test", "lvr window editor", "wm-Editor"},
                          {"lvr-window-viewer", "lvr window viewer", "wm-Suite$Viewer"}};
    std::map<std::string, std::string> env = CleanEnvironment(x.display());
    // This build's runtime first, as the system's default Java of its architecture.
    env["PATH"] = TestJre() + "/bin:/usr/bin:/bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string entry = ReadFile(tmp / ("root/usr/share/applications/" + std::string(c.command) + ".desktop"));
        EXPECT_EQ(EntryValue(entry, "StartupWMClass"), c.windowClass) << entry;
        std::string release = tmp / (std::string(c.command) + ".done");
        CChild child({tmp / ("root/opt/lvr-window-test/" + std::string(c.command)), release}, env, tmp.path());
        std::string line;
        while (child.ReadLine(line) && line != std::string("shown ") + c.title) {
        }
        ASSERT_EQ(line, std::string("shown ") + c.title) << child.out() << child.err();
        EXPECT_EQ(WindowClass(x.display(), c.title), EntryValue(entry, "StartupWMClass"));
        WriteFile(release, "");
        EXPECT_EQ(child.Wait(), 0) << child.err();
    }
}

}  // namespace
