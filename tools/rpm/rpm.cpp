/*
 * Turns a package request into an RPM: it stages the application, writes a recipe for rpmbuild and
 * runs it in a scratch directory. BuildRpm drives the steps in order. The staged files and shared
 * objects go into the recipe, the built package is unpacked again when the request has a verify
 * step, and the result is copied beside its destination before CommitPackage takes over. The
 * version and licence checks stand apart from this: they return a reason as text, while the
 * building steps throw CPackError.
 */
#include "tools/rpm/rpm.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <vector>

#include "tools/common/io.h"
#include "tools/common/program.h"
#include "tools/deb/docs.h"
#include "tools/package/fields.h"
#include "tools/rpm/scriptlets.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

// The parts stay text. An empty epoch means that none was given, and the recipe then has no Epoch
// line.
struct CRpmVersion {
    std::string epoch, version, release;
};

// The first colon ends the epoch and the last dash starts the release: "1:2.0-3" gives 1, 2.0 and
// 3. "2.0-rc1-1" gives the version "2.0-rc1", whose inner dash RpmUnfit then refuses.
CRpmVersion SplitVersion(const std::string& text) {
    CRpmVersion v;
    std::string rest = text;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        v.epoch = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
    }
    size_t dash = rest.rfind('-');
    v.version = dash == std::string::npos ? rest : rest.substr(0, dash);
    // A version without a revision is the publisher's first build of it.
    v.release = dash == std::string::npos ? "1" : rest.substr(dash + 1);
    return v;
}

// The characters rpm takes in Version and Release: letters, digits and "._+~^".
const char* RpmUnfit(const std::string& part) {
    // The result is the first character that does not fit, as a string, or null when there is
    // none, as for an empty part.
    for (char c : part)
        if (!isalnum((unsigned char)c) && !strchr("._+~^", c)) {
            // One buffer serves all calls, so a caller has to copy the text before it calls again,
            // as RpmVersionProblem does by building its message at once.
            static char text[2];
            text[0] = c;
            text[1] = 0;
            return text;
        }
    return nullptr;
}

// A literal text for rpmbuild, in which macros start with "%".
std::string RpmLiteral(const std::string& text) {
    std::string out;
    // "100%" becomes "100%%", which rpm reads back as one percent sign.
    for (char c : text) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// A path for a shell scriptlet of the package, single-quoted.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // A quote inside closes the string, adds an escaped quote and opens the string again: it's
    // becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A library name as a regular expression that matches it and nothing else.
std::string RegexLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        // "libstdc++.so" becomes "libstdc\+\+\.so"; unescaped, the dot would match any character
        // and the plus signs would repeat the "c".
        if (!isalnum((unsigned char)c) && c != '_' && c != '-') out += '\\';
        out += c;
    }
    return out;
}

bool IsSharedObjectName(const std::string& name) {
    // After the first ".so" the name has to end or go on with a dot: "libz.so" and "libz.so.1"
    // pass, "notes.sort" does not.
    size_t at = name.find(".so");
    return at != std::string::npos && (at + 3 == name.size() || name[at + 3] == '.');
}

// The shared objects the package carries below home: rpm's generator would make each a Provides of
// the package and each use of one a Requires, though nothing outside the package may use them.
std::vector<std::string> CarriedLibraries(const std::string& home) {
    // The set keeps a name found in several directories once and sorts them, so the recipe does
    // not depend on the order in which directories are read.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        std::string name = it->path().filename().string();
        // is_regular_file follows links, so without the first test a symlink to a library would
        // count as one.
        if (!it->is_symlink(e) && it->is_regular_file(e) && IsSharedObjectName(name)) names.insert(name);
    }
    return std::vector<std::string>(names.begin(), names.end());
}

// The changelog's date as rpm writes it, in English whatever the locale: "Sat Jan 02 2027".
std::string ChangelogDate(int64_t when) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = (time_t)when;
    struct tm tm;
    // The date is in UTC, whatever the time zone of the building machine. A time gmtime_r cannot
    // convert becomes 0, "Thu Jan 01 1970", so that tm is filled in before its fields index the
    // tables.
    if (!gmtime_r(&t, &tm)) {
        t = 0;
        gmtime_r(&t, &tm);
    }
    char text[32];
    snprintf(text, sizeof text, "%s %s %02d %04d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
             tm.tm_year + 1900);
    return text;
}

