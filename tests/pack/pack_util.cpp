/*
 * Builds the bytes a packed file must have and runs the tools that read one, so tests can compare
 * lvr-pack's output with a separate construction of it. The layout is launcher image,
 * configuration text, four-byte text length, 16 zero bytes, ZIP archive, comment. ExpectedApp
 * composes it from Patched, Le32 and RebasedZip, and EmbeddedText walks it backwards from the end
 * of the file. MakePng and Manifest produce input data, and CheckZipTools hands a finished file to
 * unzip and jar.
 */
#include "pack_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace packtest {

using lvrtest::Run;
using lvrtest::RunResult;

RunResult RunPack(const std::vector<std::string>& args) {
    std::vector<std::string> argv{LVR_PACK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    Set32(s, 0, v);
    return s;
}

uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The unsigned char cast stops a byte of 0x80 or more from sign-extending over the bits above
    // it. at() throws when the field runs past the end.
    for (int i = 3; i >= 0; --i) v = (v << 8) | (unsigned char)s.at(at + i);
    return v;
}

void Set32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.at(at + i) = (char)(v >> (8 * i));
}

std::string Patched(std::string image, uint32_t archiveSize) {
    size_t slot = lvrtest::FindSlot(image);
    EXPECT_NE(slot, std::string::npos);
    // Without a slot the test has already failed, and the unchanged copy keeps npos from being
    // used as an index.
    if (slot == std::string::npos) return image;
    Set32(image, slot, archiveSize);
    Set32(image, slot + 4, 0);
    return image;
}

std::string RebasedZip(std::string zip, uint32_t shift, uint16_t commentLength) {
    // The end record is 22 bytes long when no comment follows, so it starts at size - 22. Its
    // directory offset is at 16 and its comment length at 20.
    size_t end = zip.size() - 22;
    uint32_t directory = Get32(zip, end + 16);
    // Offset 42 of a directory entry is where its local header starts. The entry is reached
    // through the unshifted offset because zip itself does not move: with directory 50 and shift
    // 1000, the field at 92 grows by 1000 and the end record then says 1050.
    Set32(zip, directory + 42, Get32(zip, directory + 42) + shift);
    Set32(zip, end + 16, directory + shift);
    zip[end + 20] = (char)(commentLength & 0xFF);
    zip[end + 21] = (char)(commentLength >> 8);
    return zip;
}

std::string ExpectedApp(const std::string& image, const std::string& config, const std::string& zip,
                        const std::string& comment) {
    uint32_t prefix = (uint32_t)(image.size() + config.size() + 4 + 16);
    return Patched(image, (uint32_t)zip.size()) + config + Le32((uint32_t)config.size()) + std::string(16, '\0') +
           RebasedZip(zip, prefix, (uint16_t)comment.size()) + comment;
}

std::string EmbeddedText(const std::string& app, size_t imageSize, size_t archiveSize, size_t commentSize) {
    // The 20 bytes before the archive are the text length and the 16 zero bytes, so the length is
    // found without scanning the text.
    size_t lengthAt = app.size() - commentSize - archiveSize - 20;
    size_t length = Get32(app, lengthAt);
    EXPECT_EQ(imageSize + length, lengthAt) << "the text length field does not match the layout";
    if (imageSize + length != lengthAt) return "";
    return app.substr(imageSize, length);
}

std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string candidate = dirs.substr(start, colon - start) + "/" + name;
        // An empty PATH element, as in "/a::/b", has colon == start and is skipped.
        if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = colon + 1;
    }
    return "";
}

std::string Java() { return lvrtest::TestJre() + "/bin/java"; }

std::string Manifest(const std::string& mainClass) {
    return "Manifest-Version: 1.0\r\nMain-Class: " + mainClass + "\r\n\r\n";
}

namespace {

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char b : bytes) {
        crc ^= b;
        // 0 - (crc & 1) is all ones or zero, so the polynomial is applied just when the bit
        // shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string Be32(uint32_t v) { return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v}; }

std::string Chunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, while the CRC also covers the type.
    return Be32((uint32_t)data.size()) + type + data + Be32(Crc32(type + data));
}

}  // namespace

std::string MakePng(uint32_t width, uint32_t height) {
    // 8-bit grey rows, each after its filter byte, in stored deflate blocks of a zlib stream.
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) raw += '\0' + std::string(width, '\x80');
    std::string zlib = "\x78\x01";
    // A stored block holds at most 65535 bytes, so 70000 raw bytes become blocks of 65535 and
    // 4465, the second marked last. The at == 0 case still writes one block for empty input.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n >= raw.size();
        zlib += (char)(last ? 1 : 0);
        // Block length, then its one's complement, both low byte first.
        zlib += std::string{(char)(n & 0xFF), (char)(n >> 8), (char)(~n & 0xFF), (char)((~n >> 8) & 0xFF)};
        zlib += raw.substr(at, n);
        if (last) break;
    }
    // Adler-32 of the uncompressed rows, which ends the zlib stream in big-endian order.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    zlib += Be32((b << 16) | a);
    // The explicit length 5 keeps the zero bytes, at which a plain literal would end.
    std::string header = Be32(width) + Be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", zlib) + Chunk("IEND", "");
}

std::string CheckZipTools(const std::string& file) {
    std::string unzip = FindProgram("unzip");
    if (unzip.empty()) {
        ADD_FAILURE() << "unzip is not installed";
    } else {
        RunResult r = Run({unzip, "-t", file});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << r.out;
        EXPECT_EQ((r.out + r.err).find("warning"), std::string::npos) << r.out << r.err;
    }
    RunResult r = Run({LVR_JAR, "tf", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

}  // namespace packtest
