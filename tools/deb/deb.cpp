/*
 * Builds a Debian package by staging its file tree, deriving the control data from that tree and
 * running dpkg-deb on it. BuildDeb drives the work: the application is staged first, its ELF files
 * are scanned for needed libraries, and sizes and checksums are taken once the installed files are
 * in place. The package is written to a partial file, optionally unpacked and verified, and then
 * committed to its destination. Guards on the stack clean up when a step throws, so the order of
 * their declaration matters.
 */
#include "tools/deb/deb.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "tools/common/io.h"
#include "tools/common/program.h"
#include "tools/deb/docs.h"
#include "tools/deb/md5.h"
#include "tools/deb/scripts.h"
#include "tools/package/fields.h"
#include "tools/runtime/link.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

// The shared libraries a runtime's native code links against, and the Debian packages that provide
// them on every architecture lvr builds for. Libraries the bundle carries itself need no package.
const std::map<std::string, std::string> kLibraryPackages = {
    {"libc.so.6", "libc6"},
    {"libm.so.6", "libc6"},
    {"libdl.so.2", "libc6"},
    {"libpthread.so.0", "libc6"},
    {"librt.so.1", "libc6"},
    {"ld-linux.so.2", "libc6"},
    {"ld-linux-x86-64.so.2", "libc6"},
    {"ld-linux-aarch64.so.1", "libc6"},
    {"ld-linux-armhf.so.3", "libc6"},
    {"libgcc_s.so.1", "libgcc-s1"},
    {"libstdc++.so.6", "libstdc++6"},
    {"libz.so.1", "zlib1g"},
    {"libX11.so.6", "libx11-6"},
    {"libXext.so.6", "libxext6"},
    {"libXrender.so.1", "libxrender1"},
    {"libXtst.so.6", "libxtst6"},
    {"libXi.so.6", "libxi6"},
    {"libfreetype.so.6", "libfreetype6"},
    {"libfontconfig.so.1", "libfontconfig1"},
    {"libasound.so.2", "libasound2"},
    {"libjpeg.so.62", "libjpeg62-turbo"},
    {"liblcms2.so.2", "liblcms2-2"},
    {"libpng16.so.16", "libpng16-16"},
    {"libgif.so.7", "libgif7"},
    {"libharfbuzz.so.0", "libharfbuzz0b"},
};

// Takes a little-endian number of up to eight bytes, starting from its last byte: for 34 12, v is
// 0x12 and then 0x1234. It checks no bounds, so callers must know that at + size lies within
// bytes.
uint64_t Field(const std::string& bytes, size_t at, size_t size) {
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;) v = (v << 8) | (unsigned char)bytes[at + i];
    return v;
}

// What the dynamic section of an ELF file says, read through its section headers (stripped files keep
// them); nothing for anything that is not a well-formed little-endian ELF file.
struct CDynamicInfo {
    std::vector<std::string> needed;  // DT_NEEDED
    bool textRelocations = false;     // DT_TEXTREL, or DF_TEXTREL in DT_FLAGS: code that is not position-independent
};