// What Fedora's runtime packages provide: java-N-headless for one version, java-headless (epoch 1)
// versioned for any newer one; java-N and java for the full runtime AWT and Swing need. Java 8 keeps
// its old number there: java-1.8.0-headless, java-headless = 1:1.8.0.
std::string DistributionRuntimeRequires(const CPackageRequest& request) {
    // For Java 21 without a desktop this gives "(java-headless >= 1:21 or java-21-headless)", with
    // one "(java >= 1:21 or java-21)". The parentheses are part of rpm's syntax for a dependency
    // with "or".
    std::string n = request.javaFeature <= 8 ? "1.8.0" : std::to_string(request.javaFeature);
    std::string kind = request.javaDesktop ? "" : "-headless";
    return "(java" + kind + " >= 1:" + n + " or java-" + n + kind + ")";
}

// The entries of files and ownDirs are relative to the root and get their leading slash here.
// licenseFile has to be spelled exactly as it is in files, or it is packed without its %license
// mark.
std::string RpmBuildRecipe(const CPackageRequest& request, const std::string& stage,
                           const std::vector<std::string>& files, const std::vector<std::string>& ownDirs,
                           const std::string& licenseFile, const std::vector<std::string>& carried) {
    CRpmVersion v = SplitVersion(request.version);
    const std::string home = InstallHome(request.name);
    std::string recipe = "# Written by lvr-pack " LVR_VERSION
                         ": the package's files are laid out already; rpmbuild only packs them.\n"
                         "# The application's tree is its own: nothing in it is for other packages to link.\n"
                         "%global __provides_exclude_from ^" +
                         RegexLiteral(home) + "/.*$\n";
    // Without names the group in the pattern would be empty, so the filter is left out altogether.
    if (!carried.empty()) {
        recipe +=
            "# The libraries the runtime carries satisfy each other; none comes from the system.\n"
            "%global __requires_exclude ^(";
        // libjava.so and libjvm.so give "^(libjava\.so|libjvm\.so)". The end of the pattern then
        // asks for the end of the name or a parenthesis, so a dependency on "libjvm.so.1" is not
        // dropped along with "libjvm.so".
        for (size_t i = 0; i < carried.size(); ++i) recipe += (i ? "|" : "") + RegexLiteral(carried[i]);
        // A 64-bit library's dependency reads "libjvm.so()(64bit)", a 32-bit one's "libjvm.so".
        recipe += ")($|\\\\()\n";
    }
    recipe +=
        "# The files as lvr-pack made them: already stripped by the binutils of their machine, which\n"
        "# this machine's strip may not read; and no debug package or build-id links outside the tree.\n"
        "%global __os_install_post %{nil}\n"
        "%global debug_package %{nil}\n"
        "%global _build_id_links none\n"
        "\n"
        "Name: " +
        request.name + "\nVersion: " + v.version + "\nRelease: " + v.release + "\n";
    // rpm treats a package without an Epoch as having epoch 0.
    if (!v.epoch.empty()) recipe += "Epoch: " + v.epoch + "\n";
    // rpmlint finds a summary that names the package redundant, so the default does not.
    recipe += "Summary: " + RpmLiteral(request.description.empty() ? "Java application" : PackageSummary(request)) +
              "\nLicense: " + RpmLiteral(request.license) + "\nPackager: " + RpmLiteral(Trimmed(request.maintainer)) +
              "\n";
    // A package that carries its own runtime needs no Java from the distribution.
    if (request.runtime.empty()) recipe += "Requires: " + DistributionRuntimeRequires(request) + "\n";
    // The service's user is made in %pre, with the tools Fedora's packages name for it.
    if (request.service) recipe += "Requires(pre): shadow-utils\n";
    // "/." copies what is in the stage and not the stage directory itself. cp -a keeps modes and
    // times, and the first "-" in %defattr leaves those modes alone while the owner becomes root,
    // so a mode set in the stage is the one that gets installed.
    recipe += "\n%description\n" + RpmLiteral(PackageAbout(request)) + "\n%install\ncp -a " +
              ShellQuoted(RpmLiteral(stage)) + "/. \"%{buildroot}\"/\n\n%files\n%defattr(-,root,root,-)\n";
    // %dir packs the directory alone. A plain entry would bring in everything below it, and the
    // licence file would then be listed twice.
    for (const std::string& dir : ownDirs) recipe += "%dir \"/" + RpmLiteral(dir) + "\"\n";
    // An entry that is a directory brings its whole tree, which is how one line covers the
    // application's home. The quotes keep a path with spaces in one piece.
    for (const std::string& file : files)
        recipe += (file == licenseFile ? "%license \"/" : "\"/") + RpmLiteral(file) + "\"\n";
    // Installing and upgrading make the archive anew; only erasing the last copy removes it.
    CRpmScriptlets scriptlets = RpmScriptlets(request);
    // rpm expands macros in scriptlets as well, so a "%" in a shell command has to be doubled
    // here. A scriptlet without text gets no section.
    for (const auto& part : {std::make_pair("pre", &scriptlets.pre), std::make_pair("post", &scriptlets.post),
                             std::make_pair("preun", &scriptlets.preun), std::make_pair("postun", &scriptlets.postun)})
        if (!part.second->empty()) recipe += "\n%" + std::string(part.first) + "\n" + RpmLiteral(*part.second);
    // The form of a changelog entry's version is [epoch:]version-release, for example "1:2.0-3".
    std::string release = (v.epoch.empty() ? "" : v.epoch + ":") + v.version + "-" + v.release;
    recipe += "\n%changelog\n* " + ChangelogDate(ChangelogTime()) + " " + RpmLiteral(Trimmed(request.maintainer)) +
              " - " + release + "\n- Packaged with lvr-pack " LVR_VERSION ".\n";
    return recipe;
}

