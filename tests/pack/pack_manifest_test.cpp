// lvr-pack and the attributes of the JAR manifest that java -jar acts on beyond Main-Class: which
// become option lines of the embedded configuration and where, which are reported, manifests that
// are malformed or cannot be read, and what --inspect shows. Against the stand-in launcher image;
// tests/apps runs such applications on real runtimes.
#include <gtest/gtest.h>
#include <unistd.h>

#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;
using namespace std::string_literals;

namespace {

const char kManifestName[] = "META-INF/MANIFEST.MF";
// Expected once in front of the carried lines, and not at all when nothing is carried.
const char kHeading[] = "# from the JAR manifest, as java -jar applies it\n";

// Counts the lines that start with the prefix. An empty prefix matches each line, which gives the
// number of lines: for "a\nb\n" the search starts at 0 and 2, then at 4, the end of the text, so
// the result is 2 and the final break adds no empty line.
size_t CountLines(const std::string& text, const std::string& prefix) {
    size_t n = 0;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, prefix.size(), prefix) == 0) ++n;
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return n;
}

// A MakeZip archive whose one entry claims a compression method lvr-pack cannot read.
std::string WithMethod(std::string zip, uint16_t method) {
    // The end record of a zip without a comment is 22 bytes long and holds the directory's offset
    // at its byte 16, which is 6 bytes before the end of the file. An archive with a comment would
    // break this.
    size_t directory = Get32(zip, zip.size() - 6);
    // The method stands at byte 8 of the entry's local header, which starts the file, and at byte
    // 10 of its directory record. Both are changed so that they agree whichever one is read.
    for (size_t at : {size_t(8), directory + 10}) {
        // Zip numbers are little-endian, so 99 is stored as 0x63 and then 0x00.
        zip[at] = (char)(method & 0xFF);
        zip[at + 1] = (char)(method >> 8);
    }
    return zip;
}

// Gives each test its own directory, with the input files and the packed file in it. PackManifest
// makes the file and Embedded reads the configuration text back out of it.
class PackManifestTest : public ::testing::Test {
protected:
    // A non-empty archive is packed as it is, and the manifest argument is then unused; otherwise
    // a JAR holding just the manifest is made. A null config leaves out --config. The result is
    // returned unchecked, because some callers expect packing to fail.
    RunResult PackManifest(const std::string& manifest, const std::string* config, const std::string& archive = "") {
        WriteFile(dir / "app.jar", archive.empty() ? MakeZip(kManifestName, manifest) : archive);
        std::vector<std::string> args{"--launcher", PACK_SLOT_IMAGE, "--jar", dir / "app.jar", "-o", out};
        if (config) {
            WriteFile(dir / "app.cfg", *config);
            args.insert(args.end(), {"--config", dir / "app.cfg"});
        }
        return RunPack(args);
    }

    // The size must be that of the archive just packed, since the text is located by the sizes of
    // the launcher image and the archive.
    std::string Embedded(size_t archiveSize) {
        return EmbeddedText(ReadFile(out), ReadFile(PACK_SLOT_IMAGE).size(), archiveSize, 0);
    }

    TempDir dir;
    // Must stay below dir, because members are initialised in the order they are declared and this
    // one uses dir.
    std::string out = dir / "app";
};

