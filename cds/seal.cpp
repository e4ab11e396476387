#include "cds/seal.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace {

// A static archive starts with this word (little-endian on the machines lvr runs on).
const unsigned char kArchiveMagic[4] = {0xa2, 0xab, 0x0b, 0xf0};
const int kMinArchiveSize = 4096;
// Longer than any seal, so that a seal with more after it does not match.
const int kSealLimit = 256;
const char kSealPrefix[] = "lvr-seal 2 ";

// A decimal number without sign or leading zero (but "0"), as %lld writes one that is not negative.
bool TakeNumber(const char*& p, const char* end, char after, int64_t& value) {
    const char* start = p;
    uint64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (v > (uint64_t)INT64_MAX / 10 || (v == (uint64_t)INT64_MAX / 10 && (uint64_t)(*p - '0') > INT64_MAX % 10))
            return false;
        v = v * 10 + (uint64_t)(*p - '0');
        ++p;
    }
    if (p == start || (*start == '0' && p - start > 1) || p >= end || *p != after) return false;
    ++p;
    value = (int64_t)v;
    return true;
}

}  // namespace

uint64_t ProvisionalIdentity(uint64_t identity) {
    // Any fixed change does; the seal's text and its checks stay as they are.
    return identity ^ 0x636c617373706174ULL;
}

bool LooksLikeArchive(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_size < kMinArchiveSize) return false;
    unsigned char head[4];
    ssize_t n;
    while ((n = pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    return n == 4 && memcmp(head, kArchiveMagic, 4) == 0;
}

CSeal SealOf(uint64_t identity, const struct stat& st) {
    CSeal seal;
    seal.identity = identity;
    seal.size = (int64_t)st.st_size;
    seal.seconds = (int64_t)st.st_mtim.tv_sec;
    seal.nanoseconds = (int64_t)st.st_mtim.tv_nsec;
    return seal;
}

MyCString SealText(const CSeal& seal) {
    MyCString text;
    text.Format("%s%016llx %lld %lld %lld\n", kSealPrefix, (unsigned long long)seal.identity, (long long)seal.size,
                (long long)seal.seconds, (long long)seal.nanoseconds);
    return text;
}

bool ParseSeal(const char* text, int length, CSeal& seal) {
    const int prefix = (int)sizeof kSealPrefix - 1;
    if (!text || length < prefix + 17 || memcmp(text, kSealPrefix, (size_t)prefix) != 0) return false;
    const char* p = text + prefix;
    const char* end = text + length;
    uint64_t identity = 0;
    for (int i = 0; i < 16; ++i, ++p) {
        char c = *p;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        identity = identity << 4 | (uint64_t)digit;
    }
    if (*p++ != ' ') return false;
    CSeal parsed;
    parsed.identity = identity;
    if (!TakeNumber(p, end, ' ', parsed.size) || !TakeNumber(p, end, ' ', parsed.seconds) ||
        !TakeNumber(p, end, '\n', parsed.nanoseconds) || p != end)
        return false;
    seal = parsed;
    return true;
}

bool SealMatches(const MyCString& kept, uint64_t identity, const struct stat& st) {
    CSeal seal, want = SealOf(identity, st);
    return ParseSeal(kept.data, kept.length, seal) && seal.identity == want.identity && seal.size == want.size &&
           seal.seconds == want.seconds && seal.nanoseconds == want.nanoseconds;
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
