#include "cds/seal.h"

#include <string.h>
#include <sys/stat.h>

#include "base/os.h"

namespace {

// A static archive starts with this word (little-endian on x86).
const unsigned char kArchiveMagic[4] = {0xa2, 0xab, 0x0b, 0xf0};
const int kMinArchiveSize = 4096;

}  // namespace

bool LooksLikeArchive(const char* path) {
    if (OsRegularFileSize(path) < kMinArchiveSize) return false;
    MyCString head;
    OsReadSmallFile(path, 4, head);
    return head.length == 4 && memcmp(head.data, kArchiveMagic, 4) == 0;
}

MyCString SealOf(const char* path) {
    struct stat st;
    MyCString seal;
    if (stat(path, &st) != 0) return seal;
    seal.Format("lvr-seal %lld %lld %ld %llu\n", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                (long)st.st_mtim.tv_nsec, (unsigned long long)st.st_ino);
    return seal;
}

bool IsSealed(const MyCString& archive, const MyCString& sealPath) {
    MyCString seal = SealOf(archive.data);
    if (seal.IsEmpty()) return false;
    MyCString kept;
    OsReadSmallFile(sealPath.data, 256, kept);
    return kept.length == seal.length && memcmp(kept.data, seal.data, (size_t)seal.length) == 0;
}