// Each row packs a manifest with a configuration and checks three results: the embedded text byte
// for byte, one line on standard output for each carried option, and the warnings on standard
// error. Carried options come before the configured ones, which therefore keep the last word.
TEST_F(PackManifestTest, CarriesModuleAttributesAsOptionsBeforeTheConfiguredOnes) {
    struct Case {
        const char* what;
        std::string manifest;
        std::string config;
        std::vector<std::string> options;   // the option values, in the order they must come
        std::vector<std::string> warnings;  // a fragment of each warning line, in order
        std::string mark = "";              // the UTF-8 mark the configuration keeps in front
        std::string after = "";             // what lvr-pack appends (a mainclass line)
    };
    // The option line shows where the carried options end up: they must stand before it.
    const std::string cfg = "option=-Xmx8m\nmainclass=app.Main\n";
    const std::string lang = "--add-opens=java.base/java.lang=ALL-UNNAMED";
    const std::string util = "--add-opens=java.base/java.util=ALL-UNNAMED";
    // A continuation line loses one leading blank, so "java.ut" and " il" join to java.util; where
    // the line starts with two, the second one still separates entries. The order is exports,
    // opens, native access, whatever the manifest's own order, and a repeated entry is carried
    // once. In the row past ten, Add-Opens has twelve bad entries: a to j are named and the last
    // two are counted, while those of Add-Exports are counted apart. A $ is doubled because the
    // launcher expands single ones.
    const Case cases[] = {
        {"two packages, CR LF",
         "Manifest-Version: 1.0\r\nAdd-Opens: java.base/java.lang java.base/java.util\r\n\r\n",
         cfg,
         {lang, util},
         {}},
        {"in the order java applies them, each once",
         "Enable-Native-Access: ALL-UNNAMED\nAdd-Opens: java.base/java.lang java.base/java.lang\n"
         "Add-Exports: java.base/sun.nio.ch\n",
         cfg,
         {"--add-exports=java.base/sun.nio.ch=ALL-UNNAMED", lang, "--enable-native-access=ALL-UNNAMED"},
         {}},
        {"folded at 72 bytes inside a name",
         "Manifest-Version: 1.0\r\nAdd-Opens: java.base/java.lang java.base/java.ut\r\n il java.desktop/sun.a\r\n "
         "wt\r\n",
         cfg,
         {lang, util, "--add-opens=java.desktop/sun.awt=ALL-UNNAMED"},
         {}},
        {"folded where a blank separates",
         "Add-Opens: java.base/java.lang\r\n  java.base/java.util\r\n",
         cfg,
         {lang, util},
         {}},
        {"LF breaks, no final break",
         "Main-Class: app.Main\nAdd-Exports: java.base/sun.nio.ch",
         cfg,
         {"--add-exports=java.base/sun.nio.ch=ALL-UNNAMED"},
         {}},
        {"CR breaks",
         "Add-Opens: java.base/java.io\rMain-Class: a.B\r",
         cfg,
         {"--add-opens=java.base/java.io=ALL-UNNAMED"},
         {}},
        {"any case, the last of two",
         "add-opens: java.base/java.io\r\nADD-OPENS: java.base/java.lang\r\n",
         cfg,
         {lang},
         {}},
        {"blanks around and between entries",
         "Add-Opens:   java.base/java.lang \t java.base/java.util  \r\n",
         cfg,
         {lang, util},
         {}},
        {"a trailing slash, as java splits", "Add-Opens: java.base/java.lang//\r\n", cfg, {lang}, {}},
        {"a dollar is kept from expansion",
         "Add-Opens: java.base/a$b\r\n",
         cfg,
         {"--add-opens=java.base/a$$b=ALL-UNNAMED"},
         {}},
        {"entries java -jar ignores are reported",
         "Add-Exports: java.base java.base/java.lang/x java.base/ /java.lang java.base/java.lang=ALL-UNNAMED "
         "java.base/java..lang java.base/1a java.base/a,b java.b\xC3\xA4se/x java.base/a\x01z java.base/java.lang\r\n",
         cfg,
         {"--add-exports=java.base/java.lang=ALL-UNNAMED"},
         {"entry \"java.base\" is not <module>/<package>", "entry \"java.base/java.lang/x\" is not",
          "entry \"java.base/\" is not", "entry \"/java.lang\" names no module",
          "\"java.base/java.lang=ALL-UNNAMED\" names no", "\"java.base/java..lang\" names no",
          "\"java.base/1a\" names no", "\"java.base/a,b\" names no", "\"java.b\xC3\xA4se/x\" names no",
          "\"java.base/a\\x01z\" names no"}},
        {"past ten entries java -jar ignores, a count",
         "Add-Opens: a b c d e f g h i j k l java.base/java.lang\r\nAdd-Exports: m n\r\n",
         cfg,
         {lang},
         {"Add-Exports entry \"m\"", "Add-Exports entry \"n\"", "entry \"a\"", "entry \"b\"", "entry \"c\"",
          "entry \"d\"", "entry \"e\"", "entry \"f\"", "entry \"g\"", "entry \"h\"", "entry \"i\"",
          "Add-Opens entry \"j\"", "Add-Opens: 2 more entries not carried"}},
        {"Enable-Native-Access with a trailing blank",
         "Enable-Native-Access: ALL-UNNAMED \r\n",
         cfg,
         {},
         {"Enable-Native-Access: \"ALL-UNNAMED \" is not ALL-UNNAMED"}},
        {"Enable-Native-Access naming a module",
         "Enable-Native-Access: com.example\r\n",
         cfg,
         {},
         {"\"com.example\" is not ALL-UNNAMED"}},
        {"what the launcher cannot do",
         "Launcher-Agent-Class: app.Agent\r\nJavaFX-Application-Class: app.Fx\r\n",
         cfg,
         {},
         {"Launcher-Agent-Class: app.Agent is not applied", "JavaFX-Application-Class: app.Fx is not applied"}},
        {"only in a per-entry section",
         "Manifest-Version: 1.0\r\n\r\nName: a/\r\nAdd-Opens: java.base/java.lang\r\n",
         cfg,
         {},
         {}},
        {"inside another header's continuation",
         "Class-Path: a.jar\r\n Add-Opens: java.base/java.lang\r\n",
         cfg,
         {},
         {}},
        {"after a line that is no header",
         "no header here\r\n Add-Opens: x/y\r\nAdd-Opens: java.base/java.lang\r\n",
         cfg,
         {lang},
         {}},
        {"after the configuration's UTF-8 mark",
         "Add-Opens: java.base/java.lang\r\n",
         "\xEF\xBB\xBFoption=-Xmx8m\r\nmainclass=app.Main\r\n",
         {lang},
         {},
         "\xEF\xBB\xBF"},
        {"the same option configured comes after",
         "Add-Opens: java.base/java.lang\r\n",
         "option=" + lang + "\nmainclass=app.Main\n",
         {lang},
         {}},
        {"main class from the manifest too",
         "Main-Class: app.Main\r\nAdd-Opens: java.base/java.lang\r\n",
         "",
         {lang},
         {},
         "",
         "mainclass=app.Main\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the row before must go, or it could stand in for one that this run failed to
        // write.
        unlink(out.c_str());
        RunResult r = PackManifest(c.manifest, &c.config);
        ASSERT_EQ(r.status, 0) << r.err;
        // The expected text is put together as mark, heading, options, then the configuration
        // without its mark. With the 3-byte UTF-8 mark the configuration is taken from its fourth
        // byte on, so the mark stays first in the text instead of ending up in the middle.
        std::string want = c.mark;
        if (!c.options.empty()) want += kHeading;
        for (const std::string& o : c.options) want += "option=" + o + "\n";
        want += c.config.substr(c.mark.size()) + c.after;
        // MakeZip is run again on the same manifest just for its size, which PackManifest does not
        // return.
        EXPECT_EQ(Embedded(MakeZip(kManifestName, c.manifest).size()), want);

        std::string jar = dir / "app.jar";
        // The count rules out extra messages, and the loop below checks that each option is named
        // together with the JAR it came from.
        EXPECT_EQ(CountLines(r.out, "lvr-pack: "), c.options.size()) << r.out;
        for (const std::string& o : c.options)
            EXPECT_NE(r.out.find(" of " + jar + "'s manifest: option=" + o + "\n"), std::string::npos) << r.out;
        std::string warningLine = "lvr-pack: warning: the manifest of " + jar + ": ";
        // With the number of warnings fixed, a reason that no row expects shows up as a failure
        // even when all the fragments are found.
        EXPECT_EQ(CountLines(r.err, warningLine), c.warnings.size()) << r.err;
        size_t at = 0;
        for (const std::string& w : c.warnings) {
            // The search goes on from the previous match, so the fragments must come in the order
            // given. After a miss the position stays put, and the remaining fragments are still
            // looked for.
            size_t found = r.err.find(w, at);
            EXPECT_NE(found, std::string::npos) << w << "\n" << r.err;
            if (found != std::string::npos) at = found;
        }
    }
}

// The launcher shows the image itself (desktop/), from the entry a splashimage line names.
TEST_F(PackManifestTest, CarriesTheSplashImageAsASplashimageLine) {
    // Empty strings in said, warning and inspect are claims of their own: nothing about the image
    // may then appear in that output.
    struct Case {
        const char* what;
        std::string attributes;            // manifest lines after Main-Class
        std::vector<std::string> entries;  // besides the manifest
        std::string config;
        std::string want;     // the embedded text
        std::string said;     // a fragment of lvr-pack's standard output, or empty for none about it
        std::string warning;  // a fragment of its one warning, or empty for none
        std::string inspect;  // what --inspect says of it, or empty for nothing
    };
    const std::string cfg = "mainclass=app.Main\n";
    const std::string heading = kHeading;
    // The literal is split because the c of "cran" would otherwise be read as a further hex digit
    // of \xA9.
    const std::string ecran = std::string("\xC3\xA9") + "cran.png";  // UTF-8
    // One blank after the colon belongs to the header, so two of them leave the name " s.png". An
    // ASCII configuration means the same with a UTF-8 mark in front, so it gets one along with the
    // UTF-8 name. The byte \xE9 before a line break is not UTF-8, so a mark would misdeclare that
    // configuration, and the image is reported instead of carried.
    const Case cases[] = {
        {"an entry of the JAR",
         "SplashScreen-Image: images/splash.png\r\n",
         {"images/splash.png"},
         cfg,
         heading + "splashimage=images/splash.png\n" + cfg,
         "manifest: splashimage=images/splash.png\n",
         "",
         "splashimage=images/splash.png, in the configuration\n"},
        {"after the options, in any case of the attribute's name",
         "splashscreen-image: s.gif\r\nAdd-Opens: java.base/java.lang\r\n",
         {"s.gif"},
         cfg,
         heading + "option=--add-opens=java.base/java.lang=ALL-UNNAMED\nsplashimage=s.gif\n" + cfg,
         "manifest: splashimage=s.gif\n",
         "",
         "splashimage=s.gif, in the configuration\n"},
        {"the name as written: blanks at its end and $ kept",
         "SplashScreen-Image: a $HOME b \r\n",
         {"a $HOME b "},
         cfg,
         heading + "splashimage=a $HOME b \n" + cfg,
         "manifest: splashimage=a $HOME b \n",
         "",
         "splashimage=a $HOME b , in the configuration\n"},
        {"no such entry (names match in case)",
         "SplashScreen-Image: gone.png\r\n",
         {"Gone.png"},
         cfg,
         cfg,
         "",
         "SplashScreen-Image: \"gone.png\" names no entry of the JAR",
         ""},
        {"empty", "SplashScreen-Image: \r\n", {}, cfg, cfg, "", "SplashScreen-Image: \"\" is empty", ""},
        {"a blank in front, which a line cannot hold",
         "SplashScreen-Image:  s.png\r\n",
         {" s.png"},
         cfg,
         cfg,
         "",
         "\" s.png\" starts with a blank",
         ""},
        {"the configuration names its own",
         "SplashScreen-Image: s.png\r\n",
         {"s.png"},
         "splashimage=mine.png\n" + cfg,
         "splashimage=mine.png\n" + cfg,
         "the configuration's splashimage=mine.png comes before the SplashScreen-Image",
         "",
         "splashimage=s.png, the configuration has splashimage=mine.png\n"},
        {"UTF-8, an ASCII configuration gets the mark",
         "SplashScreen-Image: " + ecran + "\r\n",
         {ecran},
         cfg,
         "\xEF\xBB\xBF" + heading + "splashimage=" + ecran + "\n" + cfg,
         "splashimage=" + ecran + "\n",
         "",
         "splashimage=" + ecran + ", in the configuration\n"},
        {"UTF-8, a configuration in another encoding",
         "SplashScreen-Image: " + ecran + "\r\n",
         {ecran},
         "# \xE9\n" + cfg,
         "# \xE9\n" + cfg,
         "",
         "is UTF-8, but the configuration has no UTF-8 byte-order mark",
         "splashimage=" + ecran + ", NOT in the configuration\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(out.c_str());
        // The main attributes come first and the row's own follow in the same section, with no
        // blank line between that would end it.
        std::vector<std::pair<std::string, std::string>> files = {
            {kManifestName, "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\n" + c.attributes}};
        // The contents are the same six bytes whatever the extension, since what matters to these
        // rows is which entry names exist.
        for (const std::string& e : c.entries) files.push_back({e, "GIF89a"});
        std::string zip = MakeZip(files);
        // The manifest argument is empty because the zip already holds the manifest.
        RunResult r = PackManifest("", &c.config, zip);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Embedded(zip.size()), c.want);
        // Compares two yes-or-no answers: splashimage is mentioned exactly when the row expects
        // it. This catches an unexpected message as well as a missing one.
        EXPECT_EQ(r.out.find("splashimage") != std::string::npos, !c.said.empty()) << r.out;
        if (!c.said.empty()) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        }
        // Counts warnings of all kinds, so a row that expects none also fails on one about
        // something else.
        EXPECT_EQ(CountLines(r.err, "lvr-pack: warning: "), c.warning.empty() ? 0u : 1u) << r.err;
        if (!c.warning.empty()) {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
        }

        RunResult shown = RunPack({"--inspect", out});
        EXPECT_EQ(shown.status, 0) << shown.err;
        const std::string line = "from the manifest (SplashScreen-Image): ";
        // Inspecting is a separate run that works from the packed file. A name that could not be
        // used at all is not listed, while the one held back for its encoding is, as NOT in the
        // configuration.
        EXPECT_EQ(shown.out.find(line) != std::string::npos, !c.inspect.empty()) << shown.out;
        if (!c.inspect.empty()) {
            EXPECT_NE(shown.out.find(line + c.inspect), std::string::npos) << shown.out;
        }
    }
}

