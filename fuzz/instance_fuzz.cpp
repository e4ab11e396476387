// The message a later run hands to the running instance, as it comes off the socket: the header's
// checks and the body's decoding equal a model of the format (little-endian counts and lengths, strict
// UTF-8 without zero bytes, nothing left over), and a message taken encodes back to exactly its bytes.
// The input is one whole message, header first.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "instance/message.h"

namespace {

uint32_t Le32(const std::string& s, size_t at) {
    return (uint32_t)(uint8_t)s[at] | ((uint32_t)(uint8_t)s[at + 1] << 8) | ((uint32_t)(uint8_t)s[at + 2] << 16) |
           ((uint32_t)(uint8_t)s[at + 3] << 24);
}

// Code point by code point: each must be whole, in its shortest form, no surrogate, at most U+10FFFF.
bool ModelUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint8_t b = (uint8_t)s[i];
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (size_t k = 1; k < n; ++k) {
            uint8_t x = (uint8_t)s[i + k];
            if ((x >> 6) != 2) return false;
            c = (c << 6) | (x & 0x3Fu);
        }
        const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

// What the instance should make of the message: false when it refuses it.
bool Model(const std::string& m, std::vector<std::string>& strings) {
    if (m.size() < INSTANCE_HEADER_SIZE || m.compare(0, 4, "LVRI") != 0 || Le32(m, 4) != INSTANCE_FORMAT) return false;
    uint32_t count = Le32(m, 8), length = Le32(m, 12);
    if (length > INSTANCE_BODY_LIMIT || count == 0 || (uint64_t)count * 4 > length) return false;
    if (m.size() != INSTANCE_HEADER_SIZE + (size_t)length) return false;
    size_t at = INSTANCE_HEADER_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        if (m.size() - at < 4) return false;
        uint32_t n = Le32(m, at);
        at += 4;
        if (n > m.size() - at) return false;
        std::string s = m.substr(at, n);
        if (s.find('\0') != std::string::npos || !ModelUtf8(s)) return false;
        strings.push_back(s);
        at += n;
    }
    return at == m.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string message(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> want;
    bool modelTakes = Model(message, want);

    bool takes = false;
    MyCStringArray strings;
    if (size >= INSTANCE_HEADER_SIZE) {
        // Exactly sized copies, as the instance reads them: the header, then as many bytes as it gives.
        std::vector<unsigned char> header(data, data + INSTANCE_HEADER_SIZE);
        uint32_t count = 0, length = 0;
        MyCString why;
        if (ReadInstanceHeader(header.data(), &count, &length, why)) {
            FUZZ_CHECK(length <= INSTANCE_BODY_LIMIT && count >= 1 && count <= length / 4);
            if (size - INSTANCE_HEADER_SIZE == length) {
                std::vector<unsigned char> body(data + INSTANCE_HEADER_SIZE, data + size);
                takes = DecodeInstanceBody(body.data(), length, count, strings, why);
                FUZZ_CHECK(takes || !why.IsEmpty());
            }
        } else {
            FUZZ_CHECK(!why.IsEmpty());
        }
    }
    FUZZ_CHECK(takes == modelTakes);
    if (!takes) return 0;
    FUZZ_CHECK(strings.Count() == (int)want.size());
    for (int i = 0; i < strings.Count(); ++i) FUZZ_CHECK(std::string(strings.Item(i)) == want[(size_t)i]);

    CBufferT<char> again;
    FUZZ_CHECK(EncodeInstanceMessage(strings, again));
    FUZZ_CHECK(Str(again) == message);
    return 0;
}
