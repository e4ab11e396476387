// An application's own file types (--file-type EXT=MIME[=DESCRIPTION]): the shared-mime-info
// definition its package installs as /usr/share/mime/packages/NAME.xml, so that the desktop knows
// what a file.EXT is, and the MIME types its menu entry names, so that the application opens it.
// Every value is checked before anything is written, so that no value adds an element or attribute.
#pragma once

#include <string>
#include <vector>

namespace lvrpack {

struct CFileType {
    std::string extension;    // without the leading ".": the glob *.extension
    std::string mimeType;     // type/subtype, in lower case
    std::string description;  // the type's name in file managers; empty: not given
    /// Whether freedesktop.org's database already defines mimeType: the package then adds only the
    /// pattern, and the type keeps its own name.
    bool known = false;
};

/// Parses one --file-type value, EXT=MIME[=DESCRIPTION] (EXT with or without its "." or "*."); says
/// why it cannot be one (an extension with wildcards, "/" or blanks, a MIME type of no media type
/// that files have, a description that is not one line of UTF-8), or returns empty.
std::string FileTypeProblem(const std::string& value, CFileType* type);
/// Why the types cannot go together: an extension named twice (in any case, as the database matches
/// it), one MIME type with two descriptions; or empty.
std::string FileTypesProblem(const std::vector<CFileType>& types);

/// Whether the freedesktop.org database of this machine (/usr/share/mime/packages/freedesktop.org.xml)
/// defines mimeType, by its own name or an alias; false where the database is not installed.
bool DatabaseDefines(const std::string& database, const std::string& mimeType);
/// Where that database lives.
extern const char kFreedesktopDatabase[];

/// The text of /usr/share/mime/packages/NAME.xml for the types; a type without a description of its
/// own is named "<defaultName> file".
std::string MimeInfoText(const std::vector<CFileType>& types, const std::string& defaultName);
/// Its path in the package, relative to the root.
std::string MimeInfoPath(const std::string& name);

}  // namespace lvrpack