// The names of an ELF file's sections; empty for anything that is not a well-formed little-endian ELF file.
std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<std::string> names;
    std::string b;
    try {
        // A file that cannot be read gives no names, just like one that is not ELF; the caller
        // takes an empty list as knowing nothing about the file.
        b = CInputFile(path, "file").ReadAll();
    } catch (const CPackError&) {
        return names;
    }
    // Reads a little-endian number from its highest byte down: the bytes 40 00 give 0x0040, 64. It
    // does not check the range, so each caller has to have done so.
    auto field = [&](size_t at, size_t size) {
        uint64_t v = 0;
        for (size_t i = size; i-- > 0;) v = (v << 8) | (unsigned char)b[at + i];
        return v;
    };
    // 64 bytes are the whole header of a 64-bit file and more than the 52 of a 32-bit one, so the
    // header fields below can be read without further checks. Byte 4 is the class, 1 for 32-bit
    // and 2 for 64-bit, and byte 5 is the byte order, 1 for little-endian.
    if (b.size() < 64 ||
        b.compare(0, 4,
                  "\x7F"
                  "ELF") != 0 ||
        b[5] != 1 || (b[4] != 1 && b[4] != 2))
        return names;
    bool wide = b[4] == 2;
    uint64_t shoff = wide ? field(0x28, 8) : field(0x20, 4);
    size_t entsize = (size_t)field(wide ? 0x3A : 0x2E, 2), count = (size_t)field(wide ? 0x3C : 0x30, 2);
    size_t strndx = (size_t)field(wide ? 0x3E : 0x32, 2);
    // The order matters: entsize is known not to be zero before it divides, and shoff not to be
    // past the end before it is subtracted. With 10000 bytes, shoff 9000 and entsize 64, at most
    // 1000 / 64 = 15 headers fit. strndx >= count also turns away a table with no sections.
    if (entsize < (wide ? 64u : 40u) || shoff > b.size() || count > (b.size() - shoff) / entsize || strndx >= count)
        return names;
    auto offset = [&](size_t i) {
        return wide ? field(shoff + i * entsize + 0x18, 8) : field(shoff + i * entsize + 0x10, 4);
    };
    auto size = [&](size_t i) {
        return wide ? field(shoff + i * entsize + 0x20, 8) : field(shoff + i * entsize + 0x14, 4);
    };
    uint64_t strings = offset(strndx), stringsSize = size(strndx);
    // Compared by subtraction, since strings + stringsSize could overflow with values taken from
    // the file.
    if (strings > b.size() || stringsSize > b.size() - strings) return names;
    for (size_t i = 0; i < count; ++i) {
        uint64_t name = field(shoff + i * entsize, 4);
        // A name that starts outside the string table is skipped, and strnlen stops at the table's
        // end when a name has no terminator.
        if (name >= stringsSize) continue;
        names.emplace_back(b.data() + strings + name, strnlen(b.data() + strings + name, stringsSize - name));
    }
    return names;
}

