/*
 * Wraps POSIX file calls so that failures surface as CPackError with the path and the system's
 * reason. Input is read with pread at explicit offsets, so reads share no file position, and
 * CopyTo hands its chunks to COutputFile::Write. Output goes to a temporary file until Commit
 * renames it, and CMadeDirectories undoes its directories unless Keep is called. Both rely on
 * their destructors to clean up after an exception.
 */
#include "tools/common/io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace lvrpack {

namespace {

// Large enough that copying a big archive is bound by the disk, small enough to stay out of the way.
const size_t kCopyChunk = 1 << 20;

}  // namespace

// Reflects errno at the moment of the call, so code that must close or unlink before throwing
// takes this text first.
std::string ErrnoText() { return strerror(errno); }

uint16_t Get16(const char* p) {
    // Plain char may be signed, and a byte such as 0x80 would then spill ones into the upper bits.
    // Bytes 34 12 give 0x1234.
    const unsigned char* u = (const unsigned char*)p;
    return (uint16_t)(u[0] | (u[1] << 8));
}

uint32_t Get32(const char* p) {
    const unsigned char* u = (const unsigned char*)p;
    // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit an int.
    return (uint32_t)u[0] | ((uint32_t)u[1] << 8) | ((uint32_t)u[2] << 16) | ((uint32_t)u[3] << 24);
}

void Set16(char* p, uint16_t value) {
    p[0] = (char)(value & 0xFF);
    p[1] = (char)(value >> 8);
}

void Set32(char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = (char)((value >> (8 * i)) & 0xFF);
}

CInputFile::CInputFile(const std::string& path, const char* what) : path_(path) {
    // O_NONBLOCK keeps open from waiting for a writer when someone names a FIFO.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw CPackError(std::string("cannot open the ") + what + " " + path + ": " + ErrnoText());
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        std::string err = ErrnoText();
        close(fd_);
        throw CPackError("cannot read " + path + ": " + err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        throw CPackError(std::string("the ") + what + " " + path + " is not a regular file");
    }
    // The flag was wanted for open alone; the descriptor goes back to ordinary blocking reads.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = (uint64_t)st.st_size;
}

CInputFile::~CInputFile() {
    if (fd_ >= 0) close(fd_);
}

