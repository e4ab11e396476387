/*
 * Decides from its bytes whether a file can serve as a menu icon, and where the package installs
 * it. IconProblem looks for the PNG signature first and only then for an SVG root element, handing
 * over to PngProblem or SvgRoot. ReadIcon wraps it for a file on disk and turns the problem text
 * into an exception. The svg flag and size that recognition sets are what InstallPath later builds
 * the path from, so it is meaningful only for an icon that was accepted.
 */
#include "tools/package/icon.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>

#include "tools/common/io.h"
#include "tools/executable/layout.h"

namespace lvrpack {

namespace {

// The array ends in a NUL that is no part of the signature, hence the "sizeof - 1" wherever it is
// used.
const char kPngSignature[] = "\x89PNG\r\n\x1A\n";
// The sizes of the hicolor theme's apps directories: an icon in any other directory is never found.
const unsigned kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// The caller must have made sure that four bytes exist at "at". The casts through unsigned char
// keep bytes from 0x80 up from being sign-extended into the higher ones. The bytes 00 00 01 00
// give 256.
uint32_t Big32(const std::string& s, size_t at) {
    return ((uint32_t)(unsigned char)s[at] << 24) | ((uint32_t)(unsigned char)s[at + 1] << 16) |
           ((uint32_t)(unsigned char)s[at + 2] << 8) | (uint32_t)(unsigned char)s[at + 3];
}

std::string SizeList() {
    std::string list;
    for (unsigned s : kThemeSizes) list += (list.empty() ? "" : ", ") + std::to_string(s);
    return list;
}

// Every chunk whole with its checksum, IHDR first and IEND last: a cut or damaged file is refused here
// rather than shown as a broken icon.
std::string PngProblem(const std::string& bytes, CIcon* icon) {
    const size_t signature = sizeof kPngSignature - 1;
    size_t at = signature;
    bool first = true;
    while (true) {
        // A chunk takes 12 bytes besides its data: length, type and checksum, four each. "at"
        // never passes the end, since the signature was matched and each chunk is bounded before
        // it is stepped over, so the subtraction cannot wrap.
        if (bytes.size() - at < 12) return "the PNG is cut short (it has no IEND chunk)";
        uint32_t length = Big32(bytes, at);
        // Compared with what is left rather than as a sum, since length comes from the file and
        // may be close to 4 GiB.
        if (length > bytes.size() - at - 12) return "the PNG is cut short (a chunk runs past its end)";
        std::string type = bytes.substr(at + 4, 4);
        // A PNG checksum covers the type and the data but not the length field, so it starts at at
        // + 4 and runs over length + 4 bytes.
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)bytes.data() + at + 4, length + 4);
        if (crc != Big32(bytes, at + 8 + length)) return "the PNG is damaged (the " + type + " chunk's checksum)";
        if (first) {
            if (type != "IHDR" || length != 13) return "the PNG does not start with its header chunk";
            // The header's data starts with the width and then the height, four bytes each. The
            // size is stored before it is checked, so after a problem the icon may hold a size
            // that was refused.
            icon->size = Big32(bytes, at + 8);
            uint32_t height = Big32(bytes, at + 12);
            if (icon->size != height)
                return "the PNG is " + std::to_string(icon->size) + "x" + std::to_string(height) +
                       " pixels; a menu icon must be square";
            if (std::find(std::begin(kThemeSizes), std::end(kThemeSizes), icon->size) == std::end(kThemeSizes))
                return "the PNG is " + std::to_string(icon->size) + "x" + std::to_string(icon->size) +
                       " pixels, a size the icon theme has no directory for; make it one of " + SizeList() +
                       " (or give an SVG)";
            first = false;
        }
        at += 12 + length;
        if (type == "IEND") break;
    }
    if (at != bytes.size()) return "the PNG has bytes after its IEND chunk";
    return "";
}

size_t SkipSpace(const std::string& s, size_t at) {
    while (at < s.size() && strchr(" \t\r\n", s[at])) ++at;
    return at;
}

// Where what starts at "at" ends with terminator, just past it; npos when it never does.
size_t PastTerminator(const std::string& s, size_t at, const char* terminator) {
    size_t end = s.find(terminator, at);
    return end == std::string::npos ? end : end + strlen(terminator);
}

// The root element, after the prolog an XML document may open with (declaration, processing
// instructions, comments, a document type with its internal subset), and its end tag.
bool SvgRoot(const std::string& text) {
    // Skips a UTF-8 byte order mark, which may come before the declaration.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at != std::string::npos) {
        at = SkipSpace(text, at);
        if (text.compare(at, 2, "<?") == 0) {
            at = PastTerminator(text, at, "?>");
        } else if (text.compare(at, 4, "<!--") == 0) {
            // The search starts after the opening "<!--", so that its own dashes are not taken for
            // the end, as they would be in "<!-->".
            at = PastTerminator(text, at + 4, "-->");
        } else if (text.compare(at, 9, "<!DOCTYPE") == 0) {
            // A "[" before the first ">" opens an internal subset, whose declarations hold ">"
            // themselves; the document type then ends at the ">" after the "]".
            size_t subset = text.find_first_of("[>", at);
            if (subset != std::string::npos && text[subset] == '[') subset = text.find(']', subset);
            at = subset == std::string::npos ? subset : PastTerminator(text, subset, ">");
        } else {
            break;
        }
    }
    if (at == std::string::npos || text.compare(at, 1, "<") != 0) return false;
    size_t nameEnd = text.find_first_of(" \t\r\n/>", at + 1);
    if (nameEnd == std::string::npos) return false;
    std::string element = text.substr(at + 1, nameEnd - at - 1);
    // The root may carry a namespace prefix: "<svg:svg ...>" gives the element "svg:svg", whose
    // part after the colon is compared. The end tag is looked up with the prefix, and a root
    // closed in itself, "<svg/>", is refused for having none.
    size_t colon = element.find(':');
    return (colon == std::string::npos ? element : element.substr(colon + 1)) == "svg" &&
           text.find("</" + element, nameEnd) != std::string::npos;
}

}  // namespace

std::string CIcon::InstallPath(const std::string& name) const {
    if (svg) return "usr/share/icons/hicolor/scalable/apps/" + name + ".svg";
    std::string dir = std::to_string(size) + "x" + std::to_string(size);
    return "usr/share/icons/hicolor/" + dir + "/apps/" + name + ".png";
}

std::string IconProblem(const std::string& bytes, CIcon* icon) {
    *icon = CIcon();
    if (bytes.compare(0, sizeof kPngSignature - 1, kPngSignature) == 0) {
        std::string problem = PngProblem(bytes, icon);
        if (!problem.empty()) return problem;
    } else if (SvgRoot(bytes)) {
        icon->svg = true;
    } else {
        return "it is neither a PNG nor an SVG image (a compressed .svgz is not taken)";
    }
    // The bytes are kept only for an icon that was accepted.
    icon->bytes = bytes;
    return "";
}

CIcon ReadIcon(const std::string& path) {
    CInputFile file(path, "icon");
    // The size is checked before ReadAll, so an oversized file is refused without being read into
    // memory.
    if (file.Size() > kMaxFileSize) throw CPackError("the icon " + path + " is 2 GiB or larger");
    CIcon icon;
    std::string problem = IconProblem(file.ReadAll(), &icon);
    if (!problem.empty()) throw CPackError("the icon " + path + " cannot be the menu's icon: " + problem);
    return icon;
}

}  // namespace lvrpack
