// lvr-pack against a stand-in launcher image (one archive-length slot, prints the value it reads
// there): the layout it writes, what it refuses, the main class it takes from the manifest, the tools
// that must read its output as a JAR, and the inspect mode.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

const char kManifestName[] = "META-INF/MANIFEST.MF";
const char kSlotBytes[] = "\x6A\x05\0\0\0\0\0\0L7V3R9K";  // 16 with the terminating zero

std::string SlotImage() { return ReadFile(PACK_SLOT_IMAGE); }

class PackTest : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }

    // Packs with the stand-in image unless image is given; no --config when config is null.
    RunResult PackBytes(const std::string* config, const std::string& jar, std::vector<std::string> extra = {},
                        const std::string* image = nullptr) {
        std::vector<std::string> args{"--launcher", image ? Put("launcher", *image) : std::string(PACK_SLOT_IMAGE),
                                      "--jar",      Put("app.jar", jar),
                                      "-o",         out};
        if (config) args.insert(args.end(), {"--config", Put("app.cfg", *config)});
        args.insert(args.end(), extra.begin(), extra.end());
        return RunPack(args);
    }

    // A refusal: status 1, one message naming the fault, and no output, not even a temporary file.
    void ExpectRefused(const RunResult& r, const std::string& fragment) {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
        EXPECT_FALSE(Exists(out));
        DIR* d = opendir(dir.path().c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".lvr-pack-"), std::string::npos);
        closedir(d);
    }

    TempDir dir;
    std::string out = dir / "app";
};

TEST_F(PackTest, WritesTheLayoutByteForByte) {
    struct Case {
        const char* what;
        bool withConfig;
        std::string config;
        std::string zip;  // MakeZip bytes, without comment bytes
        std::string ownComment;
        std::vector<std::string> commentOption;  // --comment contents, if any
        std::string embedded;
        std::string comment;
    };
    const std::string data = MakeZip("app/data.txt", "hello");
    const std::string withManifest = MakeZip(kManifestName, Manifest("app.Main"));
    const std::string big(51200, 'c');
    const Case cases[] = {
        {"configuration with mainclass", true, "option=-Xmx1m\nmainclass=app.Main\n", data, "", {}, "", ""},
        {"UTF-8 mark, --comment replaces the JAR's comment",
         true,
         "\xEF\xBB\xBFmainclass=app.Main\r\n",
         MakeZip("a.txt", "x", "old"),
         "old",
         {"new comment"},
         "",
         "new comment"},
        {"the JAR's own comment of 51200 bytes is kept",
         true,
         "mainclass=app.Main",
         MakeZip("a.txt", "x", big),
         big,
         {},
         "",
         big},
        {"--comment of 51200 bytes", true, "mainclass=app.Main", data, "", {big}, "", big},
        {"main class from the manifest, line break added",
         true,
         "option=1",
         withManifest,
         "",
         {},
         "option=1\nmainclass=app.Main\n",
         ""},
        {"empty configuration", true, "", withManifest, "", {}, "mainclass=app.Main\n", ""},
        {"no --config", false, "", withManifest, "", {}, "mainclass=app.Main\n", ""},
    };
    const std::string image = SlotImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> extra;
        if (!c.commentOption.empty()) extra = {"--comment", Put("comment", c.commentOption[0])};
        RunResult r = PackBytes(c.withConfig ? &c.config : nullptr, c.zip + c.ownComment, extra);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string embedded = c.embedded.empty() ? c.config : c.embedded;
        std::string app = ReadFile(out);
        EXPECT_TRUE(app == ExpectedApp(image, embedded, c.zip, c.comment)) << "the packed file differs";
        EXPECT_EQ(EmbeddedText(app, image.size(), c.zip.size(), c.comment.size()), embedded);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        // The image reads the patched slot from its own bytes at run time, as the launcher does.
        RunResult run = lvrtest::Run({out});
        EXPECT_EQ(run.out, std::to_string(c.zip.size()) + "\n");
        EXPECT_EQ(c.embedded.empty(), r.err.empty()) << r.err;
    }
}

