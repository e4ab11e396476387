// DEFLATE decoding (RFC 1951) for the few entries the launcher itself reads from archives (a splash
// image, JAR manifests). Small and slow on purpose: codes are decoded bit by bit against the counts of a
// canonical code, which needs no tables beyond those counts; an image of a few hundred kilobytes
// takes a millisecond or two.
#include "base/inflate.h"

#include <string.h>

namespace {

enum { MAX_CODE_BITS = 15, LITERAL_SYMBOLS = 288, DISTANCE_SYMBOLS = 30, LENGTH_CODES = 19 };

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code-length code.
const uint8_t kLengthOrder[LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Bits come least significant first; a byte is fetched only when a read needs it, so after every read
// fewer than eight bits wait, all of them from the byte last fetched.
struct CBitReader {
    const unsigned char* in;
    int32_t length;
    int32_t at;
    uint32_t waiting;
    int count;
    bool overrun;

    uint32_t Take(int n) {
        while (count < n) {
            if (at >= length) {
                overrun = true;
                return 0;
            }
            waiting |= (uint32_t)in[at++] << count;
            count += 8;
        }
        uint32_t value = waiting & ((1u << n) - 1);
        waiting >>= n;
        count -= n;
        return value;
    }
    void SkipToByte() {
        waiting = 0;
        count = 0;
    }
};

// A canonical code: how many codes each length has, and the symbols in code order.
struct CCode {
    uint16_t count[MAX_CODE_BITS + 1];
    uint16_t symbols[LITERAL_SYMBOLS];
};

// False for lengths that promise more codes than the bits can hold, or that leave bit patterns unused,
// as zlib (and with it `java -jar`) decides: a code of no symbols is taken (it fails when used), and
// so is a literal or distance code of one symbol of one bit.
bool BuildCode(CCode& code, const uint8_t* lengths, int n, bool lengthCode) {
    memset(code.count, 0, sizeof code.count);
    for (int i = 0; i < n; ++i) ++code.count[lengths[i]];
    code.count[0] = 0;
    int unused = 1, longest = 0;
    for (int bits = 1; bits <= MAX_CODE_BITS; ++bits) {
        unused = unused * 2 - code.count[bits];
        if (unused < 0) return false;
        if (code.count[bits]) longest = bits;
    }
    if (unused > 0 && longest > 0 && (lengthCode || longest > 1)) return false;
    uint16_t next[MAX_CODE_BITS + 1];
    next[1] = 0;
    for (int bits = 1; bits < MAX_CODE_BITS; ++bits) next[bits + 1] = (uint16_t)(next[bits] + code.count[bits]);
    for (int i = 0; i < n; ++i)
        if (lengths[i]) code.symbols[next[lengths[i]]++] = (uint16_t)i;
    return true;
}

// The next symbol, or -1 for a pattern the code does not use or input that ends inside it. Codes
// are sent most significant bit first; the codes of one length are consecutive numbers, starting
// where the shorter ones, doubled, leave off.
int DecodeSymbol(CBitReader& bits, const CCode& code) {
    int value = 0, first = 0, index = 0;
    for (int length = 1; length <= MAX_CODE_BITS; ++length) {
        value |= (int)bits.Take(1);
        if (bits.overrun) return -1;
        int n = code.count[length];
        if (value - first < n) return code.symbols[index + value - first];
        index += n;
        first = (first + n) * 2;
        value *= 2;
    }
    return -1;
}

struct COutput {
    unsigned char* data;
    int32_t length;
    int32_t at;
};

bool CopyStored(CBitReader& bits, COutput& out) {
    bits.SkipToByte();
    uint32_t length = bits.Take(16);
    uint32_t check = bits.Take(16);
    if (bits.overrun || (length ^ 0xFFFFu) != check) return false;
    if ((int64_t)bits.at + length > bits.length || (int64_t)out.at + length > out.length) return false;
    if (length) memcpy(out.data + out.at, bits.in + bits.at, length);
    bits.at += (int32_t)length;
    out.at += (int32_t)length;
    return true;
}

bool DecodeBlock(CBitReader& bits, COutput& out, const CCode& literals, const CCode& distances) {
    for (;;) {
        int symbol = DecodeSymbol(bits, literals);
        if (symbol < 0) return false;
        if (symbol < 256) {
            if (out.at >= out.length) return false;
            out.data[out.at++] = (unsigned char)symbol;
            continue;
        }
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29) return false;
        int32_t length = kLengthBase[symbol] + (int32_t)bits.Take(kLengthExtra[symbol]);
        int d = DecodeSymbol(bits, distances);
        if (d < 0 || d >= DISTANCE_SYMBOLS) return false;
        int32_t distance = kDistanceBase[d] + (int32_t)bits.Take(kDistanceExtra[d]);
        if (bits.overrun || distance > out.at || length > out.length - out.at) return false;
        // Byte by byte: the source may overlap what is being written (a run).
        for (int32_t i = 0; i < length; ++i, ++out.at) out.data[out.at] = out.data[out.at - distance];
    }
}

bool DecodeFixed(CBitReader& bits, COutput& out) {
    uint8_t lengths[LITERAL_SYMBOLS];
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < LITERAL_SYMBOLS; ++i) lengths[i] = 8;
    CCode literals, distances;
    BuildCode(literals, lengths, LITERAL_SYMBOLS, false);
    // 32 codes, of which 30 and 31 are never valid: the code is complete, the two fail when used.
    memset(lengths, 5, 32);
    BuildCode(distances, lengths, 32, false);
    return DecodeBlock(bits, out, literals, distances);
}

