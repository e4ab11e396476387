// The class path an archive is made for: manifests read as the runtime's loader reads them, Class-Path
// words resolved as it resolves them, and the JARs they name put in where the loader searches them.
// Whatever this reading is unsure of must add nothing.
#include "cds/classpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cds/jar.h"
#include "support/test_support.h"

using namespace lvrtest;

namespace {

// The result goes through both channels because a header with an empty value and no header at all
// give the same empty string; only found tells them apart. The string is built from data and
// length, so a stray NUL inside the value would show up in the comparison instead of cutting it
// short.
std::string ClassPathOf(const std::string& manifest, bool* found) {
    MyCString value;
    *found = ManifestClassPath(manifest.data(), (int)manifest.size(), value);
    return *found ? std::string(value.data, (size_t)value.length) : "";
}

// A value counts only once the whole manifest has been read: several rows start with a good
// Class-Path, have a fault further down, even in a later section, and still expect nothing found.
TEST(ManifestClassPath, ReadAsTheLoaderReadsIt) {
    // With its name and blank this line has 608 characters. It stands after a valid Class-Path, so
    // the row shows that one overlong line voids what was already read.
    std::string longLine = "X-Long: " + std::string(600, 'x') + "\n";
    struct Case {
        const char* name;
        // A continuation loses its line end and exactly one leading blank: "a.j", " ar b." and "
        // jar" join to "a.jar b.jar", where the blank inside the second piece is what separates
        // the two words.
        std::string manifest;
        bool found;
        std::string value;
    } cases[] = {
        {"plain", "Manifest-Version: 1.0\nClass-Path: a.jar b.jar\n", true, "a.jar b.jar"},
        {"CR LF and a section after", "Manifest-Version: 1.0\r\nClass-Path: a.jar\r\n\r\nName: x\r\nY: z\r\n", true,
         "a.jar"},
        {"CR alone ends a line", "Class-Path: a.jar\rOther: v\r", true, "a.jar"},
        {"continued over three lines", "Class-Path: a.j\n ar b.\n jar\nOther: v\n", true, "a.jar b.jar"},
        {"the name in any case", "class-PATH: a.jar\n", true, "a.jar"},
        {"the last of two wins", "Class-Path: a.jar\nClass-Path: b.jar\n", true, "b.jar"},
        {"an empty value", "Class-Path: \n", true, ""},
        {"only in an entry's section", "Manifest-Version: 1.0\n\nName: x\nClass-Path: a.jar\n", false, ""},
        {"none at all", "Manifest-Version: 1.0\n", false, ""},
        {"empty", "", false, ""},
        // What the runtime's parser rejects makes it follow nothing.
        {"the last line not ended", "Manifest-Version: 1.0\nClass-Path: a.jar", false, ""},
        {"a line longer than the runtime reads", "Class-Path: a.jar\n" + longLine, false, ""},
        {"a continuation before any header", " a.jar\nClass-Path: b.jar\n", false, ""},
        {"a header without its blank", "Class-Path:a.jar\n", false, ""},
        {"a header without a colon", "Class-Path a.jar\nOther: v\n", false, ""},
        {"a name with a dot", "Class.Path: a.jar\nClass-Path: b.jar\n", false, ""},
        {"a name of 71 characters", "Class-Path: a.jar\n" + std::string(71, 'N') + ": v\n", false, ""},
        {"a fault in a later section", "Class-Path: a.jar\n\nName: x\nbroken\n", false, ""},
        {"a later section without its Name", "Class-Path: a.jar\n\nOther: x\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool found = false;
        // On a failure the helper returns an empty string, so the rejected rows can share the
        // value check below.
        std::string value = ClassPathOf(c.manifest, &found);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(ResolveClassPathWord, AsTheLoaderResolvesAUrl) {
    // The directory ends in a slash and is three levels deep. One ".." therefore gives /opt/app/,
    // while the four in "../../../../a.jar" would climb above the root, which is refused and not
    // clamped to "/".
    MyCString dir("/opt/app/lib/");
    // Percent escapes are decoded only in part: "%20" becomes a blank, but an escaped slash, colon
    // or dot is refused, as are a truncated escape and one with non-hex digits.
    struct Case {
        const char* word;
        const char* path;  // nullptr: not followed
    } cases[] = {
        {"a.jar", "/opt/app/lib/a.jar"},
        {"sub/a.jar", "/opt/app/lib/sub/a.jar"},
        {"../a.jar", "/opt/app/a.jar"},
        {"./x/./../a.jar", "/opt/app/lib/a.jar"},
        {"/usr/share/java/a.jar", "/usr/share/java/a.jar"},
        {"file:/usr/share/java/a.jar", "/usr/share/java/a.jar"},
        {"FILE:/usr/a.jar", "/usr/a.jar"},
        {"file:///usr/a.jar", "/usr/a.jar"},
        {"classes/", "/opt/app/lib/classes/"},
        {"classes/..", "/opt/app/lib/"},
        {"a%20b.jar", "/opt/app/lib/a b.jar"},
        {"/../../../../../a.jar", nullptr},
        {"../../../../a.jar", nullptr},
        {"file://host/a.jar", nullptr},
        {"file:a.jar", nullptr},
        {"http://example.org/a.jar", nullptr},
        {"a.jar?x=1", nullptr},
        {"a.jar#part", nullptr},
        {"a%2Fb.jar", nullptr},
        {"a%3Ab.jar", nullptr},
        {"%2E%2E/a.jar", nullptr},
        {"a%2", nullptr},
        {"a%zz.jar", nullptr},
        {"a\\b.jar", nullptr},
        {"caf\xc3\xa9.jar", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        MyCString path;
        bool ok = ResolveClassPathWord(dir, c.word, (int)strlen(c.word), path);
        EXPECT_EQ(ok, c.path != nullptr);
        // Both conditions are needed: if a word expected to be refused is accepted, the check
        // above has already reported it, and comparing with the null path would add only noise.
        if (ok && c.path) {
            EXPECT_STREQ(path.c_str(), c.path);
        }
    }
}

// The value is written as one unwrapped line, so callers must keep it well under the length the
// first test shows being refused. The blank line closes the main section.
std::string Manifest(const std::string& classPath) {
    return "Manifest-Version: 1.0\r\nClass-Path: " + classPath + "\r\n\r\n";
}

// The second entry gives the central directory more than one record, so the offset-moving loop
// below has to step from one to the next.
std::string Jar(const std::string& classPath) {
    return MakeZip({{"META-INF/MANIFEST.MF", Manifest(classPath)}, {"A.class", "not really a class"}});
}

TEST(ReadJarClassPath, FindsTheManifestInEveryArchiveTheLoaderOpens) {
    TempDir dir;
    std::string zip = Jar("a.jar");
    // An archive behind other bytes (an executable), with its offsets moved by them as lvr-pack moves
    // them, or left as they were; with a comment; with the manifest's name in another case.
    std::string moved = zip;
    {
        // ZIP numbers are little-endian. Each byte goes through uint8_t first, since a signed char
        // such as 0x90 would otherwise be sign-extended and spoil the higher bytes.
        auto get32 = [&](size_t at) {
            return (uint32_t)(uint8_t)moved[at] | (uint32_t)(uint8_t)moved[at + 1] << 8 |
                   (uint32_t)(uint8_t)moved[at + 2] << 16 | (uint32_t)(uint8_t)moved[at + 3] << 24;
        };
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) moved[at + i] = (char)(v >> (8 * i));
        };
        // The end record is searched from the back, because the same four bytes could also turn up
        // earlier in entry data.
        size_t end = moved.rfind(std::string("PK\x05\x06", 4));
        // The directory's start is read before it is raised by 1000: the walk below runs over this
        // string, which has no bytes in front of it yet.
        size_t at = get32(end + 16);
        put32(end + 16, (uint32_t)at + 1000);
        while (at < end) {
            // Offset 42 of a central record holds the position of the entry's local header, the
            // other place where an absolute offset is kept.
            put32(at + 42, get32(at + 42) + 1000);
            // A record is 46 fixed bytes plus its name, extra field and comment, whose lengths
            // stand at 28, 30 and 32. For META-INF/MANIFEST.MF, with neither extra field nor
            // comment, the step is 46 + 20 = 66.
            at += 46 + ((uint8_t)moved[at + 28] | (uint8_t)moved[at + 29] << 8) +
                  ((uint8_t)moved[at + 30] | (uint8_t)moved[at + 31] << 8) +
                  ((uint8_t)moved[at + 32] | (uint8_t)moved[at + 33] << 8);
        }
    }
    struct Case {
        const char* name;
        std::string bytes;
        // JAR_PLAIN is an archive that opens but names nothing to follow, which includes one with
        // a JAR index despite its Class-Path; JAR_UNREADABLE is a file that can't be read as an
        // archive.
        CJarKind kind;
        std::string value;
    } cases[] = {
        {"a JAR", zip, JAR_CLASS_PATH, "a.jar"},
        {"behind an executable's bytes", std::string(1000, '\x7f') + zip, JAR_CLASS_PATH, "a.jar"},
        {"behind bytes, offsets moved", std::string(1000, '\x7f') + moved, JAR_CLASS_PATH, "a.jar"},
        {"with a comment", MakeZip({{"META-INF/MANIFEST.MF", Manifest("a.jar")}}, std::string(3000, 'c')),
         JAR_CLASS_PATH, "a.jar"},
        {"the manifest's name in lower case", MakeZip({{"meta-inf/manifest.mf", Manifest("a.jar")}}), JAR_CLASS_PATH,
         "a.jar"},
        {"the standard name before another case",
         MakeZip({{"META-INF/MANIFEST.MF", Manifest("a.jar")}, {"META-INF/Manifest.mf", Manifest("b.jar")}}),
         JAR_CLASS_PATH, "a.jar"},
        {"no manifest", MakeZip({{"A.class", "x"}}), JAR_PLAIN, ""},
        {"a manifest without Class-Path", MakeZip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}}), JAR_PLAIN,
         ""},
        {"a JAR index", MakeZip({{"META-INF/MANIFEST.MF", Manifest("a.jar")}, {"META-INF/INDEX.LIST", "x"}}), JAR_PLAIN,
         ""},
        {"not an archive", std::string(5000, 'x'), JAR_UNREADABLE, ""},
        {"cut short", zip.substr(0, zip.size() - 30), JAR_UNREADABLE, ""},
        {"empty", "", JAR_UNREADABLE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "x.jar", c.bytes);
        // Declared inside the loop so that no row can pass on a value left by the one before.
        MyCString value;
        EXPECT_EQ(ReadJarClassPath((dir / "x.jar").c_str(), value), c.kind);
        if (c.kind == JAR_CLASS_PATH) {
            EXPECT_STREQ(value.c_str(), c.value.c_str());
        }
    }
    MyCString value;
    EXPECT_EQ(ReadJarClassPath((dir / "missing.jar").c_str(), value), JAR_UNREADABLE);
    EXPECT_EQ(ReadJarClassPath(dir.path().c_str(), value), JAR_UNREADABLE);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // reader that opened it plainly would hang the test. The assert matters because a missing file
    // would give the same JAR_UNREADABLE.
    ASSERT_EQ(mkfifo((dir / "fifo.jar").c_str(), 0600), 0);
    EXPECT_EQ(ReadJarClassPath((dir / "fifo.jar").c_str(), value), JAR_UNREADABLE);
}

