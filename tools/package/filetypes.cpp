/*
 * Parses the file types named on the command line, refuses those that cannot go together, and
 * writes the rest as a shared-mime-info definition. FileTypeProblem fills one CFileType from one
 * value, FileTypesProblem compares the whole list, and MimeInfoText groups that list by MIME type
 * into XML. The checking functions report a problem as text and success as an empty string.
 * MimeInfoText checks nothing itself, so the types must have passed both checks before it sees
 * them. DatabaseDefines answers what the known flag records, which the parser leaves false.
 */
#include "tools/package/filetypes.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>

#include "tools/common/io.h"
#include "tools/package/fields.h"

namespace lvrpack {

// The extern declaration in filetypes.h gives this constant external linkage; without it, a const
// at namespace scope would be local to this source.
const char kFreedesktopDatabase[] = "/usr/share/mime/packages/freedesktop.org.xml";

namespace {

// The media types of files' contents; inode, x-content and x-scheme-handler name other things
// (directories, volumes, URLs), which a glob never matches.
const char* const kFileMediaTypes[] = {"application", "audio", "chemical", "font", "image", "model", "text", "video"};

// RFC 2045's token characters without upper case, which shared-mime-info's names never use.
bool SubtypeChar(unsigned char c) { return c > 0x20 && c < 0x7F && !isupper(c) && !strchr("()<>@,;:\\\"/[]?=", c); }

// What a glob may hold besides letters and digits without becoming a pattern of more than one
// extension, or an attribute value that needs quoting.
bool ExtensionChar(unsigned char c) { return isalnum(c) || strchr("-_+~.", c); }

// Works one input character at a time, so the "&" of an entity it has just written is not escaped
// again: "A&B <x>" becomes "A&amp;B &lt;x&gt;".
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string FileTypeProblem(const std::string& value, CFileType* type) {
    const std::string quoted = "--file-type \"" + value + "\": ";
    size_t first = value.find('=');
    if (first == std::string::npos) return quoted + "it is not EXT=MIME or EXT=MIME=DESCRIPTION";
    // Only the first two "=" separate, so a description may hold more of them:
    // "foo=text/x-foo=A=B" has the description "A=B". With no second "=", everything after the
    // first is the MIME type.
    size_t second = value.find('=', first + 1);
    std::string extension = value.substr(0, first);
    std::string mime = value.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string description = second == std::string::npos ? "" : value.substr(second + 1);
    // One prefix at most is removed: "*.tar.gz" and ".tar.gz" both become "tar.gz", while "..gz"
    // becomes ".gz" and is refused below for its empty part.
    if (extension.compare(0, 2, "*.") == 0)
        extension.erase(0, 2);
    else if (extension.compare(0, 1, ".") == 0)
        extension.erase(0, 1);
    if (extension.empty()) return quoted + "the extension is empty";
    if (!std::all_of(extension.begin(), extension.end(), [](unsigned char c) { return ExtensionChar(c); }))
        return quoted + "the extension \"" + extension +
               "\" holds characters other than letters, digits and -_+~. (no wildcards, blanks or \"/\")";
    if (extension.front() == '.' || extension.back() == '.' || extension.find("..") != std::string::npos)
        return quoted + "the extension \"" + extension + "\" has an empty part between its dots";
    // The split is at the first "/"; a second one lands in the subtype, where SubtypeChar refuses
    // it.
    size_t slash = mime.find('/');
    if (slash == std::string::npos) return quoted + "\"" + mime + "\" is no MIME type (type/subtype)";
    std::string media = mime.substr(0, slash), subtype = mime.substr(slash + 1);
    if (std::none_of(std::begin(kFileMediaTypes), std::end(kFileMediaTypes), [&](const char* m) { return media == m; }))
        return quoted + "\"" + mime +
               "\" is not of a media type of files (application, audio, chemical, font, image, model, text, "
               "video; in lower case)";
    if (subtype.empty() || !std::all_of(subtype.begin(), subtype.end(), [](unsigned char c) { return SubtypeChar(c); }))
        return quoted + "\"" + mime +
               "\" has no subtype, or one with upper case, a blank or one of ()<>@,;:\\\"/[]?= (MIME types are "
               "named in lower case)";
    // A description that is announced must be there: "foo=text/x-foo=" reaches FieldTextProblem
    // with an empty text, which counts as a problem, while "foo=text/x-foo" skips the check.
    if (second != std::string::npos) {
        std::string problem = FieldTextProblem(description);
        if (!problem.empty()) return quoted + "the description: " + problem;
    }
    // The result is written only once every check has passed, so a refused value leaves *type as
    // it was.
    type->extension = extension;
    type->mimeType = mime;
    type->description = Trimmed(description);
    type->known = false;
    return "";
}

std::string FileTypesProblem(const std::vector<CFileType>& types) {
    std::map<std::string, std::string> descriptions;
    for (size_t i = 0; i < types.size(); ++i) {
        // Each type is compared with those before it, so "foo" followed by "FOO" is reported at
        // the second one. The lists are short enough for comparing in pairs.
        for (size_t k = 0; k < i; ++k)
            if (strcasecmp(types[i].extension.c_str(), types[k].extension.c_str()) == 0)
                return "--file-type: the extension \"" + types[i].extension +
                       "\" is named twice (the desktop matches extensions in any case)";
        // A type without a description agrees with any other: "a=text/x-a=Notes" and "b=text/x-a"
        // go together, and both patterns share the name "Notes".
        if (types[i].description.empty()) continue;
        // emplace keeps an entry that is already there and returns it, so "at" holds the first
        // description given for this MIME type, and later ones are compared with that.
        auto at = descriptions.emplace(types[i].mimeType, types[i].description).first;
        if (at->second != types[i].description)
            return "--file-type: " + types[i].mimeType + " is described twice, as \"" + at->second + "\" and \"" +
                   types[i].description + "\"; a type has one name";
    }
    return "";
}

// Searches the database as plain text instead of parsing the XML. A database that cannot be read
// counts as not defining the type.
bool DatabaseDefines(const std::string& database, const std::string& mimeType) {
    std::string text;
    try {
        text = CInputFile(database, "MIME database").ReadAll();
    } catch (const CPackError&) {
        return false;
    }
    // The closing quote is part of the search, so "text/x-c" does not match inside
    // "text/x-c++src".
    const std::string attribute = "type=\"" + mimeType + "\"";
    for (size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at + 1)) {
        // Steps back to the "<" that opens the element holding the attribute. The type also occurs
        // in elements that merely refer to it, such as sub-class-of, and those must not count as a
        // definition.
        size_t open = text.rfind('<', at);
        if (open == std::string::npos) continue;
        std::string element = text.substr(open, at - open);
        if (element.compare(0, 11, "<mime-type ") == 0 || element.compare(0, 7, "<alias ") == 0) return true;
    }
    return false;
}

std::string MimeInfoText(const std::vector<CFileType>& types, const std::string& defaultName) {
    // One element per type, its patterns together, in the order the types were first named.
    std::vector<std::string> order;
    // The types can name one MIME type several times; the linear search keeps the first mention of
    // each and its place, which a set would lose.
    for (const CFileType& t : types)
        if (std::find(order.begin(), order.end(), t.mimeType) == order.end()) order.push_back(t.mimeType);
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const std::string& mime : order) {
        std::string description;
        bool known = false;
        for (const CFileType& t : types)
            if (t.mimeType == mime) {
                // The first description that is not empty names the type, wherever it stands among
                // the type's entries, and one known entry is enough to leave the comment element
                // out.
                if (description.empty()) description = t.description;
                known = known || t.known;
            }
        text += "  <mime-type type=\"" + mime + "\">\n";
        // A type the database defines keeps the name it has in every language.
        if (!known)
            text += "    <comment>" + XmlEscaped(description.empty() ? defaultName + " file" : description) +
                    "</comment>\n";
        for (const CFileType& t : types)
            if (t.mimeType == mime) text += "    <glob pattern=\"*." + t.extension + "\"/>\n";
        text += "  </mime-type>\n";
    }
    text += "</mime-info>\n";
    return text;
}

// There is no leading "/", because WritePackageFile joins root and path with one.
std::string MimeInfoPath(const std::string& name) { return "usr/share/mime/packages/" + name + ".xml"; }

}  // namespace lvrpack
