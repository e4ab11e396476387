/*
 * Turns an architecture's name into the path of a launcher near the running lvr-pack. The
 * program's own directory gives one or two candidate paths; the first that is a regular file is
 * opened and its ELF header compared with the kArches table. That table also decides which names
 * are accepted and how messages list them.
 */
#include "tools/executable/launcher.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tools/common/io.h"

namespace lvrpack {

namespace {

// e_ident's class byte and e_machine of an ELF header, the two fields that tell the architectures apart.
const size_t kElfClassAt = 4, kElfMachineAt = 18, kElfHeaderPart = 20;
struct CArch {
    const char* name;
    unsigned char elfClass;
    uint16_t machine;
};
const CArch kArches[] = {{"i386", 1, 3}, {"x86_64", 2, 62}, {"aarch64", 2, 183}, {"armhf", 1, 40}};

const CArch* ArchNamed(const std::string& name) {
    for (const CArch& a : kArches)
        if (name == a.name) return &a;
    return nullptr;
}

// The directory part of an absolute path without symbolic links, so ".." can be taken lexically.
std::string Parent(const std::string& path) {
    // "/usr/bin/lvr-pack" gives "/usr/bin"; "/lvr-pack" and "/" both give "/", so going up stops
    // at the root.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& rest) { return dir == "/" ? "/" + rest : dir + "/" + rest; }

std::string OwnDirectory() {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // readlink cuts a long path silently and adds no terminator. A result that fills the space
    // offered is therefore treated as cut, and n sets the length of the string.
    if (n <= 0 || (size_t)n >= buf.size() - 1)
        throw CPackError("cannot tell where lvr-pack itself is (/proc/self/exe: " + ErrnoText() +
                         "), so it cannot find a launcher for --arch; give it with --launcher FILE");
    return Parent(std::string(buf.data(), (size_t)n));
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ArchOfElf(const std::string& header) {
    // Empty means no ELF header, "other" an ELF file matching no row of the table. The literal is
    // split because the E would count as another digit of the hex escape.
    if (header.size() < kElfHeaderPart || header.compare(0, 4,
                                                         "\x7F"
                                                         "ELF") != 0)
        return "";
    for (const CArch& a : kArches)
        if ((unsigned char)header[kElfClassAt] == a.elfClass && Get16(&header[kElfMachineAt]) == a.machine)
            return a.name;
    return "other";
}

}  // namespace

bool IsLauncherArch(const std::string& arch) { return ArchNamed(arch) != nullptr; }

std::string LauncherArchList() {
    std::string list;
    const size_t n = sizeof kArches / sizeof kArches[0];
    for (size_t i = 0; i < n; ++i) list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kArches[i].name);
    return list;
}

std::string FindLauncherFor(const std::string& arch) {
    // arch becomes part of the paths below, so a name outside the table stops here.
    if (!ArchNamed(arch)) throw CPackError("no launcher architecture " + arch + " (" + LauncherArchList() + ")");
    std::string dir = OwnDirectory();
    // For aarch64, /usr/bin/lvr-pack leads to /usr/lib/lvr/aarch64/lvr; in a build tree,
    // B/x86_64/tools also leads to B/aarch64/lvr.
    std::vector<std::string> candidates{Join(Parent(dir), "lib/lvr/" + arch + "/lvr")};
    // Only a build tree keeps lvr-pack in a directory named tools, next to the launchers' build directories.
    if (dir.size() >= 6 && dir.compare(dir.size() - 6, 6, "/tools") == 0)
        candidates.push_back(Join(Parent(Parent(dir)), arch + "/lvr"));

    for (const std::string& path : candidates) {
        if (!IsRegularFile(path)) continue;
        CInputFile file(path, "launcher");
        std::string found =
            ArchOfElf(file.Read(0, file.Size() < kElfHeaderPart ? (size_t)file.Size() : kElfHeaderPart));
        // A launcher for another architecture is an error at once; the next candidate is not
        // tried.
        if (found != arch)
            throw CPackError("the launcher " + path + " found for --arch " + arch + " is " +
                             (found.empty() ? std::string("no ELF executable") : "an executable for " + found) +
                             "; reinstall lvr, or give the launcher with --launcher FILE");
        return path;
    }
    std::string tried;
    for (const std::string& path : candidates) tried += (tried.empty() ? "" : " or ") + path;
    throw CPackError("no " + arch + " launcher beside lvr-pack (looked for " + tried +
                     "); install lvr's package, build that architecture, or give the launcher with --launcher FILE");
}

}  // namespace lvrpack