// The jar tool wraps long headers at 72 bytes, so this 320-character value comes back only if the
// entry is inflated and its continuation lines are joined.
TEST(ReadJarClassPath, ReadsWhatTheJarToolDeflates) {
    TempDir dir;
    WriteFile(dir / "manifest.txt", "Class-Path: one.jar " + std::string(300, 'x') + ".jar two.jar\n");
    MakeDirs(dir / "content");
    WriteFile(dir / "content/A.txt", "a");
    // The operands follow the order of the letters in "cfm": f takes the archive, then m the
    // manifest.
    RunResult r = lvrtest::Run({LVR_JAR, "cfm", dir / "t.jar", dir / "manifest.txt", "-C", dir / "content", "."});
    ASSERT_EQ(r.status, 0) << r.err;
    MyCString value;
    ASSERT_EQ(ReadJarClassPath((dir / "t.jar").c_str(), value), JAR_CLASS_PATH);
    EXPECT_STREQ(value.c_str(), ("one.jar " + std::string(300, 'x') + ".jar two.jar").c_str());
}

// The loader's order: a JAR, then what its manifest names (depth first), then the next entry; each
// file once, what does not exist or is no archive left out, the given entries all kept in place.
TEST(ExpandClassPath, PutsInWhatTheLoaderReachesInItsOrder) {
    TempDir dir;
    // Added entries are expected under their real directory, so the expected strings must be built
    // from a resolved path in case the temporary directory is itself reached through a symlink.
    std::string d = RealPath(dir.path());
    MakeDirs(d + "/lib");
    MakeDirs(d + "/classes");
    // A directory with a JAR's name: named without a trailing slash it is left out, whereas
    // "classes/" is kept as a directory.
    MakeDirs(d + "/not-a-jar.jar");
    WriteFile(d + "/main.jar", Jar("lib/a.jar lib/b.jar missing.jar not-a-jar.jar classes/ lib/a.jar"));
    WriteFile(d + "/lib/a.jar", Jar("c.jar"));
    WriteFile(d + "/lib/c.jar", Jar("a.jar ../main.jar"));  // a loop back to where it began
    // An absolute word, naming a file that exists but is no archive, so b.jar adds nothing.
    WriteFile(d + "/lib/b.jar", Jar(d + "/lib/text.jar"));
    WriteFile(d + "/lib/text.jar", "not an archive");
    WriteFile(d + "/other.jar", Jar("lib/b.jar lib/d.jar"));
    // The header is there but empty, which must count as nothing to add.
    WriteFile(d + "/lib/d.jar", Jar(""));
    // Through this link lib/a.jar has a second name. When c.jar names a.jar again, it must be
    // recognised as the given link/a.jar and not added.
    ASSERT_EQ(symlink((d + "/lib").c_str(), (d + "/link").c_str()), 0);

    // In the first row main.jar leads to a.jar, which leads to c.jar; c.jar's two words are
    // already listed, so the walk returns to main.jar for b.jar and classes/. Then other.jar adds
    // only d.jar, b.jar being there already.
    struct Case {
        const char* name;
        std::string classPath, expanded;  // expanded empty: nothing added
    } cases[] = {
        {"depth first, each once", d + "/main.jar:" + d + "/other.jar",
         d + "/main.jar:" + d + "/lib/a.jar:" + d + "/lib/c.jar:" + d + "/lib/b.jar:" + d + "/classes/:" + d +
             "/other.jar:" + d + "/lib/d.jar"},
        {"a given entry stays where it is though a manifest named it before",
         d + "/lib/b.jar:" + d + "/main.jar:" + d + "/lib/a.jar",
         d + "/lib/b.jar:" + d + "/main.jar:" + d + "/lib/a.jar:" + d + "/lib/c.jar:" + d + "/classes/:" + d +
             "/lib/a.jar"},
        {"words resolved against the real directory of a given entry", d + "/link/a.jar",
         d + "/link/a.jar:" + d + "/lib/c.jar:" + d + "/main.jar:" + d + "/lib/b.jar:" + d + "/classes/"},
        {"nothing to add", d + "/lib/d.jar:" + d + "/lib/text.jar:" + d + "/missing.jar", ""},
        {"empty entries kept",
         ":" + d + "/other.jar::", ":" + d + "/other.jar:" + d + "/lib/b.jar:" + d + "/lib/d.jar::"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MyCString expanded;
        bool added = ExpandClassPath(c.classPath.c_str(), expanded);
        EXPECT_EQ(added, !c.expanded.empty());
        // Even when nothing is added the output is filled with the given class path unchanged,
        // empty entries included.
        EXPECT_EQ(std::string(expanded.c_str()), c.expanded.empty() ? c.classPath : c.expanded);
    }
}

}  // namespace