bool DecodeDynamic(CBitReader& bits, COutput& out) {
    int literalCount = (int)bits.Take(5) + 257;
    int distanceCount = (int)bits.Take(5) + 1;
    int lengthCount = (int)bits.Take(4) + 4;
    if (bits.overrun || literalCount > 286 || distanceCount > DISTANCE_SYMBOLS) return false;

    uint8_t lengths[LITERAL_SYMBOLS + DISTANCE_SYMBOLS];
    memset(lengths, 0, LENGTH_CODES);
    for (int i = 0; i < lengthCount; ++i) lengths[kLengthOrder[i]] = (uint8_t)bits.Take(3);
    CCode lengthCode;
    if (bits.overrun || !BuildCode(lengthCode, lengths, LENGTH_CODES, true)) return false;

    int total = literalCount + distanceCount;
    for (int i = 0; i < total;) {
        int symbol = DecodeSymbol(bits, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            continue;
        }
        uint8_t repeated = 0;
        int times;
        if (symbol == 16) {
            if (i == 0) return false;
            repeated = lengths[i - 1];
            times = 3 + (int)bits.Take(2);
        } else if (symbol == 17) {
            times = 3 + (int)bits.Take(3);
        } else {
            times = 11 + (int)bits.Take(7);
        }
        if (bits.overrun || i + times > total) return false;
        while (times-- > 0) lengths[i++] = repeated;
    }
    // A block that cannot end is no block.
    if (lengths[256] == 0) return false;
    CCode literals, distances;
    if (!BuildCode(literals, lengths, literalCount, false) ||
        !BuildCode(distances, lengths + literalCount, distanceCount, false))
        return false;
    return DecodeBlock(bits, out, literals, distances);
}

}  // namespace

bool InflateRaw(const unsigned char* in, int32_t inLength, unsigned char* out, int32_t outLength, int32_t* produced) {
    CBitReader bits = {in, in ? inLength : 0, 0, 0, 0, false};
    if (bits.length < 0) bits.length = 0;
    COutput output = {out, out && outLength > 0 ? outLength : 0, 0};
    bool ok = false;
    for (;;) {
        uint32_t last = bits.Take(1);
        uint32_t type = bits.Take(2);
        if (bits.overrun) break;
        bool decoded = type == 0   ? CopyStored(bits, output)
                       : type == 1 ? DecodeFixed(bits, output)
                       : type == 2 ? DecodeDynamic(bits, output)
                                   : false;
        if (!decoded) break;
        if (last) {
            ok = true;
            break;
        }
    }
    if (produced) *produced = output.at;
    return ok;
}