// Odd manifests must neither crash lvr-pack nor stop it, as the main class comes from the
// configuration here. What gets carried from them is left open; its form is what is checked.
TEST_F(PackManifestTest, SurvivesMalformedManifests) {
    std::string everyByte;
    // Takes in the zero byte, CR, LF and the colon, which are the bytes that matter to a
    // line-based reader.
    for (int i = 0; i < 256; ++i) everyByte += (char)i;
    struct Case {
        const char* what;
        std::string manifest;
    };
    // The s suffix makes a std::string with its full length, so the zero bytes stay inside; a
    // plain literal would end at the first. The long line has a module name of 1,048,576 letters,
    // and after its second entry 65,536 slashes, to try the splitting on size alone.
    const Case cases[] = {
        {"every byte value", everyByte + everyByte},
        {"only continuation lines", " Add-Opens: java.base/java.lang\r\n  x\r\n"},
        {"zero bytes", "Add-Opens: java.base/\0java.lang\r\nAdd-\0Exports: a/b\r\nAdd-Opens: \0\r\n"s},
        {"empty names and values", ":\r\n: x\r\nAdd-Opens:\r\nAdd-Opens\r\nEnable-Native-Access:\r\n"},
        {"a long line", "Add-Opens: " + std::string(1 << 20, 'a') + "/b " + std::string(1 << 16, '/') + "\r\n"},
        {"many entries",
         [] {
             std::string m = "Add-Opens:";
             // The remainder leaves 100 different names among 20,000 entries, so nearly all of
             // them are duplicates to be dropped.
             for (int i = 0; i < 20000; ++i) m += " java.base/p" + std::to_string(i % 100);
             return m + "\r\n";
         }()},
        {"many distinct entries",
         [] {
             std::string m = "Add-Opens:";
             // Each step adds one well-formed entry that no other repeats and one without a slash.
             // That makes 100,000 of each, which tries both the search for duplicates and the
             // limit on warnings.
             for (int i = 0; i < 100000; ++i) m += " java.base/p" + std::to_string(i) + " x" + std::to_string(i);
             return m + "\r\n";
         }()},
        {"an empty manifest", ""},
        {"blank lines only", "\r\n\r\n\n\r"},
    };
    const std::string config = "mainclass=app.Main\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = PackManifest(c.manifest, &config);
        // Checked apart from the status, so that a crash is told from an ordinary refusal.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string embedded = Embedded(MakeZip(kManifestName, c.manifest).size());
        // Whatever was carried is whole option lines in front of the configuration.
        EXPECT_EQ(embedded.substr(embedded.size() - config.size()), config);
        // What is left after taking the configuration off the end is what lvr-pack added in front.
        std::string front = embedded.substr(0, embedded.size() - config.size());
        if (!front.empty()) {
            EXPECT_EQ(front.rfind(kHeading, 0), 0u) << front.substr(0, 200);
            // One heading and otherwise option lines: with two options carried, 2 + 1 must equal
            // the 3 lines counted by the empty prefix. A stray or broken line raises the total
            // alone and the two sides differ.
            EXPECT_EQ(CountLines(front, "option=--") + 1, CountLines(front, ""));
        }
    }
}