struct CLintFilter {
    std::string reason;   // comment lines, without "# "
    std::string pattern;  // the regular expression rpmlint matches against each finding
};

// rpmlint's findings that the package makes on purpose, each with its reason, as far as its files
// show them.
std::vector<CLintFilter> LintFilters(const CPackageRequest& request, const std::string& home) {
    // Both are ready to go into a pattern. The slash at the end of tree keeps a finding about
    // /opt/app2 from matching the filters for /opt/app.
    const std::string name = RegexLiteral(request.name), tree = RegexLiteral(InstallHome(request.name)) + "/";
    bool libraries = false, unversioned = false, noHash = false, jars = false;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        std::string file = it->path().filename().string();
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".jar") == 0) jars = true;
        if (!IsSharedObjectName(file)) continue;
        libraries = true;
        if (file.compare(file.size() - 3, 3, ".so") == 0) unversioned = true;
        std::vector<std::string> sections = SectionNames(it->path().string());
        // An empty list means the sections could not be read, which says nothing about a hash
        // table, so only a file with known sections can set noHash.
        if (!sections.empty() && std::find(sections.begin(), sections.end(), ".hash") == sections.end()) noHash = true;
    }
    std::vector<CLintFilter> filters;
    // For the package "app" the pattern begins "^app\.[^:]*: [EW]: " and so matches a line such as
    // "app.x86_64: W: no-signature", whatever the architecture, as an error or a warning.
    auto add = [&](const std::string& reason, const std::string& finding) {
        filters.push_back({reason, "^" + name + "\\.[^:]*: [EW]: " + finding});
    };
    add("The application lives in /opt/" + request.name +
            " as add-on software that keeps its own tree, so nothing\n"
            "of it can clash with the distribution's files.",
        "dir-or-file-in-opt " + RegexLiteral(InstallHome(request.name)) + "(/|$)");
    // The package's own name and each further command become alternatives, "app|app-admin"; the
    // blank after the group in the pattern keeps "app" from matching "app-other".
    std::string commands = name;
    for (const std::string& command : request.commands) commands += "|" + RegexLiteral(command);
    add("The commands in /usr/bin point into the application's own tree, by the absolute path that\n"
        "crosses from /usr to /opt.",
        "symlink-should-be-relative /usr/bin/(" + commands + ") ");
    add("Signed by whoever publishes it, with their own key (rpmsign --addsign), not by lvr-pack.", "no-signature");
    add("Fedora no longer uses the Group tag, and other distributions' lists differ.", "no-group-tag");
    add("An SPDX expression, as Fedora's packaging guidelines ask; this rpmlint knows no list of licences.",
        "invalid-license ");
    if (libraries) {
        add("The runtime's libraries are the application's own, in its tree in /opt, not a library\n"
            "package's for other packages to link.",
            "non-versioned-file-in-library-package ");
        add("The runtime's libraries find each other through $ORIGIN, as the JDK links them, wherever\n"
            "the tree is.",
            "binary-or-shlib-defines-rpath " + tree);
    }
    if (unversioned)
        add("The runtime's libraries are named as the JDK names them; only the runtime loads them.",
            "invalid-soname " + tree);
    if (noHash)
        add("The runtime's libraries as its vendor linked them, with the GNU hash table only.",
            "missing-hash-section " + tree);
    if (jars)
        add("The JARs are read as they are; the JAR index is gone from Java since version 21.",
            "jar-not-indexed " + tree);
    return filters;
}

