#include "tools/deb/docs.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tools/common/io.h"
#include "tools/package/fields.h"
#include "tools/package/model.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

const char kDep5Format[] = "Format:";

std::string ReadText(const std::string& path) {
    try {
        CInputFile file(path, "file");
        return file.ReadAll();
    } catch (const CPackError&) {
        return "";
    }
}

// A value of the runtime's release file (KEY="value" lines), or empty.
std::string ReleaseValue(const std::string& release, const std::string& key) {
    size_t at = 0;
    while (at < release.size()) {
        size_t end = release.find('\n', at);
        if (end == std::string::npos) end = release.size();
        std::string line = release.substr(at, end - at);
        at = end + 1;
        // The "=" is part of the comparison, so that JAVA_VERSION does not match a line
        // JAVA_VERSION_DATE="...". The first matching line wins.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // Quotes go only as a pair; the size test keeps a lone quote from counting as both ends.
        // "17.0.2" in quotes gives 17.0.2.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

// Makes CR LF and lone CR into LF: "a\r\nb\rc" becomes "a\nb\nc". The CR of a CR LF pair is simply
// dropped, as its LF is copied on the next turn.
std::string WithLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

// A block of text as the continuation lines of a field: each line indented, empty lines as " .".
std::string Continued(const std::string& text) {
    // For example "a\n\nb" gives " a\n .\n b\n". An unindented line would start a new field and an
    // empty one would end the paragraph. Blanks at a line's end are removed first, so a line of
    // spaces also becomes " ."; the last line needs no line feed of its own.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line.empty() ? " .\n" : " " + line + "\n";
        at = end + 1;
    }
    return out;
}

// What the runtime's own files say about its licence. The GPL itself is not repeated: Debian
// ships it in /usr/share/common-licenses, and its policy asks to point there.
struct CRuntimeTerms {
    bool gpl2 = false;
    std::string exception;                // the "Classpath" exception, as the runtime's LICENSE words it
    std::string assembly;                 // the OpenJDK assembly exception
    std::vector<std::string> legalFiles;  // installed paths, sorted
};

// Collects the terms from runtimeDir, where the files are now, but names them under installed,
// where the package will put them. Missing files leave their fields empty.
CRuntimeTerms ReadRuntimeTerms(const std::string& runtimeDir, const std::string& installed) {
    CRuntimeTerms terms;
    std::string license = WithLf(ReadText(runtimeDir + "/legal/java.base/LICENSE"));
    // The title and the version line must both be there; the name of the licence alone does not
    // tell which version applies.
    terms.gpl2 = license.find("GNU General Public License") != std::string::npos &&
                 license.find("Version 2, June 1991") != std::string::npos;
    // The exception runs from its heading to the end of the file, and is kept only when the GPL
    // itself was recognised before it.
    size_t exception = license.find("\"CLASSPATH\" EXCEPTION");
    if (terms.gpl2 && exception != std::string::npos) terms.exception = license.substr(exception);
    terms.assembly = WithLf(ReadText(runtimeDir + "/legal/java.base/ASSEMBLY_EXCEPTION"));
    std::error_code ec;
    // The error_code forms do not throw: without a legal directory the loop never starts and the
    // list stays empty, and an error on the way ends the walk with the files found so far.
    for (fs::recursive_directory_iterator it(runtimeDir + "/legal", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // Real directories are not listed, only what is in them. A symbolic link is listed even
        // when it leads to a directory, as the package installs it as an entry of its own and the
        // walk does not follow it.
        if (it->is_directory(e) && !it->is_symlink(e)) continue;
        terms.legalFiles.push_back(installed + "/legal/" + fs::relative(it->path(), runtimeDir + "/legal", e).string());
    }
    // The order of a directory walk is unspecified; sorting makes the same runtime give the same
    // text.
    std::sort(terms.legalFiles.begin(), terms.legalFiles.end());
    return terms;
}

// Ends the text in exactly one line feed, so that what is appended starts on a line of its own.
// Empty text becomes a single line feed.
std::string Trailing(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text + "\n";
}

// Indexed by tm_wday, which counts from Sunday as 0, and kMonths by tm_mon, which counts from
// January as 0.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// RFC 2822 in UTC, with English names whatever the locale.
std::string MailDate(int64_t when) {
    time_t t = (time_t)when;
    struct tm tm;
    // gmtime_r fails when the year does not fit in an int; the date is then that of time 0, "Thu,
    // 01 Jan 1970 00:00:00 +0000".
    if (!gmtime_r(&t, &tm)) {
        t = 0;
        gmtime_r(&t, &tm);
    }
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
             kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

std::string CopyrightTextProblem(const std::string& text) {
    // Line ends are made LF first, so that a file of nothing but CRs or blank lines counts as
    // empty too.
    if (Trimmed(WithLf(text)).find_first_not_of("\n") == std::string::npos) return "it is empty";
    if (!IsUtf8(text)) return "it is not UTF-8";
    return "";
}

std::string CopyrightText(const std::string& own, const std::string& name, const std::string& runtimeDir,
                          const std::string& license) {
    // The order matters: the application's text first, then its licence line, then the runtime's
    // part, which in the machine-readable format must come after the application's own paragraphs.
    std::string text = Trailing(WithLf(own));
    // The identifier's own line, which tools that read licences find in any text; in the
    // machine-readable format one more field of the last paragraph.
    if (!license.empty()) text += "SPDX-License-Identifier: " + license + "\n";
    if (runtimeDir.empty()) return text;
    const std::string installed = "/opt/" + name + "/jre";
    std::string release = WithLf(ReadText(runtimeDir + "/release"));
    // Either value may be missing from the release file; the sentence below then says that it is
    // unknown instead of leaving a gap.
    std::string version = ReleaseValue(release, "JAVA_VERSION"), modules = ReleaseValue(release, "MODULES");
    std::string what = Wrapped("Java " + (version.empty() ? std::string("(version unknown)") : version) +
                               ", linked by jlink from the modules of a JDK: " +
                               (modules.empty() ? std::string("(modules unknown)") : modules) + ".");
    CRuntimeTerms terms = ReadRuntimeTerms(runtimeDir, installed);

    std::string licence;
    // Only a LICENSE recognised as GPL version 2 is described in words; for any other the text
    // just points to the installed file and claims nothing about its terms.
    if (terms.gpl2) {
        licence = Wrapped(
            "It is distributed under the terms of the GNU General Public License version 2 with "
            "the \"Classpath\" exception, as its file " +
            installed +
            "/legal/java.base/LICENSE says. On Debian systems the complete text of the GNU "
            "General Public License version 2 is in /usr/share/common-licenses/GPL-2.");
        if (!terms.exception.empty()) licence += "\n" + Trailing(terms.exception);
        if (!terms.assembly.empty()) licence += "\n" + Trailing(terms.assembly);
    } else {
        licence = Wrapped("Its licence is in " + installed + "/legal/java.base/LICENSE.");
    }
    std::string notices;
    if (terms.legalFiles.empty()) {
        notices = "The runtime carries no licence files of its own.\n";
    } else {
        notices = Wrapped(
            "The licences and notices of the runtime's modules and of the third-party code in "
            "them are installed with it, as its vendor ships them:");
        for (const std::string& file : terms.legalFiles) notices += "  " + file + "\n";
    }

    // Only a text whose very first characters are the field counts; a blank line before it makes
    // the text prose. The size less one leaves out the terminating NUL, so seven characters are
    // compared.
    if (text.compare(0, sizeof kDep5Format - 1, kDep5Format) == 0) {
        // One more Files paragraph; the later paragraph wins for the runtime's files.
        text += "\nFiles: opt/" + name + "/jre/*\nCopyright: the copyright holders named in " + installed +
                "/legal\nLicense: " + (terms.gpl2 ? "GPL-2 with Classpath exception" : "other") + "\n" +
                Continued(licence) + "Comment:\n" + Continued(what + "\n" + notices);
    } else {
        // The underline is made from the heading's length, as the package's name changes it.
        std::string heading = "The Java runtime in " + installed;
        text +=
            "\n" + heading + "\n" + std::string(heading.size(), '-') + "\n\n" + what + "\n" + licence + "\n" + notices;
    }
    return text;
}

std::string ChangelogText(const std::string& name, const std::string& version, const std::string& maintainer,
                          int64_t when) {
    // The layout is fixed by the format: changes are indented by two spaces, the last line starts
    // with a space and two dashes, and exactly two spaces separate the maintainer from the date.
    return name + " (" + version + ") unstable; urgency=medium\n\n  * Packaged with lvr-pack " LVR_VERSION ".\n\n -- " +
           Trimmed(maintainer) + "  " + MailDate(when) + "\n";
}

bool SourceDateEpoch(int64_t* seconds) {
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    // A variable set to nothing counts as unset. Whenever the result is false, *seconds is left as
    // it was.
    if (!epoch || !*epoch) return false;
    char* end;
    long long value = strtoll(epoch, &end, 10);
    // The whole value must be a number: "1700000000" is taken, "1700000000s" and "-5" are not.
    if (*end != '\0' || value < 0) return false;
    *seconds = value;
    return true;
}

int64_t ChangelogTime() {
    int64_t epoch;
    return SourceDateEpoch(&epoch) ? epoch : (int64_t)time(nullptr);
}

std::string LintianOverrides(const std::string& name, const std::string& version, const std::vector<std::string>& files,
                             const std::vector<std::string>& textRelocated, bool bundled) {
    // Without a leading slash, as the paths in files are relative to the package's root; the
    // prefix tests below depend on both having the same form.
    const std::string opt = "opt/" + name + "/";
    auto any = [&](const std::function<bool(const std::string&)>& test) {
        return std::any_of(files.begin(), files.end(), test);
    };
    std::string text =
        bundled ? "# The application lives in /opt/" + name +
                      " with the Java runtime it carries, as add-on software that keeps\n"
                      "# its own tree: the launcher finds the runtime beside itself, and nothing of it can clash "
                      "with\n"
                      "# the distribution's Java. Outside the tree are only the command, the documents and the menu "
                      "entry.\n"
                : "# The application lives in /opt/" + name +
                      " as add-on software that keeps its own tree: the executable\n"
                      "# is its JAR as well, and its libraries and class-data archive lie beside it. Outside the tree "
                      "are\n"
                      "# only the command, the documents and the menu entry.\n";
    text += name + ": dir-or-file-in-opt [" + opt + "*]\n";
    // An override is written only when a file calls for it, since lintian reports overrides that
    // match nothing. The size test keeps f.size() - 4 from wrapping around.
    if (any([&](const std::string& f) {
            return f.compare(0, opt.size(), opt) == 0 && f.size() > 4 && f.compare(f.size() - 4, 4, ".jar") == 0;
        }))
        text +=
            "# The application's JARs and the runtime's own stay where the launcher and the runtime look for them.\n" +
            name + ": jar-not-in-usr-share [" + opt + "*]\n";
    const std::string jre = opt + "jre/", legal = jre + "legal/";
    if (any([&](const std::string& f) { return f.compare(0, legal.size(), legal) == 0; }))
        text +=
            "# The runtime keeps its licence files and notes in its image, where the JDK puts them; the\n"
            "# copyright file names its licence files.\n" +
            name + ": package-contains-documentation-outside-usr-share-doc [" + jre + "*]\n" + name +
            ": extra-license-file [" + legal + "*]\n";
    if (!textRelocated.empty()) {
        text +=
            "# The runtime's libraries as its vendor built them: OpenJDK's VM for 32-bit x86 holds code that is\n"
            "# not position-independent (JDK-6454213), as Debian's own i386 runtime does.\n";
        for (const std::string& file : textRelocated)
            text += name + ": specific-address-in-shared-library [" + file + "]\n";
    }
    // Only a first Debian revision gets this: "1.2-1" does, "1.2-11" does not, as its last two
    // characters are "11". The size test asks for something before the "-1".
    if (version.size() > 2 && version.compare(version.size() - 2, 2, "-1") == 0)
        text += "# A package of its own publisher, not an upload to Debian: there is no bug to close.\n" + name +
                ": initial-upload-closes-no-bugs\n";
    return text;
}

std::string Gzipped(const std::string& text) {
    z_stream zs{};
    // 16 + window bits: the gzip wrapper, whose header zlib writes without a name or time stamp.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw CPackError("zlib cannot be initialised");
    // deflateBound gives the most the output can take, so one deflate call with Z_FINISH has room
    // to finish; the buffer is cut to the real length afterwards.
    std::string out(deflateBound(&zs, (uLong)text.size()) + 32, '\0');
    zs.next_in = (Bytef*)text.data();
    zs.avail_in = (uInt)text.size();
    zs.next_out = (Bytef*)&out[0];
    zs.avail_out = (uInt)out.size();
    int status = deflate(&zs, Z_FINISH);
    size_t written = out.size() - zs.avail_out;
    // Released before the status is tested, so that zlib's memory is freed on the failing path as
    // well.
    deflateEnd(&zs);
    if (status != Z_STREAM_END) throw CPackError("zlib could not compress the changelog");
    out.resize(written);
    return out;
}

}  // namespace lvrpack