CDynamicInfo DynamicInfo(const std::string& path) {
    CDynamicInfo info;
    std::vector<std::string>& needed = info.needed;
    std::string bytes;
    try {
        CInputFile file(path, "file");
        // 64 bytes is the size of a 64-bit ELF header, so the header fields read below lie inside
        // the file for either class.
        if (file.Size() < 64 || file.Read(0, 4) !=
                                    "\x7F"
                                    "ELF")
            return info;
        bytes = file.ReadAll();
    } catch (const CPackError&) {
        // A file that cannot be opened or read counts as needing nothing instead of stopping the
        // build.
        return info;
    }
    bool wide = bytes[4] == 2;
    if ((bytes[4] != 1 && !wide) || bytes[5] != 1) return info;
    // The position, entry size and number of the section headers sit at different offsets in the
    // two classes, because addresses are 8 bytes wide in one and 4 in the other.
    uint64_t shoff = wide ? Field(bytes, 0x28, 8) : Field(bytes, 0x20, 4);
    size_t shentsize = (size_t)Field(bytes, wide ? 0x3A : 0x2E, 2);
    size_t shnum = (size_t)Field(bytes, wide ? 0x3C : 0x30, 2);
    size_t minEntry = wide ? 64 : 40;
    // Dividing the remaining bytes avoids a product that could overflow, and the minimum entry
    // size tested first rules out division by zero. With 1000 bytes, a table at 360 and 64-byte
    // entries, at most 640 / 64 = 10 headers fit.
    if (shentsize < minEntry || shoff > bytes.size() || shnum > (bytes.size() - shoff) / shentsize) return info;
    // Reads one section header; i must be below shnum, which the check above ties to the file's
    // size.
    auto section = [&](size_t i, uint64_t* type, uint64_t* offset, uint64_t* size, uint64_t* link) {
        size_t at = (size_t)shoff + i * shentsize;
        *type = Field(bytes, at + 4, 4);
        *offset = wide ? Field(bytes, at + 0x18, 8) : Field(bytes, at + 0x10, 4);
        *size = wide ? Field(bytes, at + 0x20, 8) : Field(bytes, at + 0x14, 4);
        *link = Field(bytes, at + (wide ? 0x28 : 0x18), 4);
    };
    for (size_t i = 0; i < shnum; ++i) {
        uint64_t type, offset, size, link;
        section(i, &type, &offset, &size, &link);
        const uint64_t kDynamic = 6;
        // A dynamic section's link is the index of its string table, so it must be a valid section
        // number. The size is compared with what remains after offset, because offset + size could
        // wrap around.
        if (type != kDynamic || link >= shnum || offset > bytes.size() || size > bytes.size() - offset) continue;
        uint64_t strType, strOffset, strSize, strLink;
        section((size_t)link, &strType, &strOffset, &strSize, &strLink);
        if (strOffset > bytes.size() || strSize > bytes.size() - strOffset) continue;
        size_t entry = wide ? 16 : 8;
        // An entry is a tag and a value of equal width, 8 bytes each in a 64-bit file and 4 in a
        // 32-bit one. A trailing piece shorter than an entry is ignored.
        for (uint64_t at = offset; at + entry <= offset + size; at += entry) {
            uint64_t tag = Field(bytes, (size_t)at, entry / 2);
            uint64_t value = Field(bytes, (size_t)at + entry / 2, entry / 2);
            // A zero tag, DT_NULL, ends the list even when the section has room left.
            if (tag == 0) break;
            const uint64_t kTextRel = 22, kFlags = 30, kFlagTextRel = 4;
            if (tag == kTextRel || (tag == kFlags && (value & kFlagTextRel))) info.textRelocations = true;
            // For DT_NEEDED, tag 1, the value is an offset into the string table and must lie
            // inside it.
            if (tag != 1 || value >= strSize) continue;
            const char* name = bytes.data() + strOffset + value;
            size_t length = strnlen(name, (size_t)(strSize - value));
            // The name is kept only if its terminating null was found within the table, so a
            // cut-off string is not taken for a library.
            if (length < strSize - value) needed.emplace_back(name, length);
        }
    }
    return info;
}

// The Depends field for the files below tree; the files with text relocations go to textRelocated.
std::string Depends(const std::string& tree, const std::string& name, std::vector<std::string>* textRelocated) {
    // Sets drop duplicates and sort, so the field does not depend on the order in which the
    // directory is walked: libc.so.6 and libm.so.6 together give one libc6.
    std::set<std::string> carried, packages, unknown;
    std::vector<std::string> elfFiles;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        // File names are gathered in a first pass over the whole tree, because a library may be
        // needed by a file that is visited before it. The directory it lies in plays no part.
        carried.insert(it->path().filename().string());
        elfFiles.push_back(it->path().string());
    }
    for (const std::string& file : elfFiles) {
        CDynamicInfo info = DynamicInfo(file);
        if (info.textRelocations) textRelocated->push_back(file);
        for (const std::string& library : info.needed) {
            if (carried.count(library)) continue;
            auto known = kLibraryPackages.find(library);
            if (known != kLibraryPackages.end())
                packages.insert(known->second);
            else
                unknown.insert(library);
        }
    }
    // A library without a known package leads to a warning and not an error; the build goes on
    // with the dependencies that are known.
    if (!unknown.empty()) {
        std::string list;
        for (const std::string& library : unknown) list += (list.empty() ? "" : ", ") + library;
        fprintf(stderr,
                "lvr-pack: warning: the package %s does not depend on the packages that provide %s, which its "
                "runtime links against; the machines it is installed on must have them\n",
                name.c_str(), list.c_str());
    }
    std::string text;
    for (const std::string& package : packages) text += (text.empty() ? "" : ", ") + package;
    return text;
}