// rpmlint reports a filter that matches nothing as an error: where it is installed, it says which
// of the findings the package has; elsewhere every filter its files call for is kept.
std::string RpmlintFilters(const std::vector<CLintFilter>& candidates, const std::string& name, const std::string& rpm,
                           const std::string& scratch) {
    std::string rpmlint = FindProgram("rpmlint"), findings;
    if (!rpmlint.empty()) {
        std::string none = scratch + "/none.rpmlintrc";
        // rpmlint is given an empty filter file, so the findings come back before any of the
        // candidates has hidden them.
        COutputFile out(none);
        out.Commit(0644);
        CToolResult r = RunTool({rpmlint, "-r", none, rpm});
        findings = r.out;
        // From here on rpmlint also serves as a flag: while it is not empty, findings decides
        // which filters stay. The exit status is not consulted, only whether there is an error or
        // warning line at all.
        if (findings.find(": E: ") == std::string::npos && findings.find(": W: ") == std::string::npos)
            rpmlint.clear();  // it said nothing about the package: keep every filter
    }
    std::string text = "# rpmlint's filters for " + name + ", written by lvr-pack: what the package does on purpose.\n";
    for (const CLintFilter& f : candidates) {
        if (!rpmlint.empty()) {
            std::regex pattern(f.pattern);
            bool found = false;
            // The findings are searched line by line, so the "^" of a pattern stands for the start
            // of a finding. The last line counts even without a line break at its end.
            for (size_t at = 0; at < findings.size() && !found;) {
                size_t end = findings.find('\n', at);
                if (end == std::string::npos) end = findings.size();
                found = std::regex_search(findings.substr(at, end - at), pattern);
                at = end + 1;
            }
            if (!found) continue;
        }
        std::string reason = "# ";
        // A reason may span several lines, and each needs its own "# " to remain a comment in the
        // filter file.
        for (char c : f.reason) reason += c == '\n' ? std::string("\n# ") : std::string(1, c);
        text += reason + "\naddFilter(r\"" + f.pattern + "\")\n";
    }
    return text;
}

// Unpacks the payload of rpm below dir as rpm installs it: each file with its mode and modification
// time (cpio's -m), directories as the package has them.
void UnpackPayload(const std::string& rpm2cpio, const std::string& cpio, const std::string& rpm,
                   const std::string& dir) {
    // rpm2cpio writes the archive to its standard output. It goes through a file beside dir, which
    // cpio then reads with -F.
    CToolResult payload = RunTool({rpm2cpio, rpm});
    if (payload.status != 0) throw CPackError("rpm2cpio could not read " + rpm + ":\n  " + ToolMessage(payload));
    const std::string archive = dir + ".cpio";
    {
        COutputFile out(archive);
        out.Write(payload.out);
        out.Commit(0600);
    }
    payload.out.clear();
    // dir must not exist yet: mkdir fails on an existing one, so files from an earlier unpacking
    // cannot mix with these.
    if (mkdir(dir.c_str(), 0755) != 0) throw CPackError("cannot create " + dir + ": " + ErrnoText());
    // -d makes the parent directories that the archive does not list, and --no-absolute-filenames
    // keeps each file below dir.
    CToolResult r = RunTool({cpio, "-i", "-d", "-m", "--quiet", "--no-absolute-filenames", "-D", dir, "-F", archive});
    // Removed before the status is looked at, so the archive goes when cpio fails too.
    unlink(archive.c_str());
    if (r.status != 0) throw CPackError("cpio could not unpack the files of " + rpm + ":\n  " + ToolMessage(r));
    // /opt, which the package does not own, is the system's, which no one else may write; here it is
    // what this umask made.
    for (const std::string& made : {dir, dir + "/opt"}) chmod(made.c_str(), 0755);
}

}  // namespace

std::string FindRpmbuild() {
    std::string found = FindProgram("rpmbuild");
    if (found.empty()) throw CPackError("--rpm needs rpmbuild, which is not on PATH (Debian: package rpm)");
    return found;
}

std::string RpmVersionProblem(const std::string& version) {
    CRpmVersion v = SplitVersion(version);
    // Only the version and the release are looked at; the epoch counts as checked by the caller.
    // "2.0-rc1-1" is refused for the "-" in "2.0-rc1".
    if (const char* c = RpmUnfit(v.version))
        return "its upstream version " + v.version + " holds \"" + c + "\", which RPM's Version does not take";
    if (const char* c = RpmUnfit(v.release))
        return "its revision " + v.release + " holds \"" + c + "\", which RPM's Release does not take";
    return "";
}

