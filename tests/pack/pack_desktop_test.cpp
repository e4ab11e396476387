// lvr-pack's menu entry and icon, fed to its checks directly: every value they take makes an entry
// that desktop-file-validate takes without an error or a warning, the values they refuse are ones
// it complains about (or that no menu could use, where the rows say so), nothing a value holds adds
// a line or a key, and icons are told apart by content.
#include <gtest/gtest.h>

#include "pack/pack_util.h"
#include "tools/package/desktop.h"
#include "tools/package/icon.h"

using namespace lvrtest;
using namespace lvrpack;
using namespace packtest;

namespace {

using lvrtest::Has;
// desktop-file-validate's errors and warnings about an entry (its hints are advice, not faults).
std::string Complaints(const std::string& entry) {
    // The lookup runs once, on the first call, and later calls reuse the path. It must not be
    // empty here, which the fixture's SetUp sees to by skipping the test.
    static const std::string validate = FindProgram("desktop-file-validate");
    TempDir dir;
    // The validator takes the file name into account too, so the entry needs the .desktop
    // extension. The directory is new for each call, so no earlier entry can be read by mistake.
    WriteFile(dir / "app.desktop", entry);
    RunResult r = Run({validate, dir / "app.desktop"});
    std::string complaints;
    // Both streams are searched, so it does not matter which one the validator writes to. A line
    // counts by its severity marker, which is how hints drop out.
    for (const std::string& line : Lines(r.out + r.err))
        if (Has(line, ": error: ") || Has(line, ": warning: ")) complaints += line + "\n";
    // A run that fails without a recognised line must not pass for an entry without complaints,
    // since callers compare the result with the empty string. An exit status of 1 then gives "exit
    // status 1".
    if (r.status != 0 && complaints.empty()) complaints = "exit status " + std::to_string(r.status) + "\n";
    return complaints;
}

// The smallest entry the tests start from; each changes the fields it is about. The name ends up
// in Exec and Icon (/usr/bin/app, app), the title in Name, and the category list in
// "Categories=Utility;".
CDesktopEntry Entry() {
    CDesktopEntry e;
    e.name = "app";
    e.title = "App";
    e.categories = {"Utility"};
    return e;
}

// An entry with one raw line as it would read if lvr-pack wrote the value unchecked.
std::string RawEntry(const std::string& line) {
    // The line comes without its break, which is added here. It stands last, after the usual keys,
    // so that the value under test is the one thing that differs between two raw entries.
    return "[Desktop Entry]\nType=Application\nName=App\nExec=/usr/bin/app %F\n" + line + "\n";
}

// Tests that need the validator use this fixture. The configuration and icon tests further down
// are plain TESTs, so they still run on a machine without it.
class DesktopEntry : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running at all, so Complaints is not reached
    // without a program to start.
    void SetUp() override {
        if (FindProgram("desktop-file-validate").empty())
            GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    }
};

// Each name goes the whole way: checked and split by CategoriesProblem, written by
// DesktopEntryText, then judged by the validator. A category that lvr-pack's table lacks fails at
// the first check, one that it writes wrongly at the last.
TEST_F(DesktopEntry, EveryRegisteredMenuCategoryIsTakenAndValid) {
    // The additional categories as lintian lists them, independently of lvr-pack's table.
    std::vector<std::string> names = {"AudioVideo", "Development", "Education", "Game",   "Graphics", "Network",
                                      "Office",     "Science",     "Settings",  "System", "Utility"};
    std::string lintianList = ReadFile("/usr/share/lintian/data/menu-format/add-categories");
    // Blank lines and lines starting with # in the list are not categories.
    for (const std::string& line : Lines(lintianList))
        if (!line.empty() && line[0] != '#') names.push_back(line);
    // A missing list is a failure and not a skip, because the test would otherwise pass having
    // tried little. The names gathered so far are still checked.
    if (lintianList.empty()) ADD_FAILURE() << "lintian's list of categories is missing (package lintian)";
    // Names of one's own start with X-. The second one shows that a blank, a dot and a dash may
    // follow; the refused "X-" and the one with a backslash in the next test mark the other side
    // of that limit.
    names.push_back("X-Lvr-Own");
    names.push_back("X-Own Name.With-Dots");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> items;
        // Each name is put behind a main category, so Game is checked as "Utility;Game". Utility
        // itself goes alone, since "Utility;Utility" would be refused as named twice. The list has
        // no final semicolon here, while most refused lists below have one; both forms are read.
        EXPECT_EQ(CategoriesProblem(name == "Utility" ? name : "Utility;" + name, &items), "");
        CDesktopEntry e = Entry();
        // The split items are written, not the list as typed, so this also shows that what the
        // check hands back is fit for the entry.
        e.categories = items;
        EXPECT_EQ(Complaints(DesktopEntryText(e)), "");
    }
    // Audio and Video only with AudioVideo.
    std::vector<std::string> items;
    EXPECT_EQ(CategoriesProblem("AudioVideo;Audio;Video;Player", &items), "");
    EXPECT_EQ(items, (std::vector<std::string>{"AudioVideo", "Audio", "Video", "Player"}));
}

