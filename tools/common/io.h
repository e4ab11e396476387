// Pieces every part of lvr-pack shares: its one error type, little-endian fields, and files read by
// offset, so that an archive of any size is streamed and never held in memory.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace lvrpack {

class COutputFile;

/// A failure reported as one "lvr-pack: " line; the text says what is wrong and what to do about it.
class CPackError : public std::runtime_error {
public:
    explicit CPackError(const std::string& message) : std::runtime_error(message) {}
};

/// Little-endian fields of a byte string; the caller has checked that they lie inside it.
uint16_t Get16(const char* p);
uint32_t Get32(const char* p);
void Set16(char* p, uint16_t value);
void Set32(char* p, uint32_t value);

/// A regular file opened for reading. Opening never blocks (FIFOs and devices are refused).
class CInputFile {
public:
    /// Opens path; what names the file in messages ("launcher", "JAR", ...).
    CInputFile(const std::string& path, const char* what);
    ~CInputFile();
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;

    /// The path as given.
    const std::string& Path() const { return path_; }
    /// Size when opened.
    uint64_t Size() const { return size_; }
    /// Exactly n bytes at offset; throws when the file is shorter or cannot be read.
    std::string Read(uint64_t offset, size_t n) const;
    /// The whole file.
    std::string ReadAll() const { return Read(0, (size_t)size_); }
    /// Writes n bytes from offset to out's current position, in bounded chunks.
    void CopyTo(uint64_t offset, uint64_t n, COutputFile& out) const;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

/// A file written under a temporary name next to its destination and renamed over it only by Commit,
/// so a failed run leaves no half-written application behind (and may read the file it replaces).
class COutputFile {
public:
    explicit COutputFile(const std::string& path);
    /// Removes the temporary file unless committed.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    /// Appends n bytes.
    void Write(const char* data, size_t n);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }
    /// Sets the mode, closes and renames the file to its destination.
    void Commit(unsigned mode);

private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
};

/// The missing directories above the files a run writes, made before it writes them (as mkdir -p
/// would, under the umask); those it made are removed again unless Keep is called, so a run that
/// fails leaves no empty directories behind.
class CMadeDirectories {
public:
    CMadeDirectories() = default;
    ~CMadeDirectories();
    CMadeDirectories(const CMadeDirectories&) = delete;
    CMadeDirectories& operator=(const CMadeDirectories&) = delete;

    /// Makes the directory that file is to go into, and its missing parents; what names the file
    /// in messages ("output", "package", ...). Throws when one cannot be made, when a file stands
    /// where one belongs, or when file is a directory.
    void MakeFor(const std::string& file, const char* what);
    void Keep() { made_.clear(); }

private:
    std::vector<std::string> made_;  // in the order made
};

/// Bytes of the regular files below path (links not followed).
uint64_t TreeSize(const std::string& path);
/// "43.2 MiB (45312345 bytes)".
std::string SizeText(uint64_t bytes);

/// "strerror(errno)" for messages.
std::string ErrnoText();

/// Whether path names, after links, a regular file / a directory.
bool IsFile(const std::string& path);
bool IsDirectory(const std::string& path);

}  // namespace lvrpack