std::string LicenseProblem(const std::string& text) {
    std::string problem = FieldTextProblem(text);
    if (!problem.empty()) return problem;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (c == '(' || c == ')') {
            tokens.push_back(std::string(1, c));
            ++i;
        } else {
            size_t start = i;
            while (i < text.size() && (isalnum((unsigned char)text[i]) || strchr(".-+:", text[i]))) ++i;
            // No progress means that the character can start no token, as the "/" in "MIT/X11"
            // once "MIT" has been taken.
            if (i == start) return "\"" + std::string(1, c) + "\" is neither in a license identifier nor an operator";
            tokens.push_back(text.substr(start, i - start));
        }
    }
    // expression := term (("AND" | "OR") term)*; term := "(" expression ")" | id ["WITH" id]
    size_t at = 0;
    int depth = 0;
    // True where an identifier or "(" has to come, false where an operator or ")" may. "MIT OR
    // (ISC AND Zlib)" turns it false at MIT, true at OR, leaves it at "(", and ends with it false
    // and depth back at 0.
    bool wantTerm = true;
    auto isOperator = [](const std::string& t) { return t == "AND" || t == "OR" || t == "WITH"; };
    for (; at < tokens.size(); ++at) {
        const std::string& t = tokens[at];
        if (wantTerm) {
            if (t == "(") {
                ++depth;
                continue;
            }
            if (t == ")" || isOperator(t)) return "\"" + t + "\" stands where a license identifier belongs";
            // A colon is accepted only in a reference to another document, such as
            // "DocumentRef-x:LicenseRef-y".
            if (t.find_first_of(":") != std::string::npos && t.compare(0, 11, "DocumentRef") != 0)
                return "\"" + t + "\" is no license identifier";
            wantTerm = false;
            if (at + 2 < tokens.size() + 1 && at + 1 < tokens.size() && tokens[at + 1] == "WITH") {
                if (at + 2 >= tokens.size() || tokens[at + 2] == "(" || tokens[at + 2] == ")" ||
                    isOperator(tokens[at + 2]))
                    return "WITH needs an exception identifier after it";
                // Skips WITH and its exception; the loop's own step then moves to the next
                // operator. In "GPL-2.0-only WITH Classpath-exception-2.0" at goes from 0 to 2 and
                // the loop ends at 3.
                at += 2;
            }
        } else {
            if (t == ")") {
                // ")" leaves wantTerm false, since a closed group counts as a finished term and an
                // operator has to follow it.
                if (--depth < 0) return "a \")\" closes no \"(\"";
                continue;
            }
            if (t != "AND" && t != "OR")
                return "\"" + t + "\" follows a license where AND, OR or WITH belongs (SPDX operators are upper-case)";
            wantTerm = true;
        }
    }
    // Catches "MIT AND", and also a text without any token, since wantTerm starts out true.
    if (wantTerm) return "it ends where a license identifier belongs";
    if (depth != 0) return "a \"(\" is not closed";
    return "";
}

std::string RpmArch(const CElfInfo& machine) {
    std::string debian = machine.DebianArch();
    if (debian == "i386") return "i686";
    if (debian == "amd64") return "x86_64";
    if (debian == "arm64") return "aarch64";
    if (debian == "armhf") return "armv7hl";
    return "";
}

