// The application archive as lvr-pack needs it: its end record and central directory (read into
// memory, they are small), the offsets to move when bytes go in front of it, its manifest and the
// names of its entries. The entries' data is read only where a question needs it: the manifest's,
// and the classes' where a package must know which Java they need or a handler must be there.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "config/layout.h"
#include "tools/common/io.h"

namespace lvrpack {

/// Size of the end-of-central-directory record without its comment.
const size_t kEndRecordSize = ZIP_RECORD_SIZE;
/// Its signature "PK" 5 6.
extern const char kEndSignature[4];

class CZipArchive {
public:
    /// Finds the end record and reads the central directory of file (which must outlive the object);
    /// throws when the archive cannot go behind a launcher: no end record, ZIP64, several disks, a
    /// damaged directory.
    explicit CZipArchive(const CInputFile& file);

    /// Bytes up to and including the end record: the archive without its comment.
    uint64_t ArchiveSize() const { return endOffset_ + kEndRecordSize; }
    /// Offset of the central directory in the file; everything before it is copied unchanged.
    uint64_t DirectoryStart() const { return directoryStart_; }
    /// The comment after the end record (the archive's own).
    const std::string& Comment() const { return comment_; }
    /// Number of entries.
    size_t EntryCount() const { return entries_.size(); }
    /// The entries' names, in directory order.
    std::vector<std::string> EntryNames() const;

    /// The central directory and end record as they must read once shift bytes precede the file:
    /// every local-header offset and the directory offset moved, the comment length set.
    std::string RebasedDirectory(uint64_t shift, uint16_t commentLength) const;
    /// The manifest's bytes, or empty when there is no manifest; throws when it is there but cannot
    /// be read.
    std::string ManifestText() const;
    /// Whether an entry is named exactly name, as java -jar looks up its splash image.
    bool HasEntry(const std::string& name) const;
    /// The bytes of the entry named exactly name into bytes; false when there is none. Throws when it
    /// is there but cannot be read, or is larger than limit.
    bool ReadNamedEntry(const std::string& name, size_t limit, std::string& bytes) const;

private:
    struct CEntry {
        std::string name;
        size_t at;  // of its header in directory_
        uint16_t flags;
        uint16_t method;
        uint32_t compressedSize;
        uint32_t size;
        uint32_t localOffset;
    };

    const CEntry* FindEntry(const char* name) const;
    std::string ReadEntry(const CEntry& entry, size_t limit) const;

    const CInputFile& file_;
    uint64_t endOffset_ = 0;
    uint64_t directoryStart_ = 0;
    // Bytes in front of the archive that its own offsets do not count (an archive that already
    // sits behind something, its offsets not adjusted).
    uint64_t base_ = 0;
    std::string endRecord_;
    std::string directory_;
    std::string comment_;
    std::vector<CEntry> entries_;
};

/// Main-Class of the main section of a manifest (value trimmed), or empty.
std::string MainClassFromManifest(const std::string& manifest);

}  // namespace lvrpack