// Each row is checked from two sides: lvr-pack must refuse the list for the expected reason, and
// the validator must complain about the same list written raw. The second check keeps lvr-pack
// from being stricter than the format without a stated reason.
TEST_F(DesktopEntry, RefusedListsAreOnesTheValidatorRefuses) {
    struct Case {
        const char* key;
        const char* list;
        const char* fragment;
        bool validatorComplains;  // false: lvr-pack is stricter, for the reason in the comment
    };
    // Each list is what would stand after the key's equals sign. Blanks are not trimmed from
    // items: "Utility; Game;" splits into "Utility" and " Game", and the second is unknown because
    // of its blank. One semicolon at the end closes the last item, so "Utility;" is one item,
    // while ";" alone holds an empty one.
    const Case cases[] = {
        {"Categories", "utility;", "\"utility\" is no registered category", true},
        {"Categories", "Utility;Foo;", "\"Foo\" is no registered category", true},
        {"Categories", "Utility; Game;", "\" Game\" is no registered category", true},
        {"Categories", "Screensaver;", "reserved", true},
        {"Categories", "TrayIcon;Utility;", "reserved", true},
        {"Categories", "Application;", "deprecated", true},
        {"Categories", "Utility;;Game;", "empty item", true},
        {"Categories", ";", "empty item", true},
        {"Categories", "Utility;Utility;", "named twice", true},
        {"Categories", "Audio;", "\"Audio\" needs \"AudioVideo\"", true},
        {"Categories", "Video;Utility;", "\"Video\" needs \"AudioVideo\"", true},
        {"Categories", "GNUstep;", "no registered category", true},
        // No name at all, and a backslash that the list syntax reads as an escape.
        {"Categories", "X-;", "no category name of one's own", false},
        {"Categories", "X-a\\b;", "no category name of one's own", false},
        {"MimeType", "text;", "is no MIME type", true},
        {"MimeType", "text/;", "has no subtype", true},
        {"MimeType", "/plain;", "not of a media type", true},
        {"MimeType", "Text/plain;", "not of a media type", true},
        {"MimeType", "example/foo;", "not of a media type", true},
        {"MimeType", "x-foo/bar;", "not of a media type", true},
        {"MimeType", "multipart/mixed;", "not of a media type", true},
        {"MimeType", "text/plain/x;", "has no subtype, or one with", true},
        {"MimeType", "text/pl ain;", "has no subtype, or one with", true},
        {"MimeType", "text/plain;text/plain;", "named twice", true},
        {"MimeType", "text/plain;;", "empty item", true},
        // MIME types are ASCII; no MIME database lists this one, though the validator lets it pass.
        {"MimeType", "text/\xC3\xA9;", "has no subtype, or one with", false},
        {"MimeType", "message/rfc822;", "not of a media type", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.list);
        std::vector<std::string> items;
        // The rows use two keys, so whatever is not Categories goes to the MIME type check. A row
        // for a third key would need its own branch here.
        std::string problem =
            std::string(c.key) == "Categories" ? CategoriesProblem(c.list, &items) : MimeTypesProblem(c.list, &items);
        EXPECT_TRUE(Has(problem, c.fragment)) << problem;
        // The validator sees the list through RawEntry, past lvr-pack's own checks. For rows
        // marked false nothing is claimed about its answer.
        if (c.validatorComplains) {
            EXPECT_NE(Complaints(RawEntry(std::string(c.key) + "=" + c.list)), "");
        }
    }
    std::vector<std::string> items;
    // Written as it stands, the first value would end the Categories line and start a second Exec
    // line. The others hold a carriage return and a byte that is not UTF-8. Being refused is what
    // counts here, so the wording is not compared.
    for (const char* broken : {"Utility;\nExec=/bin/sh", "Utility\r", "Utility;\xFF"})
        EXPECT_NE(CategoriesProblem(broken, &items), "") << broken;
}

