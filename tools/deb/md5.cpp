/*
 * Computes MD5 digests of data given in pieces of any size. Update gathers bytes in a 64-byte
 * buffer and hands each full one to Block, which mixes it into the four state words; HexDigest
 * pads through the same path and prints the state. FileMd5 feeds a whole file through it.
 */
#include "tools/deb/md5.h"

#include <math.h>
#include <string.h>

#include "tools/common/io.h"

namespace lvrpack {

namespace {

// One row for each round of 16 steps; within a round the four shifts repeat.
const unsigned kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The sine table of the RFC: the integer part of 2^32 * |sin(i + 1)|, which doubles give exactly.
struct CSines {
    uint32_t k[64];
    CSines() {
        for (int i = 0; i < 64; ++i) k[i] = (uint32_t)floor(fabs(sin((double)(i + 1))) * 4294967296.0);
    }
};

// n must be from 1 to 31, as a shift by 32 is undefined; the shifts above are 4 to 23.
uint32_t Rotated(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

CMd5::CMd5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void CMd5::Block(const unsigned char* block) {
    static const CSines sines;
    uint32_t m[16];
    // Put together byte by byte, lowest first, so the result does not depend on the host's byte
    // order.
    for (int i = 0; i < 16; ++i)
        m[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        uint32_t f;
        int g;
        if (round == 0) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (round == 1) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (round == 2) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sums wrap modulo 2^32, as MD5 requires; the types must stay unsigned and 32 bits
        // wide.
        uint32_t next = b + Rotated(a + f + sines.k[i] + m[g], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void CMd5::Update(const void* data, size_t n) {
    const unsigned char* p = (const unsigned char*)data;
    length_ += n;
    while (n > 0) {
        // Takes what fills the buffer or what is left, whichever is less; on return buffered_ is
        // below 64.
        size_t take = sizeof buffer_ - buffered_ < n ? sizeof buffer_ - buffered_ : n;
        memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ == sizeof buffer_) {
            Block(buffer_);
            buffered_ = 0;
        }
    }
}

std::string CMd5::HexDigest() {
    // Taken before the padding, which Update adds to length_ too.
    uint64_t bits = length_ * 8;
    unsigned char padding[72] = {0x80};
    // Pads to 8 bytes short of a block: 3 buffered bytes get 53, 60 get 60 and run into a second
    // block. The most is 64, for 56 buffered bytes.
    size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
    Update(padding, pad);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = (unsigned char)(bits >> (8 * i));
    Update(length, sizeof length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : state_)
        for (int i = 0; i < 4; ++i) {
            unsigned char byte = (unsigned char)(word >> (8 * i));
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
    return hex;
}

std::string FileMd5(const std::string& path) {
    CInputFile file(path, "file");
    CMd5 md5;
    const uint64_t kChunk = 1 << 20;
    // Read a mebibyte at a time, so large files need little memory; an empty file gives the digest
    // of no bytes.
    for (uint64_t at = 0; at < file.Size(); at += kChunk) {
        std::string bytes = file.Read(at, (size_t)(file.Size() - at < kChunk ? file.Size() - at : kChunk));
        md5.Update(bytes.data(), bytes.size());
    }
    return md5.HexDigest();
}

}  // namespace lvrpack