std::string CInputFile::Read(uint64_t offset, size_t n) const {
    std::string bytes(n, '\0');
    size_t done = 0;
    // pread may return fewer bytes than asked for, so the loop continues from done until n bytes
    // are there.
    while (done < n) {
        ssize_t got = pread(fd_, &bytes[done], n - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw CPackError("cannot read " + path_ + ": " + ErrnoText());
        // Zero bytes means the end of the file came before n bytes did, and looping on would never
        // finish.
        if (got == 0) throw CPackError(path_ + " became shorter while it was being read");
        done += (size_t)got;
    }
    return bytes;
}

void CInputFile::CopyTo(uint64_t offset, uint64_t n, COutputFile& out) const {
    std::vector<char> buf(kCopyChunk);
    while (n > 0) {
        // The comparison is made in 64 bits before narrowing, so a count beyond size_t is not cut
        // off.
        size_t want = n < kCopyChunk ? (size_t)n : kCopyChunk;
        ssize_t got = pread(fd_, buf.data(), want, (off_t)offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw CPackError("cannot read " + path_ + ": " + ErrnoText());
        if (got == 0) throw CPackError(path_ + " became shorter while it was being read");
        out.Write(buf.data(), (size_t)got);
        offset += (uint64_t)got;
        n -= (uint64_t)got;
    }
}

CMadeDirectories::~CMadeDirectories() {
    // made_ lists parents before children, so the walk runs backwards. rmdir refuses a directory
    // that is not empty, so one that has received files stays.
    for (size_t i = made_.size(); i-- > 0;) rmdir(made_[i].c_str());
}

void CMadeDirectories::MakeFor(const std::string& file, const char* what) {
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw CPackError("the " + std::string(what) + " " + file + " is a directory");
    size_t slash = file.rfind('/');
    // A bare name goes into the current directory and "/name" into the root, so there is nothing
    // to make.
    if (slash == std::string::npos || slash == 0) return;
    std::string dir = file.substr(0, slash);
    std::vector<std::string> missing;
    // The missing ones from the deepest up; "a//b" and "a/./b" name what mkdir -p would make. A file
    // standing where a directory belongs is found now, before the run writes anything.
    bool found = false;
    while (!dir.empty()) {
        if (stat(dir.c_str(), &st) == 0) {
            found = true;
            break;
        }
        // ENOTDIR means that something higher up is a file. Climbing on reaches that file, and the
        // check after the loop names it.
        if (errno != ENOENT && errno != ENOTDIR)
            throw CPackError("cannot create the " + std::string(what) + " " + file + ": " + dir + ": " + ErrnoText());
        // For a/b/c/file with only a present, missing becomes a/b/c, a/b and the climb stops at a.
        missing.push_back(dir);
        size_t up = dir.rfind('/');
        if (up == std::string::npos || up == 0) break;
        dir = dir.substr(0, up);
    }
    if (found && !S_ISDIR(st.st_mode))
        throw CPackError("cannot create the " + std::string(what) + " " + file + ": " + dir + " is not a directory");
    // Backwards through missing puts parents first, as mkdir needs.
    for (size_t i = missing.size(); i-- > 0;) {
        const std::string& d = missing[i];
        if (mkdir(d.c_str(), 0777) == 0) {
            // Only directories that mkdir itself made are recorded for removal. EEXIST is accepted
            // when a directory is there: "a//b" also yields "a/", which exists once "a" is made.
            made_.push_back(d);
        } else if (errno != EEXIST || stat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            throw CPackError("cannot create the directory " + d + " for the " + what + " " + file + ": " + ErrnoText());
        }
    }
}

COutputFile::COutputFile(const std::string& path) : path_(path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw CPackError("the output " + path + " is a directory");
    std::vector<char> templ(path.begin(), path.end());
    const char suffix[] = ".lvr-pack-XXXXXX";
    // sizeof counts the terminating null, which mkstemp needs. Extending the destination's own
    // path keeps the file in the same directory, so the later rename stays within one file system.
    templ.insert(templ.end(), suffix, suffix + sizeof suffix);
    fd_ = mkstemp(templ.data());
    if (fd_ < 0) throw CPackError("cannot create the output " + path + ": " + ErrnoText());
    tempPath_ = templ.data();
}

COutputFile::~COutputFile() {
    // An open descriptor doubles as the sign that the file was not committed.
    if (fd_ >= 0) {
        close(fd_);
        unlink(tempPath_.c_str());
    }
}

void COutputFile::Write(const char* data, size_t n) {
    while (n > 0) {
        ssize_t put = write(fd_, data, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw CPackError("cannot write " + path_ + ": " + ErrnoText());
        data += put;
        n -= (size_t)put;
    }
}

void COutputFile::Commit(unsigned mode) {
    // mkstemp creates the file private to its owner, and fchmod sets the wanted mode regardless of
    // the umask. If it fails, fd_ is still open and the destructor removes the file.
    if (fchmod(fd_, (mode_t)mode) != 0) throw CPackError("cannot set the mode of " + path_ + ": " + ErrnoText());
    int fd = fd_;
    // Clearing fd_ first keeps the destructor from closing the descriptor twice; from here on the
    // failure paths unlink the temporary file themselves.
    fd_ = -1;
    // close can report a write error that write did not, so it is checked before an existing
    // output is replaced.
    if (close(fd) != 0) {
        std::string err = ErrnoText();
        unlink(tempPath_.c_str());
        throw CPackError("cannot write " + path_ + ": " + err);
    }
    if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
        std::string err = ErrnoText();
        unlink(tempPath_.c_str());
        throw CPackError("cannot create the output " + path_ + ": " + err);
    }
}

uint64_t TreeSize(const std::string& path) {
    uint64_t total = 0;
    std::error_code ec;
    // The error_code forms do not throw: a missing path gives 0, and an error on the way ends the
    // walk with the total so far.
    for (std::filesystem::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        // is_regular_file follows links, so links need the separate test to stay out of the total.
        if (it->is_regular_file(statError) && !it->is_symlink(statError)) {
            uintmax_t size = it->file_size(statError);
            if (!statError) total += size;
        }
    }
    return total;
}

std::string SizeText(uint64_t bytes) {
    char text[64];
    // 1572864 bytes become "1.5 MiB (1572864 bytes)".
    snprintf(text, sizeof text, "%.1f MiB (%llu bytes)", (double)bytes / (1024.0 * 1024.0), (unsigned long long)bytes);
    return text;
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace lvrpack
