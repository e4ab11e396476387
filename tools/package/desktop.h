// The menu entry of an application's Debian package, /usr/share/applications/NAME.desktop, as the
// desktop entry and menu standards of freedesktop.org define it. Every value is checked before
// anything is written, so that desktop-file-validate takes the file and no value adds a line or key.
#pragma once

#include <string>
#include <vector>

namespace lvrpack {

struct CDesktopEntry {
    std::string name;                     // the command, /usr/bin/NAME, and the entry's file name
    std::string title;                    // Name=
    std::string comment;                  // Comment=, empty for none
    std::vector<std::string> categories;  // checked with CategoriesProblem
    std::vector<std::string> mimeTypes;   // checked with MimeTypesProblem
    bool icon = false;                    // whether the package installs an icon
    std::string iconName;                 // its name, when it is not name (an added command shows the package's)
    std::string windowClass;              // StartupWMClass=, from WindowClassOf; empty for none
};

/// Why text cannot be the entry's Name or Comment (empty, control characters, not UTF-8), or empty.
std::string DesktopTextProblem(const std::string& text);
/// Splits a list as given on the command line ("Development;IDE;", the last ";" optional) into
/// items; says why it cannot be the entry's Categories (an unregistered, reserved or deprecated
/// category, Audio or Video without AudioVideo, one named twice), or returns empty.
std::string CategoriesProblem(const std::string& list, std::vector<std::string>* items);
/// The same for MimeType: each item "type/subtype" of a registered media type.
std::string MimeTypesProblem(const std::string& list, std::vector<std::string>* items);
/// Whether one of the categories is a main category; menus show an entry without one in a
/// catch-all section only.
bool HasMainCategory(const std::vector<std::string>& categories);

/// The class the Java runtime's X11 toolkit gives the windows of an application with this main class
/// (a configuration's mainclass value, "a.b.Main" or "a/b/Main"): the class of the frame at the bottom
/// of the stack that starts the toolkit, the main class's binary name, with "." made "-". Docks and
/// task bars match it with the entry's StartupWMClass to show the running window as the entry. Empty
/// when it cannot be the value of a desktop entry key.
std::string WindowClassOf(const std::string& mainClass);

/// The entry's text.
std::string DesktopEntryText(const CDesktopEntry& entry);

/// Appends errordialog=true to a configuration text that has no errordialog line of its own, so
/// that an application started from the menu, with no terminal, shows its start-up errors; returns
/// whether it did.
bool AddErrorDialog(std::string& config);

}  // namespace lvrpack
