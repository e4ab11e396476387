// The trailer arithmetic and the archive-comment search over a whole file's bytes, well-formed and not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "support/test_support.h"

namespace {

using lvrtest::MakeZip;

const std::string kImage(3000, '\x7F');  // stands in for the launcher image

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = (char)(v >> (8 * i));
}

// image + text + L + 16 zero bytes + archive + comment, as the generator lays it out.
std::string Generated(const std::string& text, const std::string& archive, const std::string& comment = "") {
    std::string f = kImage + text + std::string(4, '\0') + std::string(16, '\0') + archive + comment;
    Put32(f, kImage.size() + text.size(), (uint32_t)text.size());
    return f;
}

// An exactly sized heap copy, so that a read past the end is a read past the block.
CEmbeddedTrailer Locate(const std::string& file, int32_t s, bool* fits = nullptr) {
    std::vector<char> bytes(file.begin(), file.end());
    CEmbeddedTrailer t;
    bool ok = LocateEmbeddedText(bytes.empty() ? nullptr : bytes.data(), (int32_t)bytes.size(), s, t);
    if (fits) *fits = ok;
    EXPECT_EQ(ok, t.verdict == CEmbeddedTrailer::TRAILER_FITS);
    if (ok) {
        EXPECT_GE(t.textOffset, 0);
        EXPECT_EQ((int64_t)t.textOffset + t.textLength + 4, t.payloadOffset);
        EXPECT_LE(t.payloadOffset, (int64_t)file.size());
    }
    return t;
}

std::string TextOf(const std::string& file, const CEmbeddedTrailer& t) {
    return file.substr(t.textOffset, t.textLength);
}

