/*
 * Lays out an application's package as a directory tree and moves the finished package file into
 * place. StageApplication copies the application, its files and its links below a root, adds the
 * generated menu, MIME, service and icon files through WritePackageFile, and then evens out the
 * modes. TreePaths lists such a tree. PartialBeside and CommitPackage belong together: the first
 * reserves a temporary name, and the second renames it to the real one or removes it. Failures to
 * lay out, create or commit are thrown as CPackError.
 */
#include "tools/package/model.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/io.h"
#include "tools/package/fields.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

// Read permission for everyone and execute where the file had it, so the installed application
// works whatever umask the package was made under.
void NormaliseModes(const std::string& root) {
    std::error_code ec;
    // The iterator visits what is below root but not root itself, so root gets its mode here.
    fs::permissions(root, fs::perms(0755), ec);
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // chmod follows links, and the ones in usr/bin point to absolute /opt paths, so without
        // this it could change a file of the machine the package is made on.
        if (it->is_symlink(e)) continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        // One execute bit is enough: 0700 becomes 0755 and 0600 becomes 0644. Setting the whole
        // mode also drops setuid, setgid and sticky bits.
        mode_t mode = S_ISDIR(st.st_mode) || (st.st_mode & 0111) ? 0755 : 0644;
        chmod(it->path().c_str(), mode);
    }
}

// The directories from root down to root/path, made 0755 whatever the umask.
void MakePackageDirectories(const std::string& root, const std::string& path) {
    // root itself must exist already. For the path "usr/share" the loop makes root/usr and then
    // root/usr/share.
    std::string at = root;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        at += "/" + path.substr(start, slash - start);
        start = slash + 1;
        if (mkdir(at.c_str(), 0755) == 0) {
            // mkdir's mode is cut by the umask, chmod's is not. A directory that was there before
            // keeps its mode.
            chmod(at.c_str(), 0755);
        } else {
            struct stat st;
            if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                throw CPackError("cannot lay out the package in " + root + ": cannot create " + at + ": " +
                                 ErrnoText());
        }
    }
}

}  // namespace

std::string Wrapped(const std::string& text) {
    std::string out, line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // The 1 is the space before the word: a line of 70 columns takes a word of 8, making 79,
        // but a word of 9 starts a new line. A single word longer than 79 is not broken and stands
        // on a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // A line feed ends the line even when it is empty, so blank lines in the text are kept.
        if (end < text.size() && text[end] == '\n') {
            out += line + "\n";
            line.clear();
        }
        at = end + 1;
    }
    if (!line.empty()) out += line + "\n";
    return out;
}

std::string InstallHome(const std::string& name) { return "/opt/" + name; }

std::string PackageSummary(const CPackageRequest& request) {
    return request.description.empty() ? "Java application " + request.name : Trimmed(request.description);
}

std::string PackageAbout(const CPackageRequest& request) {
    // The runtime decides the wording: without a bundled one the text names the oldest Java
    // feature version, otherwise it names the jre directory where StageApplication puts the copy.
    if (request.runtime.empty())
        return Wrapped(request.name + " starts in-process with the Java runtime the system provides (Java " +
                       std::to_string(request.javaFeature) +
                       " or later), and that runtime's security updates apply to it.");
    return Wrapped(request.name + " starts in-process with the Java runtime it carries in " +
                   InstallHome(request.name) + "/jre;\nit needs no Java installation.");
}

