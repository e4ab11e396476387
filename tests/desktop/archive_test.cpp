// Reading an entry of the executable's archive: what the jar tool writes (deflated and stored,
// behind other bytes as in an application), the lookup by name, damaged directories, and DEFLATE
// streams that break the rules one at a time.
#include "desktop/archive.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace lvrtest;

namespace {

std::string Read(const std::string& file, const char* name, int32_t limit = 1 << 26, bool* found = nullptr) {
    CArchiveEntry entry;
    bool there = FindArchiveEntry(file.data(), (int32_t)file.size(), name, entry);
    if (found) *found = there;
    if (!there) return "(not found)";
    CBufferT<unsigned char> data;
    if (!ReadArchiveEntry(file.data(), entry, limit, data)) return "(not readable)";
    return std::string(reinterpret_cast<const char*>(data.data), (size_t)data.length);
}

std::string Inflated(const std::string& stream, int32_t room, bool* ok) {
    std::string out((size_t)room, '\0');
    int32_t produced = -1;
    *ok = InflateRaw(reinterpret_cast<const unsigned char*>(stream.data()), (int32_t)stream.size(),
                     reinterpret_cast<unsigned char*>(&out[0]), room, &produced);
    EXPECT_GE(produced, 0);
    EXPECT_LE(produced, room);
    return out.substr(0, (size_t)(produced < 0 ? 0 : produced));
}

// Bits least significant first, as DEFLATE packs them; Huffman codes most significant bit first.
struct CBits {
    std::string bytes;
    int used = 8;
    void Put(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            if ((value >> i) & 1) bytes.back() = (char)(bytes.back() | (1 << used));
            ++used;
        }
    }
    void Code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1, 1);
    }
    // The fixed code of a literal/length symbol.
    void Fixed(int symbol) {
        if (symbol < 144)
            Code(0x30 + symbol, 8);
        else if (symbol < 256)
            Code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            Code(symbol - 256, 7);
        else
            Code(0xC0 + symbol - 280, 8);
    }
};

TEST(Archive, ReadsWhatTheJarToolWrites) {
    TempDir dir;
    std::string text, random, run(300000, 'a');
    for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i % 997) + " of a long text\n";
    uint32_t state = 12345;
    for (int i = 0; i < 70000; ++i) {
        state = state * 1103515245u + 12345u;
        random += (char)(state >> 23);
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty", ""}, {"short", "hello"}, {"text", text}, {"random", random}, {"run", run}};
    for (const auto& f : files) WriteFile(dir / f.first, f.second);
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        std::string jar = dir / "files.jar";
        std::vector<std::string> argv = {LVR_JAR, "--create", "--file", jar};
        if (stored) argv.push_back("--no-compress");
        for (const auto& f : files) argv.insert(argv.end(), {"-C", dir.path(), f.first});
        RunResult made = lvrtest::Run(argv);
        ASSERT_EQ(made.status, 0) << made.err;
        // As it is, and behind bytes its offsets do not count (an archive appended to a program).
        std::string bytes = ReadFile(jar);
        for (const std::string& file : {bytes, std::string(4321, '\x7F') + bytes}) {
            for (const auto& f : files) {
                SCOPED_TRACE(f.first);
                EXPECT_TRUE(Read(file, f.first.c_str()) == f.second);
            }
            EXPECT_EQ(Read(file, "Short"), "(not found)");
            EXPECT_EQ(Read(file, "shor"), "(not found)");
            EXPECT_EQ(Read(file, "text", (int32_t)text.size() - 1), "(not readable)");
        }
    }
}