TEST(Trailer, WellFormedFiles) {
    const std::string zip = MakeZip("a.txt", "hello");
    struct Case {
        const char* name;
        std::string text;
        std::string comment;
    } cases[] = {
        {"no comment", "mainclass=a.B\n", ""},
        {"short comment", "mainclass=a.B\n", "built by tests"},
        {"comment of 51200 bytes", "mainclass=a.B\n", std::string(51200, 'c')},
        {"empty text", "", ""},
        {"comment holding a record's first bytes too late to be one", "k=v", "xxPK\x05\x06" + std::string(10, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = Generated(c.text, zip, c.comment);
        CEmbeddedTrailer t = Locate(f, (int32_t)zip.size());
        ASSERT_EQ(t.verdict, CEmbeddedTrailer::TRAILER_FITS);
        EXPECT_TRUE(t.recordFound);
        EXPECT_EQ(t.commentLength, (int32_t)c.comment.size());
        EXPECT_EQ(t.payloadOffset, (int64_t)(kImage.size() + c.text.size() + 4));
        EXPECT_EQ(TextOf(f, t), c.text);
        EXPECT_EQ(t.fileSize, (int32_t)f.size());
        EXPECT_EQ(t.archiveLength, (int32_t)zip.size());
    }
}

TEST(Trailer, CommentBeyondTheWindowIsNotFound) {
    const std::string zip = MakeZip("a.txt", "hello");
    std::string f = Generated("mainclass=a.B\n", zip, std::string(51201, 'c'));
    CEmbeddedTrailer t = Locate(f, (int32_t)zip.size());
    EXPECT_FALSE(t.recordFound);
    EXPECT_EQ(t.commentLength, 0);
    // Without its end record the file is taken for no generated file at all.
    EXPECT_EQ(t.verdict, CEmbeddedTrailer::TRAILER_NO_ARCHIVE);
}

TEST(ZipRemark, BoundedBackwardSearch) {
    const std::string rec = std::string("PK\x05\x06") + std::string(18, '\0');
    struct Case {
        const char* name;
        std::string file;
        std::string remark;
        int32_t record;
    } cases[] = {
        {"record at the very end", "abc" + rec, "", 3},
        {"record alone", rec, "", 0},
        {"shorter than a record", "PK\x05\x06", "", -1},
        {"empty file", "", "", -1},
        {"comment-length field is ignored", MakeZip("n", "c", "zzz") + "abcdef", "abcdef", -2},
        {"last signature wins", "x" + rec + "PK\x05\x06" + std::string(25, 'q'), std::string(7, 'q'), 23},
        {"signature in the last 21 bytes is no record", rec + "PK\x05\x06" + std::string(10, 'q'),
         "PK\x05\x06" + std::string(10, 'q'), 0},
        {"comment of exactly 51200 bytes", rec + std::string(51200, 'r'), std::string(51200, 'r'), 0},
        {"comment of 51201 bytes", rec + std::string(51201, 'r'), "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes(c.file.begin(), c.file.end());
        const char* p = bytes.empty() ? nullptr : bytes.data();
        CZipRemark remark(p, (int32_t)bytes.size());
        EXPECT_EQ(std::string(remark.c_str(), remark.length), c.remark);
        int32_t q = FindZipRecord(p, (int32_t)bytes.size());
        if (c.record != -2) {
            EXPECT_EQ(q, c.record);
        }
        if (q >= 0) {
            EXPECT_EQ((int32_t)bytes.size() - q - 22, remark.length);
        }
    }
}

TEST(Trailer, MalformedTrailersNeverFit) {
    const std::string zip = MakeZip("a.txt", "hello");
    const std::string good = Generated("k=v\n", zip);
    const int32_t s = (int32_t)zip.size();
    const size_t lengthAt = kImage.size() + 4;  // the text length field of `good`
    auto withLength = [&](uint32_t l) {
        std::string f = good;
        Put32(f, lengthAt, l);
        return f;
    };
    struct Case {
        const char* name;
        std::string file;
        int32_t s;
    } cases[] = {
        {"archive length larger than the file", good, (int32_t)good.size() + 100},
        {"archive length leaves P below 4", good, (int32_t)good.size() - 16 - 3},
        {"archive length INT32_MAX", good, INT32_MAX},
        {"archive length negative, P beyond the file", good, -1000},
        {"archive length INT32_MIN", good, INT32_MIN},
        {"text length negative", withLength(0xFFFFFFFFu), s},
        {"text length INT32_MIN", withLength(0x80000000u), s},
        {"text length one more than fits", withLength((uint32_t)(lengthAt + 1)), s},
        {"text length far too big", withLength(0x7FFFFFFFu), s},
        {"empty file", "", s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool fits = true;
        CEmbeddedTrailer t = Locate(c.file, c.s, &fits);
        EXPECT_FALSE(fits);
        EXPECT_EQ(t.verdict,
                  c.file.empty() ? CEmbeddedTrailer::TRAILER_NO_ARCHIVE : CEmbeddedTrailer::TRAILER_OUTSIDE_FILE);
    }
    // The largest length that fits takes the text from the first byte of the file.
    std::string whole = withLength((uint32_t)lengthAt);
    CEmbeddedTrailer t = Locate(whole, s);
    ASSERT_EQ(t.verdict, CEmbeddedTrailer::TRAILER_FITS);
    EXPECT_EQ(t.textOffset, 0);
    EXPECT_EQ(t.textLength, (int32_t)lengthAt);
    // The payload offset is computed in 64 bits: N - INT32_MIN must not wrap to a small offset.
    CEmbeddedTrailer wide = Locate(good, INT32_MIN);
    EXPECT_EQ(wide.payloadOffset, (int64_t)good.size() + 2147483648LL - 16);
}

TEST(Trailer, UnpatchedSlotWithoutArchiveIsTheLauncherAsBuilt) {
    // Bytes that would otherwise read as a small text length right where P lands.
    std::string image(20000, '\0');
    CEmbeddedTrailer t = Locate(image, UNPATCHED_ARCHIVE_LENGTH);
    EXPECT_EQ(t.verdict, CEmbeddedTrailer::TRAILER_UNPATCHED);
    // A real archive of exactly that length is an ordinary generated file.
    std::string content(UNPATCHED_ARCHIVE_LENGTH - MakeZip("a", "").size(), 'z');
    std::string zip = MakeZip("a", content);
    ASSERT_EQ(zip.size(), (size_t)UNPATCHED_ARCHIVE_LENGTH);
    std::string f = Generated("k=v", zip);
    CEmbeddedTrailer real = Locate(f, UNPATCHED_ARCHIVE_LENGTH);
    ASSERT_EQ(real.verdict, CEmbeddedTrailer::TRAILER_FITS);
    EXPECT_EQ(TextOf(f, real), "k=v");
}

// Every prefix of a generated file, with every archive length near the right one: whatever the
// verdict, what it points to lies inside the bytes (the exact-size copies catch any overrun under ASan).
TEST(Trailer, EveryPrefixStaysInside) {
    const std::string zip = MakeZip("a.txt", "hello", "cm");
    std::string f = Generated("k=v\n", zip, "cm");
    f = f.substr(kImage.size() - 40);  // keep it short: the image's bytes are all alike anyway
    for (size_t n = 0; n <= f.size(); ++n) {
        for (int32_t s :
             {0, 1, 21, 22, (int32_t)zip.size(), (int32_t)zip.size() + 1, (int32_t)UNPATCHED_ARCHIVE_LENGTH}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " s=" + std::to_string(s));
            Locate(f.substr(0, n), s);
        }
    }
}

TEST(Trailer, TextAtKnownOffset) {
    std::string f = "abcd" + std::string("\x02\0\0\0", 4) + "tail";
    int32_t off = -1, len = -1;
    EXPECT_TRUE(EmbeddedTextAt(f.data(), (int32_t)f.size(), 8, off, len));
    EXPECT_EQ(off, 2);
    EXPECT_EQ(len, 2);
    EXPECT_FALSE(EmbeddedTextAt(f.data(), (int32_t)f.size(), 3, off, len));
    EXPECT_FALSE(EmbeddedTextAt(f.data(), (int32_t)f.size(), (int64_t)f.size() + 1, off, len));
    EXPECT_FALSE(EmbeddedTextAt(nullptr, 0, 8, off, len));
    EXPECT_FALSE(EmbeddedTextAt(f.data(), (int32_t)f.size(), 4, off, len));  // "abcd" is far too long a length
}

TEST(PatchSlot, CopiesAtMostTheBuffer) {
    const unsigned char* copy = ReadPatchSlot(lvrArchiveSlot, 16);
    EXPECT_EQ(memcmp(copy, "\x6A\x05\0\0\0\0\0\0L7V3R9K", 16), 0);
    const unsigned char other[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    copy = ReadPatchSlot(other, 4);
    EXPECT_EQ(memcmp(copy, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(memcmp(copy + 8, "L7V3R9K", 8), 0);  // the rest stays from the last call
    ReadPatchSlot(other, 1000);
    ReadPatchSlot(other, -1);
}

}  // namespace
