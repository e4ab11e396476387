// The icon of an application's menu entry: a square PNG of a size the hicolor icon theme has a
// directory for, or an SVG, told apart by content. Installed where the theme looks for the icon
// the entry names, so menus find it without a maintainer script.
#pragma once

#include <string>

namespace lvrpack {

struct CIcon {
    bool svg = false;
    unsigned size = 0;  // a PNG's width and height
    std::string bytes;
    /// Where the package installs it, relative to the root:
    /// usr/share/icons/hicolor/SIZExSIZE/apps/NAME.png or usr/share/icons/hicolor/scalable/apps/NAME.svg.
    std::string InstallPath(const std::string& name) const;
};

/// Recognises bytes as an icon and fills icon; says why they are none (not a PNG or SVG, a damaged
/// PNG, not square, a size without a theme directory), or returns empty.
std::string IconProblem(const std::string& bytes, CIcon* icon);
/// Reads and recognises the icon file; throws CPackError naming path and the problem.
CIcon ReadIcon(const std::string& path);

}  // namespace lvrpack