TEST_F(DesktopEntry, ValuesAreWrittenSoThatTheyReadBack) {
    struct Case {
        const char* title;
        const char* comment;
        std::vector<std::string> mimeTypes;
        bool icon;
        std::vector<std::string> lines;   // lines the entry must hold
        std::vector<std::string> absent;  // and must not
        const char* windowClass = "";
        const char* iconName = "";
    };
    const Case cases[] = {
        {"App",
         "",
         {},
         false,
         {"Name=App", "Exec=/usr/bin/app %F", "Terminal=false", "Categories=Utility;"},
         {"Comment=", "Icon=", "MimeType="}},
        {"  Spaced  Out  ", "Says hello", {}, true, {"Name=Spaced  Out", "Comment=Says hello", "Icon=app"}, {}},
        {"Back\\slash \\s", "", {}, false, {"Name=Back\\\\slash \\\\s"}, {}},
        {"Gr\xC3\xBC\xC3\x9F"
         "e = ; [x]",
         "",
         {},
         false,
         {"Name=Gr\xC3\xBC\xC3\x9F"
          "e = ; [x]"},
         {}},
        // A comment that only repeats the name is left out.
        {"Hello", "hello", {}, false, {"Name=Hello"}, {"Comment="}},
        {"App",
         "",
         {"text/plain", "application/x-app+xml"},
         false,
         {"MimeType=text/plain;application/x-app+xml;", "Exec=/usr/bin/app %F"},
         {}},
        // An application that handles a URL scheme is given URLs.
        {"App", "", {"text/plain", "x-scheme-handler/app"}, false, {"Exec=/usr/bin/app %U"}, {}},
        // The runtime's window class, so that docks show the running window as this entry.
        {"App", "", {}, false, {"StartupWMClass=com-example-Main"}, {}, "com-example-Main"},
        {"App", "", {}, false, {"StartupWMClass=a-b-Outer$Inner"}, {}, "a-b-Outer$Inner"},
        // An added command shows the package's icon.
        {"Tool", "", {}, true, {"Icon=suite", "Exec=/usr/bin/app %F"}, {"Icon=app"}, "", "suite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(DesktopTextProblem(c.title), "");
        CDesktopEntry e = Entry();
        e.title = c.title;
        e.comment = c.comment;
        e.mimeTypes = c.mimeTypes;
        e.icon = c.icon;
        e.windowClass = c.windowClass;
        e.iconName = c.iconName;
        std::string text = DesktopEntryText(e);
        std::vector<std::string> lines = Lines(text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "[Desktop Entry]");
        for (const std::string& want : c.lines)
            EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << text;
        for (const std::string& key : c.absent) EXPECT_FALSE(Has(text, "\n" + key)) << key << "\n" << text;
        EXPECT_EQ(Complaints(text), "") << text;
    }
    for (const char* bad : {"", "  ", "two\nlines", "tab\there", "\xC3"}) EXPECT_NE(DesktopTextProblem(bad), "") << bad;
}

TEST(DesktopConfiguration, WindowClassIsTheMainClassAsTheToolkitNamesIt) {
    // The X11 toolkit names the windows after the class at the bottom of the stack that starts it,
    // the main class by its binary name, with "." made "-"; the launcher takes "/" for ".".
    struct Case {
        const char* mainClass;
        const char* windowClass;  // empty: no StartupWMClass
    };
    const Case cases[] = {
        {"com.example.Main", "com-example-Main"},
        {"com/example/Main", "com-example-Main"},
        {"Main", "Main"},
        {"a.b.Outer$Inner", "a-b-Outer$Inner"},
        {"\xC3\xBC"
         "ber.Haupt",
         "\xC3\xBC"
         "ber-Haupt"},
        {"", ""},
        {"a.B\xFF", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainClass);
        EXPECT_EQ(WindowClassOf(c.mainClass), c.windowClass);
    }
}

// AddErrorDialog changes the string it is given and returns whether it did. The rows fix what
// counts as already set: the key in any case, with a blank instead of the equals sign, or right
// after a UTF-8 mark, but not inside a comment.
TEST(DesktopConfiguration, ErrorDialogIsAddedUnlessTheConfigurationSetsIt) {
    struct Case {
        const char* config;
        const char* want;  // the text afterwards
    };
    // "mainclass=a.B" has no final break, so one is added first; otherwise the new text would run
    // on from the value. Existing CR LF breaks stay as they are, and the added line ends in LF.
    const Case cases[] = {
        {"", "errordialog=true\n"},
        {"mainclass=a.B\n", "mainclass=a.B\nerrordialog=true\n"},
        {"mainclass=a.B", "mainclass=a.B\nerrordialog=true\n"},
        {"mainclass=a.B\r\n", "mainclass=a.B\r\nerrordialog=true\n"},
        {"# errordialog=false is only a comment\n", "# errordialog=false is only a comment\nerrordialog=true\n"},
        {"errordialog=false\n", "errordialog=false\n"},
        {"ErrorDialog=true\n", "ErrorDialog=true\n"},
        {"\xEF\xBB\xBF"
         "errordialog false\n",
         "\xEF\xBB\xBF"
         "errordialog false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        std::string config = c.config;
        // The expected return value is derived from the row: true exactly when the text afterwards
        // differs from the text before.
        EXPECT_EQ(AddErrorDialog(config), std::string(c.config) != c.want);
        EXPECT_EQ(config, c.want);
    }
}

// Neither a file name nor an extension is passed in, so the type and the size directory can come
// from the bytes alone.
TEST(DesktopIcon, PngsOfTheThemeSizesAndSvgsAreTakenByContent) {
    struct Case {
        std::string bytes;
        const char* path;  // the installed path, or nullptr when refused
        const char* fragment;
    };
    const std::string png48 = MakePng(48, 48);
    std::string badCrc = png48;
    // A PNG has an 8-byte signature, then the IHDR chunk with 4 bytes of length, 4 of type and 13
    // of data, which puts its checksum at bytes 29 to 32. Flipping a bit of byte 30 spoils the
    // checksum and leaves the 48x48 size readable.
    badCrc[30] ^= 1;
    // 100x100 is square but has no theme directory, and 48x32 fails for its shape first. Dropping
    // 5 bytes cuts into the 12-byte IEND chunk; keeping 20 stops after the width, before the
    // height. The bytes with a zero at the end are given a length, since the zero would otherwise
    // end the string.
    const Case cases[] = {
        {MakePng(16, 16), "usr/share/icons/hicolor/16x16/apps/app.png", ""},
        {png48, "usr/share/icons/hicolor/48x48/apps/app.png", ""},
        {MakePng(512, 512), "usr/share/icons/hicolor/512x512/apps/app.png", ""},
        {MakePng(48, 32), nullptr, "48x32 pixels; a menu icon must be square"},
        {MakePng(100, 100), nullptr, "a size the icon theme has no directory for"},
        {png48.substr(0, png48.size() - 5), nullptr, "cut short"},
        {png48.substr(0, 20), nullptr, "cut short"},
        {badCrc, nullptr, "damaged (the IHDR chunk's checksum)"},
        {png48 + "x", nullptr, "bytes after its IEND chunk"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"><rect/></svg>",
         "usr/share/icons/hicolor/scalable/apps/app.svg", ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
         "1.1//EN\" "
         "\"x.dtd\" [<!ENTITY a \"b\">]>\n<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">\n</svg:svg>\n",
         "usr/share/icons/hicolor/scalable/apps/app.svg", ""},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\">", nullptr, "neither a PNG nor an SVG"},
        {"<html><svg></svg></html>", nullptr, "neither a PNG nor an SVG"},
        {"<!-- never closed <svg></svg>", nullptr, "neither a PNG nor an SVG"},
        {std::string("\x1F\x8B\x08\x00", 4), nullptr, "neither a PNG nor an SVG"},
        {"", nullptr, "neither a PNG nor an SVG"},
    };
    for (const Case& c : cases) {
        // A prefix is enough to recognise the row and keeps a whole PNG out of the failure
        // message.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        CIcon icon;
        std::string problem = IconProblem(c.bytes, &icon);
        // A null path marks a refused icon. For an accepted one the bytes must also be kept
        // unchanged, as they are what gets installed.
        if (c.path) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(icon.InstallPath("app"), c.path);
            EXPECT_EQ(icon.bytes, c.bytes);
        } else {
            EXPECT_TRUE(Has(problem, c.fragment)) << problem;
        }
    }
}

}  // namespace