// dpkg --verify and debsums check the installed files against these.
std::string Md5Sums(const std::string& root, const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) {
        struct stat st;
        // lstat does not follow links, so symbolic links get no line, and neither do directories.
        if (lstat((root + "/" + path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // A line is the sum, two spaces and the path relative to the package root, the layout that
        // md5sum prints.
        text += FileMd5(root + "/" + path) + "  " + path + "\n";
    }
    return text;
}

// Removes a file unless told it has gone where it belongs.
class CRemoveFile {
public:
    explicit CRemoveFile(const std::string& path) : path_(path) {}
    ~CRemoveFile() {
        // An empty path marks a file that was let go by Keep.
        if (!path_.empty()) unlink(path_.c_str());
    }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

void WriteScript(const std::string& path, const std::string& text) {
    COutputFile out(path);
    out.Write(text);
    // dpkg runs maintainer scripts as programs, so they need the execute bits.
    out.Commit(0755);
}

std::string Indented(const std::string& lines) {
    std::string out;
    // "a\nb" becomes "    a\n    b\n": a missing last newline is supplied, and one already there
    // adds no empty line.
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find('\n', at);
        if (end == std::string::npos) end = lines.size();
        out += "    " + lines.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

// Throws where FindProgram would return an empty string. BuildDeb calls it before anything is
// staged, so a machine without the tool fails early.
std::string FindDpkgDeb() {
    const char* path = getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(start, colon - start) + "/dpkg-deb";
        start = colon + 1;
        if (candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    throw CPackError("--deb needs Debian's dpkg-deb, which is not on PATH (Debian: package dpkg)");
}

// Debian's name of the architecture; the launcher was checked to be of one lvr builds for.
std::string DebArch(const CPackageRequest& request) { return request.machine.DebianArch(); }

std::string DistributionRuntimeDepends(const CPackageRequest& request) {
    // As Debian's own Java applications depend on a runtime: the default one when it is new enough,
    // else any that provides the version (openjdk-N-jre-headless provides javaN-runtime-headless and
    // those of every version before it).
    std::string n = std::to_string(request.javaFeature < 8 ? 8 : request.javaFeature);
    std::string kind = request.javaDesktop ? "" : "-headless";
    // Feature 17 without desktop gives "default-jre-headless (>= 2:1.17) |
    // java17-runtime-headless"; with desktop, both "-headless" endings go. Versions below 8 ask
    // for 8.
    return "default-jre" + kind + " (>= 2:1." + n + ") | java" + n + "-runtime" + kind;
}

uint64_t BuildDeb(const CPackageRequest& request) {
    std::string dpkgDeb = FindDpkgDeb();
    std::string partial = PartialBeside(request.file);
    // Covers every exit by exception from here to Keep, so a failed build or verification leaves
    // no partial package behind.
    CRemoveFile removePartial(partial);
    CScratchDirectory stage("lvr-pack-deb");
    // Everything below root goes into the package; the scratch directory around it also takes the
    // trial unpacking, which therefore stays out of the package.
    std::string root = stage.Path() + "/root";
    std::string home = StageApplication(request, root);

    const std::string doc = "usr/share/doc/" + request.name + "/";
    WritePackageFile(root, doc + "copyright",
                     CopyrightText(request.copyright, request.name, request.runtime, request.license));
    // A version without a Debian revision is a native package's, whose changelog has the plain name.
    std::string changelog = IsNativeVersion(request.version) ? "changelog.gz" : "changelog.Debian.gz";
    WritePackageFile(root, doc + changelog,
                     Gzipped(ChangelogText(request.name, request.version, request.maintainer, ChangelogTime())));
    std::vector<std::string> textRelocated;
    // Only the application's own directory is scanned. Files with text relocations are collected
    // on the same pass, for the lintian overrides below.
    std::string depends = Depends(home, request.name, &textRelocated);
    // An empty runtime means that the package brings none, so it depends on the distribution's.
    // The separator is left out when the scan found no packages, since the field must not begin
    // with a comma.
    if (request.runtime.empty()) depends += (depends.empty() ? "" : ", ") + DistributionRuntimeDepends(request);
    // The service's user is made by postinst, with Debian's adduser.
    if (request.service) depends += (depends.empty() ? "" : ", ") + std::string("adduser");
    std::error_code ec;
    // The scan returned paths inside the scratch directory; relative to root they read as they
    // will once installed, such as usr/lib/x.so.
    for (std::string& file : textRelocated) file = fs::relative(file, root, ec).string();
    std::sort(textRelocated.begin(), textRelocated.end());
    WritePackageFile(
        root, "usr/share/lintian/overrides/" + request.name,
        LintianOverrides(request.name, request.version, TreePaths(root), textRelocated, !request.runtime.empty()));

    // Rounded up to whole KiB: 2049 bytes count as 3. It is measured after the last installed file
    // is written and before DEBIAN is filled, so the control files are not counted.
    uint64_t installedKiB = (TreeSize(root) + 1023) / 1024;
    std::string control = "Package: " + request.name + "\nVersion: " + request.version +
                          "\nArchitecture: " + DebArch(request) + "\nMaintainer: " + Trimmed(request.maintainer) +
                          "\nInstalled-Size: " + std::to_string(installedKiB) + "\n";
    if (!depends.empty()) control += "Depends: " + depends + "\n";
    // Description comes last because the indented lines that follow continue the field before
    // them.
    control += "Section: misc\nPriority: optional\nDescription: " + PackageSummary(request) + "\n";
    std::string about = PackageAbout(request);
    for (size_t at = 0; at < about.size();) {
        size_t end = about.find('\n', at);
        control += " " + about.substr(at, end - at) + "\n";
        at = end + 1;
    }
    WritePackageFile(root, "DEBIAN/control", control);
    WritePackageFile(root, "DEBIAN/md5sums", Md5Sums(root, TreePaths(root, "DEBIAN")));
    // The class-data archive is made before the service first starts, which may then map it, and the
    // service is stopped before what its runs use goes.
    std::vector<std::string> postinst, prerm, postrm;
    // dpkg also calls postinst to undo failed operations, with other first arguments; the commands
    // run only for "configure".
    if (!request.installCommands.empty())
        postinst.push_back("if [ \"$1\" = configure ]; then\n" + Indented(request.installCommands) + "fi\n");
    if (request.service) {
        postinst.push_back(ServicePostinst(request.serviceUnit));
        prerm.push_back(ServicePrerm(request.serviceUnit));
        postrm.push_back(ServicePostrm(request.serviceUnit));
    }
    prerm.push_back(request.removeCommands);
    for (const auto& script :
         {std::make_pair("postinst", &postinst), std::make_pair("prerm", &prerm), std::make_pair("postrm", &postrm)}) {
        std::string text = MaintainerScript(*script.second);
        // A script that would be empty is not written at all, so dpkg has nothing to run at that
        // stage.
        if (!text.empty()) WriteScript(root + "/DEBIAN/" + script.first, text);
    }
    // dpkg-deb refuses a control directory with too narrow a mode, which a strict umask such as
    // 077 would give it.
    fs::permissions(root + "/DEBIAN", fs::perms(0755), ec);

    // The option records root as the owner of the packed files, so the build needs neither root
    // rights nor fakeroot.
    CToolResult r = RunTool({dpkgDeb, "--root-owner-group", "--build", root, partial});
    // A dpkg-deb ended by a signal has status -1 and is reported here too.
    if (r.status != 0) throw CPackError("dpkg-deb could not build " + request.file + ":\n  " + ToolMessage(r));
    // The check runs on files unpacked from the finished package, not on the stage, so it sees
    // what an installation would put in place. If verify throws, nothing has been committed to
    // request.file yet.
    if (request.verify) {
        std::string installed = stage.Path() + "/installed";
        r = RunTool({dpkgDeb, "--extract", partial, installed});
        if (r.status != 0) throw CPackError("dpkg-deb could not unpack " + partial + ":\n  " + ToolMessage(r));
        request.verify(installed + InstallHome(request.name));
    }
    // From here CommitPackage has charge of the partial file, so the guard must let go of it
    // before it is destroyed.
    removePartial.Keep();
    return CommitPackage(partial, request.file);
}

}  // namespace lvrpack