TEST(Archive, FindsTheFirstEntryOfThatExactNameAndRefusesWhatIsDamaged) {
    const std::string zip = MakeZip({{"a.png", "first"}, {"A.PNG", "upper"}, {"a.png", "second"}, {"b", "bee"}});
    EXPECT_EQ(Read(zip, "a.png"), "first");
    EXPECT_EQ(Read(zip, "A.PNG"), "upper");
    EXPECT_EQ(Read(zip, "b"), "bee");
    EXPECT_EQ(Read(zip, ""), "(not found)");

    size_t directory = zip.size() - 22 - (3 * (46 + 5) + 46 + 1);
    auto set16 = [](std::string s, size_t at, unsigned v) {
        s[at] = (char)(v & 0xFF);
        s[at + 1] = (char)(v >> 8);
        return s;
    };
    struct Case {
        const char* what;
        std::string file;
        const char* want;
    };
    const Case cases[] = {
        {"more entries counted than there are", set16(zip, zip.size() - 12, 5), "bee"},
        {"the directory cut", zip.substr(0, directory + 10) + zip.substr(zip.size() - 22), "(not found)"},
        {"encrypted", set16(zip, directory + 3 * 51 + 8, 1), "(not found)"},
        {"compressed with another method", set16(zip, directory + 3 * 51 + 10, 12), "(not readable)"},
        {"its local header not where the directory says", set16(zip, 40 + 40 + 41, 0), "(not found)"},
        {"no end record", zip.substr(0, zip.size() - 22), "(not found)"},
        {"nothing", "", "(not found)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.file, "b"), c.want);
    }
}

TEST(Archive, InflatesOnlyStreamsThatKeepTheRules) {
    struct Case {
        const char* what;
        std::string stream;
        int32_t room;
        bool ok;
        std::string want;  // when ok
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, const CBits& bits, int32_t room, bool ok, const std::string& want = "") {
        cases.push_back({what, bits.bytes, room, ok, want});
    };
    CBits b;
    b.Put(1, 1), b.Put(0, 2), b.Put(0, 5), b.Put(0, 16), b.Put(0xFFFF, 16);
    add("an empty stored block", b, 10, true, "");
    b = CBits(), b.Put(1, 1), b.Put(0, 2), b.Put(0, 5), b.Put(3, 16), b.Put(0xFFFF, 16), b.bytes += "abc";
    add("a stored block whose length check fails", b, 10, false);
    b = CBits(), b.Put(1, 1), b.Put(0, 2), b.Put(0, 5), b.Put(3, 16), b.Put(0xFFFC, 16), b.bytes += "ab";
    add("a stored block longer than the input", b, 10, false);
    b = CBits(), b.Put(1, 1), b.Put(3, 2);
    add("block type 3", b, 10, false);
    b = CBits(), b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(264), b.Code(0, 5), b.Fixed(256);
    add("a literal and a run over it", b, 20, true, std::string(11, 'a'));
    b = CBits(), b.Put(0, 1), b.Put(1, 2), b.Fixed('x'), b.Fixed(256), b.Put(1, 1), b.Put(1, 2), b.Fixed('y'),
    b.Fixed(256);
    add("two blocks, the second final", b, 20, true, "xy");
    b = CBits(), b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(257), b.Code(1, 5), b.Fixed(256);
    add("a distance before the start", b, 20, false);
    b = CBits(), b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(286), b.Code(0, 5), b.Fixed(256);
    add("length symbol 286", b, 20, false);
    b = CBits(), b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(257), b.Code(30, 5), b.Fixed(256);
    add("distance symbol 30", b, 20, false);
    b = CBits(), b.Put(0, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed(256);
    add("no final block", b, 20, false);
    b = CBits(), b.Put(1, 1), b.Put(1, 2), b.Fixed('a'), b.Fixed('b'), b.Fixed(256);
    add("more than the room", b, 1, false);
    // Dynamic blocks: 257 literal/length and 1 distance code lengths, then the code-length code.
    b = CBits(), b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(15, 4);
    for (int i = 0; i < 19; ++i) b.Put(1, 3);
    add("code lengths that promise too many codes", b, 20, false);
    // Lengths for 16, 17, 18, 0: only 18 and 0, one bit each (0 is code 0, 18 code 1).
    b = CBits(), b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(0, 4), b.Put(0, 3), b.Put(0, 3), b.Put(1, 3),
    b.Put(1, 3);
    b.Code(1, 1), b.Put(127, 7), b.Code(1, 1), b.Put(109, 7);
    add("a block without an end-of-block code", b, 20, false);
    // Lengths for 16, 17, 18, 0: 16 and 0, one bit each (0 is code 0, 16 code 1).
    b = CBits(), b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(0, 4), b.Put(1, 3), b.Put(0, 3), b.Put(0, 3),
    b.Put(1, 3);
    b.Code(1, 1), b.Put(0, 2);
    add("a repeat with nothing before it", b, 20, false);
    // Lengths for 16, 17, 18, 0: 18 alone, one bit: half the patterns mean nothing, which zlib refuses.
    b = CBits(), b.Put(1, 1), b.Put(2, 2), b.Put(0, 5), b.Put(0, 5), b.Put(0, 4), b.Put(0, 3), b.Put(0, 3), b.Put(1, 3),
    b.Put(0, 3);
    b.Code(0, 1), b.Put(127, 7), b.Code(0, 1), b.Put(109, 7);
    add("a code-length code with unused patterns", b, 20, false);
    add("nothing", CBits(), 20, false);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        std::string out = Inflated(c.stream, c.room, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.want);
        }
        // Every shorter stream ends inside something, and is refused.
        for (size_t n = 0; c.ok && n < c.stream.size(); ++n) {
            Inflated(c.stream.substr(0, n), c.room, &ok);
            EXPECT_FALSE(ok) << n;
        }
    }
}

}  // namespace
