// Finding and reading one entry of the archive at the end of the executable. The launcher finds the
// archive's end record as it does for the configuration (config/embedded.cpp); every offset the
// archive gives is checked against the file before a byte behind it is read.
#include <string.h>

#include "config/settings.h"
#include "desktop/archive.h"

namespace {

enum {
    DIRECTORY_HEADER_SIZE = 46,
    LOCAL_HEADER_SIZE = 30,
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    FLAG_ENCRYPTED = 1,
};

uint32_t Get16(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8);
}

uint32_t Get32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

bool HasSignature(const char* p, char a, char b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

}  // namespace

bool FindArchiveEntry(const char* file, int32_t n, const char* name, CArchiveEntry& entry) {
    int32_t record = FindZipRecord(file, n);
    if (record < 0 || !name) return false;
    uint32_t entries = Get16(file + record + 10);
    int64_t directorySize = Get32(file + record + 12);
    int64_t directoryOffset = Get32(file + record + 16);
    int64_t directoryStart = record - directorySize;
    if (directoryStart < 0) return false;
    // Offsets count from the archive's first byte, wherever the archive lies in the file: lvr-pack
    // moves them by what precedes it, a tool that does not leaves them as they were.
    int64_t base = directoryStart - directoryOffset;
    size_t nameLength = strlen(name);

    int64_t at = directoryStart;
    for (uint32_t k = 0; k < entries; ++k) {
        if (at + DIRECTORY_HEADER_SIZE > record || !HasSignature(file + at, 1, 2)) return false;
        const char* h = file + at;
        int64_t total = DIRECTORY_HEADER_SIZE + (int64_t)Get16(h + 28) + Get16(h + 30) + Get16(h + 32);
        if (at + total > record) return false;
        if (Get16(h + 28) == nameLength && memcmp(h + DIRECTORY_HEADER_SIZE, name, nameLength) == 0) {
            if (Get16(h + 8) & FLAG_ENCRYPTED) return false;
            int64_t local = base + Get32(h + 42);
            int64_t compressed = Get32(h + 20), size = Get32(h + 24);
            if (local < 0 || local + LOCAL_HEADER_SIZE > directoryStart || !HasSignature(file + local, 3, 4))
                return false;
            int64_t data = local + LOCAL_HEADER_SIZE + Get16(file + local + 26) + Get16(file + local + 28);
            if (data + compressed > directoryStart || size > INT32_MAX) return false;
            entry.dataOffset = (int32_t)data;
            entry.compressedSize = (int32_t)compressed;
            entry.size = (int32_t)size;
            entry.method = (int32_t)Get16(h + 10);
            return true;
        }
        at += total;
    }
    return false;
}

bool ReadArchiveEntry(const char* file, const CArchiveEntry& entry, int32_t limit, CBufferT<unsigned char>& data) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(file) + entry.dataOffset;
    data.SetLength(0);
    if (entry.method == METHOD_STORED) {
        if (entry.compressedSize > limit) return false;
        data.Append(bytes, entry.compressedSize);
        return true;
    }
    if (entry.method != METHOD_DEFLATED || entry.size > limit) return false;
    data.SetLength(entry.size);
    int32_t produced = 0;
    bool ok = InflateRaw(bytes, entry.compressedSize, data.data, entry.size, &produced);
    // The size the directory gives is what the image is; a stream that ends short of it is damaged.
    data.SetLength(produced);
    return ok && produced == entry.size;
}
