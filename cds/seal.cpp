#include "cds/seal.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace {

// A static archive starts with this word (little-endian on x86).
const unsigned char kArchiveMagic[4] = {0xa2, 0xab, 0x0b, 0xf0};
const int kMinArchiveSize = 4096;
// Longer than any seal, so that a seal with more after it does not match.
const int kSealLimit = 256;

}  // namespace

bool LooksLikeArchive(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size < kMinArchiveSize) return false;
    unsigned char head[4];
    ssize_t n;
    while ((n = pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    return n == 4 && memcmp(head, kArchiveMagic, 4) == 0;
}

MyCString SealOf(const struct stat& st) {
    MyCString seal;
    seal.Format("lvr-seal %lld %lld %ld %llu\n", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                (long)st.st_mtim.tv_nsec, (unsigned long long)st.st_ino);
    return seal;
}

bool SealMatches(const MyCString& kept, const struct stat& st) {
    MyCString seal = SealOf(st);
    return kept.length == seal.length && memcmp(kept.data, seal.data, (size_t)seal.length) == 0;
}

MyCString ReadSeal(int fd) {
    MyCString text;
    char buffer[kSealLimit];
    while (text.length < kSealLimit) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.Append(buffer, (int)n);
    }
    return text;
}
