// The menu entry of an application's Debian package, /usr/share/applications/NAME.desktop, as the
// desktop entry and menu standards of freedesktop.org define it. Every value is checked before
// anything is written, so that desktop-file-validate takes the file and no value adds a line or key.
#pragma once

#include <string>
#include <vector>

namespace lvrpack {

struct CDesktopEntry {
    std::string name;                     // the package and command name
    std::string title;                    // Name=
    std::string comment;                  // Comment=, empty for none
    std::vector<std::string> categories;  // checked with CategoriesProblem
    std::vector<std::string> mimeTypes;   // checked with MimeTypesProblem
    bool icon = false;                    // whether the package installs an icon called name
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

/// The entry's text.
std::string DesktopEntryText(const CDesktopEntry& entry);

/// Appends errordialog=true to a configuration text that has no errordialog line of its own, so
/// that an application started from the menu, with no terminal, shows its start-up errors; returns
/// whether it did.
bool AddErrorDialog(std::string& config);

}  // namespace lvrpack