TEST_F(PackTest, RefusesWhatTheLauncherWouldMisread) {
    const std::string image = SlotImage();
    std::string noSlot = image;
    noSlot.replace(FindSlot(image), 16, std::string(16, 'x'));
    const std::string twoSlots = image + std::string(kSlotBytes, 16);
    const std::string patched = Patched(image, 1000);

    const std::string zip = MakeZip("a.txt", "x");
    std::string zip64Locator = zip;
    zip64Locator.insert(zip.size() - 22, std::string("PK\x06\x07", 4) + std::string(16, '\0'));
    std::string manyEntries = zip;
    manyEntries[zip.size() - 22 + 8] = manyEntries[zip.size() - 22 + 9] = manyEntries[zip.size() - 22 + 10] =
        manyEntries[zip.size() - 22 + 11] = '\xFF';
    std::string entryNeeds64 = zip;
    Set32(entryNeeds64, Get32(zip, zip.size() - 6) + 20, 0xFFFFFFFF);  // compressed size in the directory
    std::string badDirectory = zip;
    Set32(badDirectory, zip.size() - 6, 0x7FFF0000);
    std::string oneEntryTooMany = zip;
    oneEntryTooMany[zip.size() - 22 + 8] = oneEntryTooMany[zip.size() - 22 + 10] = 2;
    const std::string longComment(51201, 'c');

    struct Case {
        const char* what;
        const std::string* image;  // null: the stand-in
        std::string config;
        std::string jar;
        std::vector<std::string> comment;  // --comment contents
        std::string fragment;
    };
    const Case cases[] = {
        {"zero byte in the configuration",
         nullptr,
         std::string("a=1\nmainclass=a.B\n\0x", 20),
         zip,
         {},
         "zero byte at offset 18 (line 3)"},
        {"UTF-16 LE", nullptr, std::string("\xFF\xFEm\0a\0", 6), zip, {}, "UTF-16"},
        {"UTF-16 BE", nullptr, std::string("\xFE\xFF\0m\0a", 6), zip, {}, "UTF-16"},
        {"UTF-16 without a mark", nullptr, std::string("m\0a\0", 4), zip, {}, "zero byte at offset 1 (line 1)"},
        {"not a ZIP",
         nullptr,
         "mainclass=a.B",
         "just some bytes, but far more than twenty-two",
         {},
         "no end-of-central-directory record"},
        {"empty JAR", nullptr, "mainclass=a.B", "", {}, "no end-of-central-directory record"},
        {"bytes after the end record",
         nullptr,
         "mainclass=a.B",
         zip + "junk",
         {},
         "no end-of-central-directory record"},
        {"JAR comment of 51201 bytes",
         nullptr,
         "mainclass=a.B",
         MakeZip("a.txt", "x", longComment) + longComment,
         {},
         "comment of 51201 bytes"},
        {"--comment of 51201 bytes", nullptr, "mainclass=a.B", zip, {longComment}, "51201 bytes"},
        {"comment holding an end-record signature",
         nullptr,
         "mainclass=a.B",
         zip,
         {"note PK\x05\x06 and then enough bytes to be seen"},
         "\"PK\" 05 06"},
        {"ZIP64 locator", nullptr, "mainclass=a.B", zip64Locator, {}, "ZIP64"},
        {"ZIP64 entry count", nullptr, "mainclass=a.B", manyEntries, {}, "ZIP64"},
        {"ZIP64 entry size", nullptr, "mainclass=a.B", entryNeeds64, {}, "ZIP64"},
        {"directory offset past the directory", nullptr, "mainclass=a.B", badDirectory, {}, "damaged"},
        {"entry count larger than the directory", nullptr, "mainclass=a.B", oneEntryTooMany, {}, "entry 2 of 2"},
        {"no main class anywhere", nullptr, "option=1\n", zip, {}, "names no Main-Class"},
        {"launcher without slot", &noSlot, "mainclass=a.B", zip, {}, "has no archive-length slot"},
        {"launcher with two slots", &twoSlots, "mainclass=a.B", zip, {}, "holds 2 archive-length slots"},
        {"launcher already packed", &patched, "mainclass=a.B", zip, {}, "is already an application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> extra;
        if (!c.comment.empty()) extra = {"--comment", Put("comment", c.comment[0])};
        ExpectRefused(PackBytes(&c.config, c.jar, extra, c.image), c.fragment);
    }
}

TEST_F(PackTest, RefusesInputsThatAreNoFiles) {
    std::string zip = Put("a.jar", MakeZip("a.txt", "x"));
    std::string cfg = Put("a.cfg", "mainclass=a.B\n");
    MakeDirs(dir / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string fragment;
    };
    const Case cases[] = {
        {"missing launcher", {"--launcher", dir / "none", "--jar", zip, "--config", cfg}, "cannot open the launcher"},
        {"JAR is a directory",
         {"--launcher", PACK_SLOT_IMAGE, "--jar", dir / "sub", "--config", cfg},
         "is not a regular file"},
        // Opening a FIFO must not wait for a writer.
        {"configuration is a FIFO",
         {"--launcher", PACK_SLOT_IMAGE, "--jar", zip, "--config", dir / "fifo"},
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out});
        ExpectRefused(RunPack(args), c.fragment);
    }
    // A missing directory is made (pack_commands_test); one that a file stands in for cannot be.
    RunResult r = RunPack({"--launcher", PACK_SLOT_IMAGE, "--jar", zip, "--config", cfg, "-o", cfg + "/such/app"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create the output"), std::string::npos) << r.err;
    r = RunPack({"--launcher", PACK_SLOT_IMAGE, "--jar", zip, "--config", cfg, "-o", dir / "sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
}

TEST_F(PackTest, RefusesAFileOf2GiB) {
    // A sparse JAR whose archive sits behind a hole: the application would be exactly 2^31 bytes.
    const std::string image = SlotImage(), config = "mainclass=a.B\n", zip = MakeZip("a.txt", "x");
    int64_t hole = (int64_t(1) << 31) - (int64_t)(image.size() + config.size() + 20 + zip.size());
    std::string jar = dir / "big.jar";
    int fd = open(jar.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t)hole), 0);
    ASSERT_EQ(pwrite(fd, zip.data(), zip.size(), (off_t)hole), (ssize_t)zip.size());
    close(fd);
    RunResult r = RunPack({"--launcher", PACK_SLOT_IMAGE, "--jar", jar, "--config", Put("app.cfg", config), "-o", out});
    ExpectRefused(r, "would be 2147483648 bytes");
}

TEST_F(PackTest, AddsTheManifestMainClassOnlyWithoutAMainclassLine) {
    struct Case {
        const char* what;
        std::string config;
        bool added;
    };
    const Case cases[] = {
        {"plain", "mainclass=x.Y\n", false},
        {"indented, other case, spaced", "   MainClass = x.Y\n", false},
        {"no value", "mainclass\n", false},
        {"other separator", "mainclass:x.Y", false},
        {"after a UTF-8 mark", "\xEF\xBB\xBFmainclass=x.Y\n", false},
        {"after CR LF", "a=1\r\nmainclass=x.Y\r\n", false},
        {"after CR alone", "a=1\rmainclass=x.Y", false},
        {"after LF CR", "a=1\n\rmainclass=x.Y", false},
        {"indented with a tab", "\tmainclass=x.Y\n", true},
        {"longer key", "mainclasses=x.Y\n", true},
        {"key with underscore", "mainclass_old=x.Y\n", true},
        {"commented out", "#mainclass=x.Y\n", true},
        {"two words", "main class=x.Y\n", true},
        {"no line break at the end", "option=-Xmx8m", true},
        {"CR LF at the end", "option=-Xmx8m\r\n", true},
    };
    const std::string zip = MakeZip(kManifestName, Manifest("app.Main"));
    const size_t imageSize = SlotImage().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = PackBytes(&c.config, zip);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string embedded = EmbeddedText(ReadFile(out), imageSize, zip.size(), 0);
        if (c.added) {
            char last = c.config.back();
            std::string sep = last == '\n' || last == '\r' ? "" : "\n";
            EXPECT_EQ(embedded, c.config + sep + "mainclass=app.Main\n");
            EXPECT_NE(r.err.find("Main-Class"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("app.Main"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(embedded, c.config);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(PackTest, ReadsMainClassFromTheManifest) {
    struct Case {
        const char* what;
        std::string name;
        std::string manifest;
        std::string mainClass;  // empty: none, so packing is refused
    };
    const Case cases[] = {
        {"LF breaks", kManifestName, "Manifest-Version: 1.0\nMain-Class: app.Main\n", "app.Main"},
        {"CR breaks", kManifestName, "Manifest-Version: 1.0\rMain-Class: app.Main\r", "app.Main"},
        {"no final break", kManifestName, "Main-Class: app.Main", "app.Main"},
        {"header name in another case", kManifestName, "MAIN-CLASS: app.Main\r\n", "app.Main"},
        {"continuation lines", kManifestName,
         "Manifest-Version: 1.0\r\nMain-Class: com.example.a\r\n verylong.pack\r\n age.Main\r\nCreated-By: x\r\n",
         "com.example.averylong.package.Main"},
        {"blanks around the value", kManifestName, "Main-Class:   app.Main \t\r\n", "app.Main"},
        {"the last of two", kManifestName, "Main-Class: a.First\r\nMain-Class: a.Second\r\n", "a.Second"},
        {"entry name in another case", "meta-inf/manifest.mf", Manifest("app.Main"), "app.Main"},
        {"non-ASCII name gets a UTF-8 mark", kManifestName, Manifest("app.M\xC3\xA4in"), "app.M\xC3\xA4in"},
        {"only in a per-entry section", kManifestName,
         "Manifest-Version: 1.0\r\n\r\nName: a/B.class\r\nMain-Class: app.Main\r\n", ""},
        {"similar headers", kManifestName, "Main-Classes: app.Main\r\nX-Main-Class: app.Other\r\n", ""},
        {"inside another header's continuation", kManifestName, "Class-Path: a.jar\r\n Main-Class: app.Main\r\n", ""},
        {"no manifest", "a.txt", Manifest("app.Main"), ""},
    };
    const std::string config = "option=1\n";
    const size_t imageSize = SlotImage().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(out.c_str());
        std::string zip = MakeZip(c.name, c.manifest);
        RunResult r = PackBytes(&config, zip);
        if (c.mainClass.empty()) {
            ExpectRefused(r, "names no Main-Class");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        bool marked = c.mainClass.find('\xC3') != std::string::npos;
        EXPECT_EQ(EmbeddedText(ReadFile(out), imageSize, zip.size(), 0),
                  (marked ? "\xEF\xBB\xBF" : "") + config + "mainclass=" + c.mainClass + "\n");
    }
}

TEST_F(PackTest, ReadsManifestsTheJarToolWrites) {
    // Longer than a manifest line, so the jar tool folds it; deflated and stored.
    const std::string mainClass = "com.example.a.rather.long.package.name.that.the.jar.tool.must.fold.Main";
    std::string manifest = Put("manifest.txt", "Main-Class: " + mainClass + "\n");
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        std::string jar = dir / (stored ? "stored.jar" : "deflated.jar");
        std::vector<std::string> args{LVR_JAR, "--create", "--file", jar, "--manifest", manifest};
        if (stored) args.push_back("--no-compress");
        args.insert(args.end(), {"-C", LVR_TEST_CLASSES, "."});
        RunResult made = lvrtest::Run(args);
        ASSERT_EQ(made.status, 0) << made.err;
        if (stored) {
            ASSERT_EQ(ReadFile(jar).find(mainClass), std::string::npos) << "the jar tool did not fold it";
        }
        RunResult r = RunPack({"--launcher", PACK_SLOT_IMAGE, "--jar", jar, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string app = ReadFile(out);
        EXPECT_EQ(EmbeddedText(app, SlotImage().size(), ReadFile(jar).size(), 0), "mainclass=" + mainClass + "\n");
    }
}

TEST_F(PackTest, ZipToolsAndTheJavaRuntimeReadThePackedFile) {
    // The jar as built, and the same jar behind a script whose bytes its offsets do not count.
    const std::string jar = ReadFile(TestJar());
    ASSERT_FALSE(jar.empty()) << TestJar();
    struct Case {
        const char* what;
        std::string archive;
    };
    const Case cases[] = {{"plain jar", jar}, {"jar behind a script", "#!/bin/sh\nexec java -jar \"$0\"\n" + jar}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string config = "mainclass=PackProbe\n";
        RunResult r = PackBytes(&config, c.archive);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string listing = CheckZipTools(out);
        EXPECT_NE(listing.find("PackProbe.class"), std::string::npos) << listing;
        EXPECT_NE(listing.find(kManifestName), std::string::npos) << listing;
        RunResult java = lvrtest::Run({Java(), "-cp", out, "PackProbe", "x"});
        EXPECT_EQ(java.status, 0) << java.err;
        EXPECT_EQ(java.out.rfind("PackProbe loaded from " + out + ", ", 0), 0u) << java.out << java.err;
        EXPECT_NE(java.out.find(", args x"), std::string::npos) << java.out;
    }
}

TEST_F(PackTest, InspectShowsTheLayout) {
    const std::string image = SlotImage();
    const std::string config = "option=-Xmx8m\nmainclass=app.Main\n";
    const std::string zip = MakeZip("a.txt", "hello");
    RunResult r = PackBytes(&config, zip, {"--comment", Put("comment", "note")});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t n = image.size() + config.size() + 20 + zip.size() + 4;
    size_t front = image.size() + config.size() + 20;
    char slot[32];
    snprintf(slot, sizeof slot, "0x%zx", FindSlot(image));
    RunOptions where;
    where.setEnv["HOME"] = "/home/someone";
    where.unsetEnv.push_back("XDG_CONFIG_HOME");
    RunResult shown = lvrtest::Run({LVR_PACK_BINARY, "--inspect", out}, where);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, "file: " + out + " (" + std::to_string(n) + " bytes)\n" + "launcher image: " +
                             std::to_string(image.size()) + " bytes, archive-length slot at offset " + slot + "\n" +
                             "configuration: " + std::to_string(config.size()) + " bytes at offset " +
                             std::to_string(image.size()) + ", no byte-order mark (read in the local encoding)\n" +
                             "integrity field: 16 bytes at offset " + std::to_string(front - 16) + "\n" +
                             "archive: " + std::to_string(zip.size()) + " bytes at offset " + std::to_string(front) +
                             ", 1 entry, offsets adjusted for the " + std::to_string(front) + " bytes in front\n" +
                             "comment: 4 bytes\n" + "main class: app.Main\n" +
                             "per-user file: ${XDG_CONFIG_HOME:-$HOME/.config}/app/app.cfg (here: "
                             "/home/someone/.config/app/app.cfg)\n" +
                             "configuration text:\n" + config + "(end of configuration text)\n");
}

TEST_F(PackTest, InspectReportsWhatTheLauncherWouldGetWrong) {
    // Files lvr-pack would not write, laid out by hand.
    const std::string zip = MakeZip("a.txt", "hello");
    struct Case {
        const char* what;
        std::string config;
        std::string comment;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {"offsets not adjusted, comment length field 0",
         "mainclass=a.B",
         "xyz",
         {"offsets not adjusted", "comment: 3 bytes", "gives the comment as 0 bytes, but 3 follow"}},
        {"UTF-16 text", std::string("\xFF\xFEm\0", 4), "", {"UTF-16 LE", "main class: none"}},
        {"zero byte", std::string("a=1\0mainclass=a.B", 17), "", {"zero byte at offset 3", "main class: none"}},
        {"no configuration", "", "", {"configuration: 0 bytes", "configuration text: none", "main class: none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteGenerated(out, PACK_SLOT_IMAGE, c.config, zip, c.comment);
        RunResult r = RunPack({"--inspect", out});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& f : c.fragments) EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out;
    }
}

TEST_F(PackTest, InspectRefusesMalformedFiles) {
    const std::string image = SlotImage();
    const std::string zip = MakeZip("a.txt", "hello");
    const std::string config = "mainclass=a.B\n";
    std::string good = dir / "good";
    WriteGenerated(good, PACK_SLOT_IMAGE, config, zip);
    const std::string app = ReadFile(good);
    const size_t lengthAt = image.size() + config.size();
    auto withLength = [&](uint32_t length) {
        std::string a = app;
        Set32(a, lengthAt, length);
        return a;
    };
    auto generated = [&](const std::string& archive, const std::string& comment, int64_t archiveLength) {
        WriteGenerated(good, PACK_SLOT_IMAGE, config, archive, comment, archiveLength);
        return ReadFile(good);
    };
    MakeDirs(dir / "sub");
    struct Case {
        const char* what;
        std::string bytes;
        std::string fragment;
    };
    const Case cases[] = {
        {"empty", "", "is empty"},
        {"no slot", "#!/bin/sh\necho hello\n", "no archive-length slot"},
        {"the launcher as built", image, "is a launcher as built"},
        {"archive longer than the file", generated(zip, "", 100000000), "does not fit in the file"},
        {"negative archive length", generated(zip, "", 0xFFFFFFFF), "does not fit in the file"},
        {"archive length below a record", generated(zip, "", 21), "does not fit in the file"},
        {"text length past the start", withLength(0x7FFFFFFF), "length field"},
        {"negative text length", withLength(0x80000000), "length field"},
        {"slot behind the launcher image", withLength((uint32_t)(lengthAt - FindSlot(image) - 8)), "outside the"},
        {"no end record", generated("no archive here", "", -1), "no end-of-central-directory record"},
        {"comment of 51201 bytes", generated(zip, std::string(51201, 'c'), -1), "no end-of-central-directory record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = Put("bad", c.bytes);
        RunResult r = RunPack({"--inspect", file});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
    RunResult r = RunPack({"--inspect", dir / "sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
}

TEST_F(PackTest, InspectSurvivesEveryTruncationAndDamagedByteOfTheTrailer) {
    const std::string image = SlotImage();
    std::string config = "mainclass=a.B\n";
    RunResult packed = PackBytes(&config, MakeZip("a.txt", "hello"), {"--comment", Put("comment", "hi")});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::string app = ReadFile(out);
    std::string file = dir / "bad";
    for (size_t at = image.size() - 64; at < app.size(); ++at) {
        for (int damage = 0; damage < 2; ++damage) {
            std::string bytes = app;
            if (damage)
                bytes[at] = (char)~bytes[at];
            else
                bytes.resize(at);
            WriteFile(file, bytes);
            RunResult r = RunPack({"--inspect", file});
            ASSERT_EQ(r.signal, 0) << "at " << at;
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "at " << at << ": " << r.err;
            if (r.status == 1) {
                ASSERT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
            }
        }
    }
}

TEST(PackCommandLine, HelpVersionAndUsageErrors) {
    RunResult help = RunPack({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* option :
         {"--launcher", "--jar", "--config", "--comment", "--output", "-o", "--inspect", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    RunResult version = RunPack({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("lvr-pack ", 0), 0u) << version.out;

    TempDir dir;
    std::string jar = dir / "a.jar";
    WriteFile(jar, MakeZip("a.txt", "x"));
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    const Case cases[] = {
        {{}, "nothing to do"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"-x"}, "unknown option -x"},
        {{"--desktop=yes"}, "option --desktop takes no value"},
        {{"--desk=yes"}, "option --desktop takes no value"},
        {{"--tar=" + dir / "a.tar.gz", "-Qh"}, "unknown option -Q\n"},
        {{"--version=1.0", "--jar", jar}, "option --version takes a value only with --deb or --rpm"},
        {{"--jar"}, "needs a value"},
        {{"--launcher", PACK_SLOT_IMAGE, "--jar", jar}, "no output"},
        {{"--jar", jar, "-o", dir / "app"}, "no --launcher"},
        {{"--launcher", PACK_SLOT_IMAGE, "-o", dir / "app"}, "no --jar"},
        {{"--inspect", jar, "--jar", jar}, "--inspect takes no other options"},
        {{"--inspect", jar, "extra"}, "unexpected argument extra"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        RunResult r = RunPack(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        for (unsigned char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch < 0x7F)) << r.err;
        EXPECT_FALSE(Exists(dir / "app"));
    }
}

TEST_F(PackTest, ReplacesAnExistingOutput) {
    WriteFile(out, std::string(100000, 'o'), 0600);
    std::string config = "mainclass=a.B\n";
    const std::string zip = MakeZip("a.txt", "x");
    RunResult r = PackBytes(&config, zip);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(out) == ExpectedApp(SlotImage(), config, zip, ""));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