std::string StageApplication(const CPackageRequest& request, const std::string& root) {
    std::string home = root + InstallHome(request.name);
    std::error_code ec;
    // One ec runs through all the copying and linking below: after the first failure the later
    // steps are skipped, so the exception reports the error that came first.
    fs::create_directories(home, ec);
    if (!ec) fs::create_directories(root + "/usr/bin", ec);
    if (!ec) fs::copy_file(request.app, home + "/" + request.name, ec);
    // Links inside the runtime stay links instead of becoming second copies of their targets.
    if (!ec && !request.runtime.empty())
        fs::copy(request.runtime, home + "/jre", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    // The launcher reads an external configuration beside the executable; an installed copy keeps it.
    std::vector<std::string> files = request.appFiles;
    std::vector<std::string> commands = {request.name};
    commands.insert(commands.end(), request.commands.begin(), request.commands.end());
    for (const std::string& command : commands) {
        // The application's own executable was copied from request.app above, so only the added
        // commands are fetched from appDir; the configuration files are looked for there for all
        // of them.
        if (command != request.name) files.push_back(command);
        for (const char* suffix : {".cfg", ".config"})
            if (access((request.appDir + "/" + command + suffix).c_str(), R_OK) == 0) files.push_back(command + suffix);
    }
    for (const std::string& file : files) {
        if (ec) break;
        fs::path to = fs::path(home) / file;
        fs::create_directories(to.parent_path(), ec);
        // A file below a directory that is named as well is there already, from the same place.
        if (!ec)
            fs::copy(request.appDir + "/" + file, to, fs::copy_options::recursive | fs::copy_options::skip_existing,
                     ec);
    }
    // The links name the installed place, not the staging root: /usr/bin/foo points to
    // /opt/foo/foo and resolves only once the package is installed.
    for (const std::string& command : commands)
        if (!ec) fs::create_symlink(InstallHome(request.name) + "/" + command, root + "/usr/bin/" + command, ec);
    if (ec) throw CPackError("cannot lay out the package in " + root + ": " + ec.message());
    if (request.desktop)
        WritePackageFile(root, "usr/share/applications/" + request.name + ".desktop", DesktopEntryText(request.entry));
    for (const CDesktopEntry& entry : request.commandEntries)
        WritePackageFile(root, "usr/share/applications/" + entry.name + ".desktop", DesktopEntryText(entry));
    if (!request.fileTypes.empty())
        WritePackageFile(root, MimeInfoPath(request.name), MimeInfoText(request.fileTypes, request.entry.title));
    if (request.service) WritePackageFile(root, ServiceUnitPath(request.name), ServiceUnitText(request.serviceUnit));
    if (request.haveIcon) WritePackageFile(root, request.icon.InstallPath(request.name), request.icon.bytes);
    // Runs after everything above is written, so that the generated files are covered as well.
    // What prepare creates afterwards keeps the modes that prepare gives it.
    NormaliseModes(root);
    if (request.prepare) request.prepare(home);
    return home;
}

void WritePackageFile(const std::string& root, const std::string& path, const std::string& bytes) {
    // A path without a "/" goes straight into root, which needs no directories made.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) MakePackageDirectories(root, path.substr(0, slash));
    COutputFile out(root + "/" + path);
    out.Write(bytes);
    out.Commit(0644);
}

std::vector<std::string> TreePaths(const std::string& root, const std::string& skip) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string path = fs::relative(it->path(), root, ec).string();
        // The comparison is with the whole relative path, so only a top-level entry of that name
        // is left out, not one deeper down. Stopping the recursion leaves out its contents too.
        if (!skip.empty() && path == skip) {
            it.disable_recursion_pending();
            continue;
        }
        paths.push_back(path);
    }
    // Directory iteration has no defined order; sorting makes the list repeatable and puts a
    // directory before what is below it.
    std::sort(paths.begin(), paths.end());
    return paths;
}

CScratchDirectory::CScratchDirectory(const std::string& prefix) {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL; templ keeps
    // the pattern for the message.
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw CPackError("cannot create a scratch directory " + templ + ": " + ErrnoText());
    path_ = buffer.data();
}

CScratchDirectory::~CScratchDirectory() {
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do while another exception is under way.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string PartialBeside(const std::string& file) {
    struct stat st;
    // Checked before any packaging work, since rename could not put a file in a directory's place
    // at the end.
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw CPackError("the package " + file + " is a directory");
    // The temporary file is in the same directory as the package, so the later rename stays within
    // one file system and replaces the old package in one step.
    std::string templ = file + ".lvr-pack-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) throw CPackError("cannot create the package " + file + ": " + ErrnoText());
    // Only the name is needed; the empty file stays behind to hold it until CommitPackage renames
    // or removes it.
    close(fd);
    return buffer.data();
}

uint64_t CommitPackage(const std::string& partial, const std::string& file) {
    // mkstemp made the file 0600. The mode is widened before the rename, so the package does not
    // appear under its final name unreadable to others.
    if (chmod(partial.c_str(), 0644) != 0 || rename(partial.c_str(), file.c_str()) != 0) {
        // The error text is taken before unlink, which may change errno.
        std::string err = ErrnoText();
        unlink(partial.c_str());
        throw CPackError("cannot create the package " + file + ": " + err);
    }
    struct stat st;
    // The package is in place by now, so a failing stat gives the size 0 rather than an exception.
    return stat(file.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

}  // namespace lvrpack
