/*
 * Reads a JAR or ZIP from its tail: the end record is found first, it leads to the central
 * directory, and the directory yields the entry table. The constructor does this and throws when
 * the pieces disagree, so later methods rely on those checks. Reading an entry goes from its table
 * row to its local header and then to its data, returned as stored or inflated. The same table
 * also serves to produce a directory and end record for the archive at another position, with
 * base_ accounting for bytes in front of it.
 */
#include "tools/executable/zip.h"

#include <string.h>
#include <strings.h>
#include <zlib.h>

#include "tools/executable/manifest.h"

namespace lvrpack {

const char kEndSignature[4] = {'P', 'K', 5, 6};

namespace {

const char kDirectorySignature[4] = {'P', 'K', 1, 2};
const char kLocalSignature[4] = {'P', 'K', 3, 4};
const char kZip64LocatorSignature[4] = {'P', 'K', 6, 7};
const size_t kDirectoryHeaderSize = 46;
const size_t kLocalHeaderSize = 30;
const size_t kMaxArchiveComment = 0xFFFF;
// A manifest is a few kilobytes, a signed one's per-entry digests a few megabytes; anything larger
// is not a manifest worth inflating.
const size_t kMaxManifest = 64u << 20;
const char kManifestName[] = "META-INF/MANIFEST.MF";

CPackError Damaged(const CInputFile& file, const std::string& what) {
    return CPackError(file.Path() + " is a damaged ZIP archive (" + what + "); rebuild the JAR");
}

CPackError NeedsZip64(const CInputFile& file) {
    return CPackError(file.Path() +
                      " is a ZIP64 archive, which lvr-pack cannot put behind a launcher; rebuild it without "
                      "ZIP64 (at most 65534 entries, every entry and the archive below 4 GiB)");
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Inflates in 64 KiB steps and holds the real output against limit, so a small entry that expands
// enormously stops at most one buffer past it. Each throw after initialisation is preceded by
// inflateEnd, because nothing else frees the zlib state.
std::string Inflate(const CInputFile& file, const std::string& name, const std::string& compressed, size_t limit) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // Negative window bits select raw deflate: ZIP data has no zlib header or checksum around it,
    // and a positive value would reject it.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw CPackError("zlib cannot be initialised");
    zs.next_in = (Bytef*)compressed.data();
    zs.avail_in = (uInt)compressed.size();
    std::string out;
    char buf[65536];
    int rc;
    do {
        zs.next_out = (Bytef*)buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            std::string why = zs.msg ? zs.msg : "truncated data";
            inflateEnd(&zs);
            throw Damaged(file, name + " cannot be inflated: " + why);
        }
        out.append(buf, sizeof buf - zs.avail_out);
        if (out.size() > limit) {
            inflateEnd(&zs);
            throw CPackError(name + " in " + file.Path() + " is larger than " + std::to_string(limit >> 20) + " MiB");
        }
        // Input used up with room left in the buffer means the stream stopped short. If the buffer
        // is exactly full, output may still be pending, so the loop goes round again; when nothing
        // is, zlib reports Z_BUF_ERROR and the check above throws.
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw Damaged(file, name + " ends before its compressed data does");
        }
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

}  // namespace

// An absent Main-Class and a blank one both give an empty string. The headers stay in a named
// local because FindHeader returns a pointer into them.
std::string MainClassFromManifest(const std::string& manifest) {
    std::vector<CManifestHeader> headers = MainSection(manifest);
    const std::string* value = FindHeader(headers, "Main-Class");
    return value ? Trim(*value) : std::string();
}

CZipArchive::CZipArchive(const CInputFile& file) : file_(file) {
    uint64_t n = file.Size();
    size_t tailSize = (size_t)(n < kEndRecordSize + kMaxArchiveComment ? n : kEndRecordSize + kMaxArchiveComment);
    std::string tail = file.Read(n - tailSize, tailSize);
    // The record whose comment length accounts for exactly the bytes after it; the signature alone
    // may also turn up inside a comment.
    size_t found = std::string::npos;
    // Starts one above the last position where a record still fits, so that i-- tests that
    // position first and the unsigned index stops after 0 without wrapping. A tail shorter than a
    // record skips the loop and ends in the error below.
    for (size_t i = tailSize >= kEndRecordSize ? tailSize - kEndRecordSize + 1 : 0; i-- > 0;) {
        if (memcmp(&tail[i], kEndSignature, 4) == 0 && Get16(&tail[i + 20]) == tailSize - i - kEndRecordSize) {
            found = i;
            break;
        }
    }
    if (found == std::string::npos)
        throw CPackError(file.Path() +
                         " has no end-of-central-directory record at its end: it is not a JAR or ZIP archive, "
                         "or it is truncated or has bytes appended");
    endOffset_ = n - tailSize + found;
    endRecord_ = tail.substr(found, kEndRecordSize);
    comment_ = tail.substr(found + kEndRecordSize);

    const char* r = endRecord_.data();
    uint16_t disk = Get16(r + 4), directoryDisk = Get16(r + 6), diskEntries = Get16(r + 8), entries = Get16(r + 10);
    uint32_t directorySize = Get32(r + 12), directoryOffset = Get32(r + 16);
    // The ZIP64 locator is 20 bytes long and sits directly before the end record. It is looked for
    // separately because the ordinary fields need not hold the 0xFFFF or 0xFFFFFFFF markers tested
    // next.
    if (endOffset_ >= 20 && file.Read(endOffset_ - 20, 4) == std::string(kZip64LocatorSignature, 4))
        throw NeedsZip64(file);
    if (entries == 0xFFFF || diskEntries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        throw NeedsZip64(file);
    if (disk != 0 || directoryDisk != 0 || diskEntries != entries)
        throw CPackError(file.Path() + " is one part of an archive split across several files; join it first");
    // Must come before the subtraction, which is unsigned and would wrap; the offset check below
    // protects base_ in the same way.
    if (directorySize > endOffset_) throw Damaged(file, "its central directory would begin before the file");
    directoryStart_ = endOffset_ - directorySize;
    if (directoryOffset > directoryStart_)
        throw Damaged(file, "its central directory offset points past the directory");
    // The directory is placed by where it ends, not by its recorded offset, and the difference is
    // the number of bytes in front of the archive. A directory found at 1500 but recorded at 1000
    // gives base_ 500, so an entry recorded at 40 is read at 540.
    base_ = directoryStart_ - directoryOffset;
    directory_ = file.Read(directoryStart_, directorySize);

    size_t at = 0;
    for (unsigned k = 0; k < entries; ++k) {
        if (at + kDirectoryHeaderSize > directory_.size() || memcmp(&directory_[at], kDirectorySignature, 4) != 0)
            throw Damaged(file, "central directory entry " + std::to_string(k + 1) + " of " + std::to_string(entries) +
                                    " is missing");
        const char* h = &directory_[at];
        // The fixed header is followed by name, extra field and comment, each with its own length:
        // 20, 4 and 0 make 46 + 24 = 70 bytes to the next header.
        size_t total = kDirectoryHeaderSize + Get16(h + 28) + Get16(h + 30) + Get16(h + 32);
        if (at + total > directory_.size())
            throw Damaged(file, "central directory entry " + std::to_string(k + 1) + " is cut off");
        CEntry e;
        e.name.assign(h + kDirectoryHeaderSize, Get16(h + 28));
        // Kept so that RebasedDirectory can patch this header's offset field in its copy of the
        // directory.
        e.at = at;
        e.flags = Get16(h + 8);
        e.method = Get16(h + 10);
        e.compressedSize = Get32(h + 20);
        e.size = Get32(h + 24);
        e.localOffset = Get32(h + 42);
        if (e.compressedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF ||
            Get16(h + 34) == 0xFFFF)
            throw NeedsZip64(file);
        if (e.localOffset + base_ >= directoryStart_)
            throw Damaged(file, "the data of " + e.name + " would lie inside the central directory");
        entries_.push_back(e);
        at += total;
    }
    // The 16-bit count and the directory size must agree exactly. Otherwise a count that wrapped,
    // 65538 entries written as 2, would silently drop the rest.
    if (at != directory_.size())
        throw Damaged(file, "its central directory holds more than the " + std::to_string(entries) +
                                " entries its end record counts");
}

std::vector<std::string> CZipArchive::EntryNames() const {
    std::vector<std::string> names;
    for (const CEntry& e : entries_) names.push_back(e.name);
    return names;
}

// Returns the directory and end record for a file in which the archive's bytes have moved up by
// shift; the members stay unchanged. Offsets become absolute, with base_ folded in: 40 recorded,
// base_ 500 and shift 10000 give 10540. The comment itself is not appended, so exactly
// commentLength bytes have to follow the result.
std::string CZipArchive::RebasedDirectory(uint64_t shift, uint16_t commentLength) const {
    std::string out = directory_ + endRecord_;
    for (const CEntry& e : entries_) {
        uint64_t moved = e.localOffset + base_ + shift;
        if (moved > 0xFFFFFFFFu) throw NeedsZip64(file_);
        Set32(&out[e.at + 42], (uint32_t)moved);
    }
    uint64_t directory = directoryStart_ + shift;
    if (directory > 0xFFFFFFFFu) throw NeedsZip64(file_);
    Set32(&out[directory_.size() + 16], (uint32_t)directory);
    Set16(&out[directory_.size() + 20], commentLength);
    return out;
}

const CZipArchive::CEntry* CZipArchive::FindEntry(const char* name) const {
    // The Java runtime looks the manifest up by its exact name first, then without regard to case.
    for (const CEntry& e : entries_)
        if (e.name == name) return &e;
    for (const CEntry& e : entries_)
        if (strcasecmp(e.name.c_str(), name) == 0) return &e;
    return nullptr;
}

// Takes sizes and method from the directory, since a local header may leave its sizes zero when
// they follow the data. Throws for encrypted, oversized or misplaced entries and for methods other
// than 0 (stored) and 8 (deflate).
std::string CZipArchive::ReadEntry(const CEntry& entry, size_t limit) const {
    if (entry.flags & 1) throw CPackError(entry.name + " in " + file_.Path() + " is encrypted");
    uint64_t local = entry.localOffset + base_;
    if (local + kLocalHeaderSize > directoryStart_)
        throw Damaged(file_, "the local header of " + entry.name + " is cut off");
    std::string header = file_.Read(local, kLocalHeaderSize);
    if (memcmp(header.data(), kLocalSignature, 4) != 0)
        throw Damaged(file_, "the local header of " + entry.name + " is not where the directory says");
    // The local header's own name and extra lengths count here, because its extra field may differ
    // from the directory's. A header at 540 with lengths 20 and 4 puts the data at 540 + 30 + 24 =
    // 594.
    uint64_t data = local + kLocalHeaderSize + Get16(&header[26]) + Get16(&header[28]);
    if (data + entry.compressedSize > directoryStart_)
        throw Damaged(file_, "the data of " + entry.name + " runs into the central directory");
    // Checked before the read so that an oversized entry is never loaded; for stored data this is
    // the only size limit.
    if (entry.compressedSize > limit)
        throw CPackError(entry.name + " in " + file_.Path() + " is larger than " + std::to_string(limit >> 20) +
                         " MiB");
    std::string raw = file_.Read(data, entry.compressedSize);
    if (entry.method == 0) return raw;
    if (entry.method == 8) return Inflate(file_, entry.name, raw, limit);
    throw CPackError(entry.name + " in " + file_.Path() + " is compressed with method " + std::to_string(entry.method) +
                     ", which lvr-pack cannot read");
}

// Compares names exactly, case included, unlike the manifest lookup. It looks only at the
// directory, so true does not promise that ReadEntry can read the entry.
bool CZipArchive::HasEntry(const std::string& name) const {
    for (const CEntry& e : entries_)
        if (e.name == name) return true;
    return false;
}

// False means no entry has this exact name, and bytes is then untouched. An entry that exists but
// cannot be read throws instead. Of duplicate names the first in the directory is taken.
bool CZipArchive::ReadNamedEntry(const std::string& name, size_t limit, std::string& bytes) const {
    for (const CEntry& e : entries_) {
        if (e.name != name) continue;
        bytes = ReadEntry(e, limit);
        return true;
    }
    return false;
}

// An archive without a manifest gives an empty string, which MainSection turns into no headers, so
// the plan made from it is empty as well.
std::string CZipArchive::ManifestText() const {
    const CEntry* manifest = FindEntry(kManifestName);
    if (!manifest) return std::string();
    return ReadEntry(*manifest, kMaxManifest);
}

}  // namespace lvrpack
