#include "tools/tar/tar.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/io.h"
#include "tools/common/program.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

const size_t kBlock = 512;

class CStage {
public:
    CStage() {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lvr-pack-tar-XXXXXX";
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw CPackError("cannot create a scratch directory " + templ + ": " + ErrnoText());
        path_ = buffer.data();
    }
    ~CStage() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The gzip stream the archive is written to: zlib's own header, which has no name and no time, so
// the same tree gives the same bytes.
class CGzipOutput {
public:
    explicit CGzipOutput(const std::string& path) : path_(path) {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0 || !(gz_ = gzdopen(fd, "wb9"))) {
            if (fd >= 0) close(fd);
            throw CPackError("cannot write the archive " + path + ": " + ErrnoText());
        }
    }
    ~CGzipOutput() {
        if (gz_) gzclose(gz_);
    }
    void Write(const char* data, size_t n) {
        while (n > 0) {
            unsigned chunk = n > (1u << 20) ? (1u << 20) : (unsigned)n;
            if (gzwrite(gz_, data, chunk) != (int)chunk) throw CPackError("cannot write the archive " + path_);
            data += chunk;
            n -= chunk;
        }
    }
    void Close() {
        int status = gzclose(gz_);
        gz_ = nullptr;
        if (status != Z_OK) throw CPackError("cannot write the archive " + path_ + ": " + ErrnoText());
    }

private:
    std::string path_;
    gzFile gz_ = nullptr;
};

// size - 1 octal digits and a zero byte; the callers' values fit.
void Octal(char* field, size_t size, uint64_t value) {
    field[size - 1] = '\0';
    for (size_t i = size - 1; i-- > 0; value >>= 3) field[i] = (char)('0' + (value & 7));
}

// A record of a POSIX extended header: "LEN key=value\n", LEN counting itself.
std::string PaxRecord(const std::string& key, const std::string& value) {
    size_t body = key.size() + value.size() + 3;
    size_t length = body + 1;
    while (std::to_string(length).size() + body != length) ++length;
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

// Splits path into ustar's prefix and name fields; false when it does not fit them.
bool SplitUstar(const std::string& path, std::string* prefix, std::string* name) {
    if (path.size() <= 100) {
        prefix->clear();
        *name = path;
        return true;
    }
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash <= 155 && path.size() - slash - 1 <= 100 && slash + 1 < path.size()) {
            *prefix = path.substr(0, slash);
            *name = path.substr(slash + 1);
            return true;
        }
    }
    return false;
}

std::string Header(const std::string& path, char type, unsigned mode, uint64_t size, int64_t mtime,
                   const std::string& link) {
    std::string block(kBlock, '\0');
    std::string prefix, name;
    // A path too long for the fields is in the extended header before; this one holds its start.
    if (!SplitUstar(path, &prefix, &name)) name = path.substr(0, 100);
    memcpy(&block[0], name.data(), std::min<size_t>(name.size(), 100));
    Octal(&block[100], 8, mode);
    Octal(&block[108], 8, 0);
    Octal(&block[116], 8, 0);
    Octal(&block[124], 12, size);
    Octal(&block[136], 12, (uint64_t)(mtime < 0 ? 0 : mtime));
    memset(&block[148], ' ', 8);
    block[156] = type;
    memcpy(&block[157], link.data(), std::min<size_t>(link.size(), 100));
    memcpy(&block[257], "ustar", 6);
    memcpy(&block[263], "00", 2);
    memcpy(&block[265], "root", 4);
    memcpy(&block[297], "root", 4);
    memcpy(&block[345], prefix.data(), std::min<size_t>(prefix.size(), 155));
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    snprintf(&block[148], 8, "%06o", sum);
    block[155] = ' ';
    return block;
}

class CTarWriter {
public:
    explicit CTarWriter(CGzipOutput& out) : out_(out) {}

    void Add(const std::string& path, char type, unsigned mode, uint64_t size, int64_t mtime,
             const std::string& link = "") {
        std::string prefix, name;
        // Names that ustar cannot hold go in an extended header before the entry, as POSIX has it.
        std::string pax;
        if (!SplitUstar(path, &prefix, &name)) pax += PaxRecord("path", path);
        if (link.size() > 100) pax += PaxRecord("linkpath", link);
        if (!pax.empty()) {
            Emit(Header("././@PaxHeader", 'x', 0644, pax.size(), mtime, ""));
            Data(pax.data(), pax.size());
        }
        Emit(Header(path, type, mode, size, mtime, link));
    }
    void Data(const char* data, size_t n) {
        out_.Write(data, n);
        size_t pad = (kBlock - n % kBlock) % kBlock;
        if (pad) out_.Write(std::string(pad, '\0').data(), pad);
    }
    void File(const std::string& from, const std::string& path, unsigned mode, int64_t mtime) {
        CInputFile in(from, "file");
        Add(path, '0', mode, in.Size(), mtime);
        const uint64_t chunk = 1 << 20;
        for (uint64_t at = 0; at < in.Size(); at += chunk) {
            std::string bytes = in.Read(at, (size_t)std::min(chunk, in.Size() - at));
            out_.Write(bytes.data(), bytes.size());
        }
        size_t pad = (size_t)((kBlock - in.Size() % kBlock) % kBlock);
        if (pad) out_.Write(std::string(pad, '\0').data(), pad);
    }
    void Finish() { out_.Write(std::string(2 * kBlock, '\0').data(), 2 * kBlock); }

private:
    void Emit(const std::string& block) { out_.Write(block.data(), block.size()); }
    CGzipOutput& out_;
};