uint64_t BuildRpm(const CPackageRequest& request) {
    std::string rpmbuild = FindRpmbuild();
    // What checks the package as installed, found before anything is built.
    std::string rpm2cpio, cpio;
    if (request.verify) {
        rpm2cpio = FindProgram("rpm2cpio");
        cpio = FindProgram("cpio");
        if (rpm2cpio.empty() || cpio.empty())
            throw CPackError(
                "--rpm checks that the package's class-data archive is used once installed, which needs rpm2cpio "
                "and cpio on PATH (Debian: packages rpm and cpio)");
    }
    std::string partial = PartialBeside(request.file);
    // Deletes the unfinished package when anything below throws; an empty path turns it off.
    struct CRemove {
        std::string path;
        ~CRemove() {
            if (!path.empty()) unlink(path.c_str());
        }
    } removePartial{partial};
    CScratchDirectory scratch("lvr-pack-rpm");
    std::string root = scratch.Path() + "/root";
    std::string home = StageApplication(request, root);
    // Fedora's shared libraries are executable, as its ldconfig and debuginfo tools expect.
    std::error_code modeError;
    // Has to come before rpmbuild runs, because the recipe keeps the modes it finds in the stage.
    for (fs::recursive_directory_iterator it(home, modeError), end; !modeError && it != end; it.increment(modeError)) {
        std::error_code e;
        if (!it->is_symlink(e) && it->is_regular_file(e) && IsSharedObjectName(it->path().filename().string()))
            chmod(it->path().c_str(), 0755);
    }
    const std::string licenseDir = "usr/share/licenses/" + request.name;
    const std::string licenseFile = licenseDir + "/COPYRIGHT";
    // Written into the stage before TreePaths lists it, so that the file gets into files and the
    // recipe can mark it as the licence.
    WritePackageFile(root, licenseFile, CopyrightText(request.copyright, request.name, "", request.license));

    // The package owns its tree in /opt whole, its licence directory, and each of its files elsewhere;
    // the directories it shares with other packages (/usr/bin, the icon theme's) stay theirs.
    const std::string opt = InstallHome(request.name).substr(1);
    std::vector<std::string> files{opt}, ownDirs{licenseDir};
    for (const std::string& path : TreePaths(root)) {
        // The home is already in files as a single entry, so its contents are not listed again.
        // The added slash keeps "opt/app2" from passing for part of "opt/app".
        if (path == opt || path.compare(0, opt.size() + 1, opt + "/") == 0) continue;
        struct stat st;
        // lstat does not follow links, so a link in /usr/bin is listed even where it points to a
        // directory.
        if (lstat((root + "/" + path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) files.push_back(path);
    }
    std::string recipe = scratch.Path() + "/" + request.name + ".recipe";
    {
        COutputFile out(recipe);
        out.Write(RpmBuildRecipe(request, root, files, ownDirs, licenseFile, CarriedLibraries(home)));
        out.Commit(0644);
    }
    std::string top = scratch.Path() + "/top";
    CToolResult r =
        RunTool({rpmbuild, "-bb", "--quiet", "--target", RpmArch(request.machine), "--define",
                 "_topdir " + RpmLiteral(top), "--define", "_rpmdir " + RpmLiteral(scratch.Path()), "--define",
                 "_build_name_fmt %{NAME}.rpm", "--define", "_tmppath " + RpmLiteral(top), recipe});
    std::string built = scratch.Path() + "/" + request.name + ".rpm";
    // Success without the expected file counts as a failure too.
    if (r.status != 0 || access(built.c_str(), R_OK) != 0)
        throw CPackError("rpmbuild could not build " + request.file + ":\n  " + ToolMessage(r));
    // Runs before anything is written beside request.file, so a verify that throws leaves an
    // existing package as it was.
    if (request.verify) {
        std::string installed = scratch.Path() + "/installed";
        UnpackPayload(rpm2cpio, cpio, built, installed);
        request.verify(installed + InstallHome(request.name));
    }
    std::error_code ec;
    // A copy and not a rename, as the scratch directory may lie on another file system.
    fs::copy_file(built, partial, fs::copy_options::overwrite_existing, ec);
    if (ec) throw CPackError("cannot create the package " + request.file + ": " + ec.message());

    // rpmlint reads NAME.rpmlintrc beside the package it checks.
    std::string dir =
        request.file.find('/') == std::string::npos ? "." : request.file.substr(0, request.file.rfind('/'));
    {
        // "out/app.rpm" puts the filters in "out", a bare "app.rpm" in the current directory. home
        // is still the staged tree here, which LintFilters walks.
        COutputFile out(dir + "/" + request.name + ".rpmlintrc");
        out.Write(RpmlintFilters(LintFilters(request, home), request.name, built, scratch.Path()));
        out.Commit(0644);
    }
    // CommitPackage works on the partial file next, so the guard must let go of it first.
    removePartial.path.clear();
    return CommitPackage(partial, request.file);
}

}  // namespace lvrpack