// The same archive is packed twice. With a mainclass line in the configuration the unreadable
// manifest costs a warning and its attributes; without one there is no main class to be had, so
// packing fails and leaves no file.
TEST_F(PackManifestTest, AManifestThatCannotBeReadStopsPackingOnlyWhenItMustNameTheMainClass) {
    const std::string manifest = "Main-Class: app.Main\r\nAdd-Opens: java.base/java.lang\r\n";
    const std::string archive = WithMethod(MakeZip(kManifestName, manifest), 99);
    // The second configuration is valid in itself and lacks just the main class, so the failure
    // can be put down to that.
    const std::string withMain = "mainclass=app.Main\n", without = "option=-Xmx8m\n";

    RunResult r = PackManifest("", &withMain, archive);
    // Everything below reads the packed file, so there is no point in going on without it.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Embedded(archive.size()), withMain);
    EXPECT_NE(r.err.find("compressed with method 99"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing of the manifest is carried"), std::string::npos) << r.err;

    // The first run left a file here. It has to be removed, or the last check, that a failed run
    // writes nothing, could not hold.
    unlink(out.c_str());
    r = PackManifest("", &without, archive);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("compressed with method 99, which lvr-pack cannot read; name the main class with a mainclass line"),
        std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists(out));
}

// Shows --inspect comparing the manifest with the embedded configuration as it finds them, also
// for files that lvr-pack did not put together. Attributes that the launcher does not apply are
// listed in both kinds of file.
TEST_F(PackManifestTest, InspectShowsWhatTheManifestAsksAndWhetherTheConfigurationCarriesIt) {
    const std::string manifest =
        "Main-Class: app.Main\r\nAdd-Opens: java.base/java.lang\r\nEnable-Native-Access: ALL-UNNAMED\r\n"
        "Launcher-Agent-Class: app.Agent\r\n";
    const std::string zip = MakeZip(kManifestName, manifest);
    // The shared beginnings stop at the comma, so that each row can add its own verdict, "in the
    // configuration" or "NOT in the configuration".
    const std::string lang = "from the manifest (Add-Opens): option=--add-opens=java.base/java.lang=ALL-UNNAMED, ";
    const std::string native = "from the manifest (Enable-Native-Access): option=--enable-native-access=ALL-UNNAMED, ";
    const std::string agent = "from the manifest: Launcher-Agent-Class: app.Agent is not applied: ";
    struct Case {
        const char* what;
        bool packed;  // by lvr-pack, else laid out by hand
        std::string archive;
        std::string config;
        std::vector<std::string> fragments;
    };
    // The hand-made file carries native access but not the opened package, so the two attributes
    // get different verdicts in one run. An empty configuration in the first row leaves both
    // options and the main class to be taken from the manifest.
    const Case cases[] = {
        {"packed", true, zip, "", {lang + "in the configuration\n", native + "in the configuration\n", agent}},
        {"laid out without them",
         false,
         zip,
         "mainclass=app.Main\noption=--enable-native-access=ALL-UNNAMED\n",
         {lang + "NOT in the configuration\n", native + "in the configuration\n", agent}},
        {"manifest that cannot be read",
         false,
         WithMethod(zip, 99),
         "mainclass=app.Main\n",
         {"note: the archive's manifest cannot be read (", "method 99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Packing would add the manifest's options itself, so the rows that need them absent have
        // the file laid out directly from its three parts.
        if (c.packed)
            ASSERT_EQ(PackManifest("", &c.config, c.archive).status, 0);
        else
            WriteGenerated(out, PACK_SLOT_IMAGE, c.config, c.archive);
        RunResult r = RunPack({"--inspect", out});
        EXPECT_EQ(r.status, 0) << r.err;
        for (const std::string& f : c.fragments) EXPECT_NE(r.out.find(f), std::string::npos) << f << "\n" << r.out;
        // The number of fragments doubles as the sign of a readable manifest: three where the
        // attributes are listed, two where just the note appears. A new row with another number of
        // fragments has to take this into account.
        EXPECT_EQ(r.out.find("from the manifest") != std::string::npos, c.fragments.size() == 3) << r.out;
    }
}

}  // namespace