void Stage(const CTarRequest& request, const std::string& home) {
    std::error_code ec;
    fs::create_directories(home, ec);
    for (const std::string& file : request.files) {
        if (ec) break;
        fs::path to = fs::path(home) / file;
        fs::create_directories(to.parent_path(), ec);
        // The runtime's links are its own, relative ones; the application's files are carried as a
        // package carries them, as what a link names (one outside the directory would name nothing
        // where the archive is unpacked). A file below a directory that is named as well is there
        // already, from the same place.
        fs::copy_options how = fs::copy_options::recursive | fs::copy_options::skip_existing;
        if (file == "jre") how |= fs::copy_options::copy_symlinks;
        if (!ec) fs::copy(request.appDir + "/" + file, to, how, ec);
    }
    if (ec) throw CPackError("cannot lay out the archive in " + home + ": " + ec.message());
    // Whole seconds, which is all tar keeps of a time.
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 0}};
        utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

}  // namespace

uint64_t BuildTar(const CTarRequest& request) {
    struct stat st;
    if (stat(request.file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw CPackError("the archive " + request.file + " is a directory");
    CStage stage;
    const std::string home = stage.Path() + "/" + request.name;
    // What checks the archive as unpacked, found before anything is written.
    const std::string tarProgram = request.verify ? FindProgram("tar") : "";
    if (request.verify && tarProgram.empty())
        throw CPackError(
            "--tar checks that the archive's class-data archive is used once unpacked, which needs tar on PATH "
            "(Debian: package tar)");
    Stage(request, home);
    if (request.prepare) request.prepare(home);

    std::vector<std::string> paths = {request.name};
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(request.name + "/" + it->path().lexically_relative(home).string());
    if (ec) throw CPackError("cannot read the staged application in " + home + ": " + ec.message());
    std::sort(paths.begin(), paths.end());

    std::string templ = request.file + ".lvr-pack-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0) throw CPackError("cannot create the archive " + request.file + ": " + ErrnoText());
    close(fd);
    std::string partial = buffer.data();
    try {
        CGzipOutput out(partial);
        CTarWriter tar(out);
        for (const std::string& path : paths) {
            std::string from = stage.Path() + "/" + path;
            if (lstat(from.c_str(), &st) != 0) throw CPackError("cannot read " + from + ": " + ErrnoText());
            // Modes a umask leaves as they are: the launcher trusts a class-data archive only when
            // neither its group nor others may write it or its directory.
            if (S_ISDIR(st.st_mode)) {
                tar.Add(path + "/", '5', 0755, 0, st.st_mtim.tv_sec);
            } else if (S_ISLNK(st.st_mode)) {
                std::error_code e;
                std::string target = fs::read_symlink(from, e).string();
                if (e) throw CPackError("cannot read the link " + from + ": " + e.message());
                tar.Add(path, '2', 0777, 0, st.st_mtim.tv_sec, target);
            } else if (S_ISREG(st.st_mode)) {
                tar.File(from, path, (st.st_mode & 0111) ? 0755 : 0644, st.st_mtim.tv_sec);
            } else {
                throw CPackError("the application directory holds " + from.substr(stage.Path().size() + 1) +
                                 ", which is neither a file, a directory nor a link");
            }
        }
        tar.Finish();
        out.Close();
        if (request.verify) {
            // As its entries say (-p): the check is of the archive, not of this process's umask.
            const std::string unpacked = stage.Path() + "/unpacked";
            if (mkdir(unpacked.c_str(), 0755) != 0 || chmod(unpacked.c_str(), 0755) != 0)
                throw CPackError("cannot create " + unpacked + ": " + ErrnoText());
            CToolResult r = RunTool({tarProgram, "-x", "-p", "-z", "-f", partial, "-C", unpacked});
            if (r.status != 0) throw CPackError("tar could not unpack " + partial + ":\n  " + ToolMessage(r));
            request.verify(unpacked + "/" + request.name);
        }
    } catch (...) {
        unlink(partial.c_str());
        throw;
    }
    if (chmod(partial.c_str(), 0644) != 0 || rename(partial.c_str(), request.file.c_str()) != 0) {
        std::string err = ErrnoText();
        unlink(partial.c_str());
        throw CPackError("cannot create the archive " + request.file + ": " + err);
    }
    return stat(request.file.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

}  // namespace lvrpack
