// Loading from real generated executables: the probe (the configuration sources alone, with its own
// archive-length slot) is written out with a trailer and an archive, run, and asked what it read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::MakeZip;
using lvrtest::ReadFile;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;
using lvrtest::WriteGenerated;

const std::string kZip = MakeZip("a.txt", "hello");

// Writes value into the first four bytes of the image's one archive-length slot (WriteGenerated takes
// no negative lengths).
void PatchSlot(std::string& bytes, uint32_t value) {
    size_t marker = bytes.find("L7V3R9K");
    ASSERT_NE(marker, std::string::npos);
    ASSERT_EQ(bytes.find("L7V3R9K", marker + 1), std::string::npos);
    for (int i = 0; i < 4; ++i) bytes[marker - 8 + i] = (char)(value >> (8 * i));
}

class Loader : public ::testing::Test {
protected:
    // A generated executable at dir/name with the embedded text config.
    std::string Make(const std::string& name, const std::string& config, const std::string& comment = "",
                     int64_t archiveLength = -1) {
        std::string path = dir / name;
        lvrtest::MakeDirs(path.substr(0, path.rfind('/')));
        WriteGenerated(path, CONFIG_PROBE, config, kZip, comment, archiveLength);
        return path;
    }
    RunResult Probe(const std::string& exe, std::vector<std::string> requests, RunOptions options = RunOptions()) {
        requests.insert(requests.begin(), exe);
        options.setEnv["LVR_TRACE"] = "1";
        options.setEnv["LC_ALL"] = "C.UTF-8";
        // A HOME of the test's own, so that no per-user file of the machine's joins in.
        if (!options.setEnv.count("HOME")) options.setEnv["HOME"] = dir / "home";
        if (!options.setEnv.count("XDG_CONFIG_HOME")) options.unsetEnv.push_back("XDG_CONFIG_HOME");
        if (options.timeoutSeconds == 120) options.timeoutSeconds = 30;
        RunResult r = lvrtest::Run(requests, options);
        EXPECT_FALSE(r.timedOut) << exe;
        EXPECT_EQ(r.signal, 0) << exe << "\n" << r.err;
        EXPECT_EQ(r.status, 0) << exe << "\n" << r.err;
        return r;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The per-user file of an executable called name, below the test's HOME.
    std::string UserFile(const std::string& name, const std::string& text, int mode = 0644) {
        std::string path = dir / ("home/.config/" + name + "/" + name + ".cfg");
        lvrtest::MakeDirs(path.substr(0, path.rfind('/')));
        unlink(path.c_str());
        WriteFile(path, text, mode);
        chmod(path.c_str(), mode);  // whatever the umask took away
        return path;
    }

    TempDir dir;
};

TEST_F(Loader, EmbeddedTextAndFields) {
    const std::string config = "mainclass=demo.Main\r\noption=-Xmx64m\noption=-Da=%APPLICATION_HOME%\n";
    std::string exe = Make("app/run", config);
    RunOptions o;
    o.cwd = dir.path();
    RunResult r = Probe(exe, {"embedded", "mainclass", "all", "option", "fields"}, o);
    EXPECT_TRUE(Has(r.out, "embedded mainclass=[demo.Main]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "all option=2 [-Xmx64m] [-Da=" + dir.path() + "/app/]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "exePath=" + exe + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "appHome=" + dir.path() + "/app/\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "workDir=" + dir.path() + "/\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "externalLength=0\n")) << r.out;
    std::string size = std::to_string(ReadFile(exe).size());
    EXPECT_TRUE(Has(r.err, "lvr: executable " + exe + ": " + size + " bytes, archive " + std::to_string(kZip.size()) +
                               ", comment 0, configuration " + std::to_string(config.size()) + " bytes\n"))
        << r.err;
}

TEST_F(Loader, ExternalFileComesFirstButNotForEmbeddedOnlyKeys) {
    std::string exe = Make("run", "stdout=emb.log\nmainclass=emb.Main\noption=-Demb\n");
    WriteFile(dir / "run.cfg", "stdout=ext.log\nmainclass=ext.Main\noption=-Dext");
    RunResult r = Probe(exe, {"first", "stdout", "embedded", "mainclass", "all", "option", "fields"});
    EXPECT_TRUE(Has(r.out, "first stdout=[ext.log]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "embedded mainclass=[emb.Main]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "all option=2 [-Dext] [-Demb]\n")) << r.out;
    // The external text, its CR LF included, counts as the external part.
    EXPECT_TRUE(Has(r.out, "externalLength=" + std::to_string(46 + 2) + "\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "lvr: external configuration " + dir / "run.cfg" + ": read, 46 bytes\n")) << r.err;
}

TEST_F(Loader, CandidateNamesInOrder) {
    struct Case {
        const char* exe;
        std::vector<const char*> present;  // in the order written; each file names itself
        const char* read;                  // the one expected to be read, or "" for none
    } cases[] = {
        {"a/run", {"a/run.cfg"}, "a/run.cfg"},
        {"b/run", {"b/run.config"}, "b/run.config"},
        {"c/run", {"c/run.config", "c/run.cfg"}, "c/run.cfg"},
        {"d/run.bin", {"d/run.bin.cfg"}, "d/run.bin.cfg"},
        {"e/run.bin", {"e/run.bin.config"}, "e/run.bin.config"},
        {"f/run.bin", {"f/run.cfg"}, "f/run.cfg"},
        {"g/run.bin", {"g/run.config"}, "g/run.config"},
        {"h/run.bin", {"h/run.cfg", "h/run.bin.config"}, "h/run.bin.config"},
        {"i/run.bin", {"i/run.config", "i/run.cfg"}, "i/run.cfg"},
        // The dot belongs to a directory: the name has no extension.
        {"x.d/run", {"x.d/run.cfg"}, "x.d/run.cfg"},
        {"y.d/run", {"y.cfg", "y.config", "y.d/run.config"}, "y.d/run.config"},
        {"z.d/run", {"z.cfg", "z.d/.cfg"}, ""},
        {"w/run.a.b", {"w/run.a.cfg"}, "w/run.a.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        std::string exe = Make(c.exe, "");
        for (const char* p : c.present) WriteFile(dir / p, std::string("who=") + p + "\n");
        RunResult r = Probe(exe, {"first", "who"});
        EXPECT_TRUE(Has(r.out, std::string("first who=[") + c.read + "]\n")) << r.out;
    }
}

TEST_F(Loader, FoundNextToTheTargetOfASymbolicLink) {
    std::string exe = Make("real/run", "k=emb\n");
    WriteFile(dir / "real/run.cfg", "where=real\n");
    lvrtest::MakeDirs(dir / "links");
    WriteFile(dir / "links/run.cfg", "where=link\n");
    ASSERT_EQ(symlink(exe.c_str(), (dir / "links/run").c_str()), 0);
    RunResult r = Probe(dir / "links/run", {"first", "where", "fields"});
    EXPECT_TRUE(Has(r.out, "first where=[real]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "appHome=" + dir.path() + "/real/\n")) << r.out;
}

TEST_F(Loader, DisableExternal) {
    struct Case {
        const char* line;
        bool removed;
    } cases[] = {
        {"disableexternal=TRUE", true},   {"disableexternal = true", true},  {"DisableExternal=True", true},
        {"disableexternal=true ", false}, {"disableexternal=yes", false},    {"disableexternal=1", false},
        {"disableexternal=", false},      {"disableexternal=truely", false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name = "d" + std::to_string(i++) + "/run";
        std::string exe = Make(name, std::string(c.line) + "\nstdout=emb\noption=-Demb\n");
        WriteFile(dir / (name + ".cfg"), "stdout=ext\noption=-Dext\n");
        RunResult r = Probe(exe, {"first", "stdout", "all", "option", "fields"});
        if (c.removed) {
            EXPECT_TRUE(Has(r.out, "first stdout=[emb]\n")) << r.out;
            EXPECT_TRUE(Has(r.out, "all option=1 [-Demb]\n")) << r.out;
            EXPECT_TRUE(Has(r.out, "externalLength=0\n")) << r.out;
            EXPECT_TRUE(Has(r.err, "disableexternal")) << r.err;
        } else {
            EXPECT_TRUE(Has(r.out, "first stdout=[ext]\n")) << r.out;
            EXPECT_TRUE(Has(r.out, "all option=2 [-Dext] [-Demb]\n")) << r.out;
        }
    }
    // Set in the external file it does nothing; an embedded-only text without external part stays whole.
    std::string exe = Make("e/run", "stdout=emb\n");
    WriteFile(dir / "e/run.cfg", "disableexternal=true\nstdout=ext\n");
    EXPECT_TRUE(Has(Probe(exe, {"first", "stdout"}).out, "first stdout=[ext]\n"));
    std::string alone = Make("f/run", "disableexternal=true\nstdout=emb\n");
    EXPECT_TRUE(Has(Probe(alone, {"first", "stdout"}).out, "first stdout=[emb]\n"));
}

TEST_F(Loader, IndexedBeforeAnyLookup) {
    struct Case {
        const char* name;
        const char* embedded;
        const char* external;  // null: none
        const char* stdoutValue;
    } cases[] = {
        {"embedded only", "stdout=emb\n", nullptr, "emb"},
        {"external and embedded", "stdout=emb\n", "stdout=ext", "ext"},
        {"external part removed", "disableexternal=true\nstdout=emb\n", "stdout=ext\n", "emb"},
        {"nothing at all", "", nullptr, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "i" + std::to_string(i++) + "/run";
        std::string exe = Make(name, c.embedded);
        if (c.external) WriteFile(dir / (name + ".cfg"), c.external);
        RunResult r = Probe(exe, {"indexed", "first", "stdout"});
        EXPECT_TRUE(Has(r.out, std::string("indexed=yes\nfirst stdout=[") + c.stdoutValue + "]\n")) << r.out;
    }
}

TEST_F(Loader, EmptyAndUtf16ExternalFiles) {
    std::string exe = Make("a/run", "k=emb\n");
    WriteFile(dir / "a/run.cfg", "");
    RunResult r = Probe(exe, {"first", "k", "fields", "text"});
    EXPECT_TRUE(Has(r.out, "externalLength=0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "text=[k=emb\\x0A]\n")) << r.out;

    std::string exe2 = Make("b/run", "k=emb\n");
    WriteFile(dir / "b/run.cfg", std::string("\xFF\xFEk\0=\0\xE9\0\n\0", 10));
    RunResult r2 = Probe(exe2, {"first", "k", "text"});
    EXPECT_TRUE(Has(r2.out, "first k=[\\xC3\\xA9]\n")) << r2.out;
    EXPECT_TRUE(Has(r2.out, "text=[k=\\xC3\\xA9\\x0A\\x0D\\x0Ak=emb\\x0A]\n")) << r2.out;
}

TEST_F(Loader, EmbeddedTextIsCutAtItsFirstZeroByte) {
    std::string exe = Make("a/run", std::string("a=1\nb=2\0c=3\n", 12));
    RunResult r = Probe(exe, {"first", "a", "first", "b", "first", "c", "text"});
    EXPECT_TRUE(Has(r.out, "first b=[2]\nfirst c=[]\n")) << r.out;
    // The rest of the L bytes are zeros: nothing of "c=3" survives.
    EXPECT_TRUE(Has(r.out, "text=[a=1\\x0Ab=2]\n")) << r.out;
    // With the UTF-8 mark the zeros are appended too, and still end the text for every reader.
    std::string marked = Make("c/run", std::string("\xEF\xBB\xBF"
                                                   "a=1\nb=2\0c=3\n",
                                                   15));
    RunResult m = Probe(marked, {"first", "c", "text"});
    EXPECT_TRUE(Has(m.out, "first c=[]\ntext=[a=1\\x0Ab=2\\x00\\x00\\x00\\x00\\x00]\n")) << m.out;
    // UTF-16 embedded text ends right after its first character.
    std::string wide = Make("b/run", std::string("\xFF\xFEk\0=\0v\0", 8));
    EXPECT_TRUE(Has(Probe(wide, {"text"}).out, "text=[k]\n"));
}

TEST_F(Loader, CandidatesThatAreNotRegularFilesArePassedOver) {
    std::string exe = Make("a/run", "k=emb\n");
    lvrtest::MakeDirs(dir / "a/run.cfg");
    ASSERT_EQ(mkfifo((dir / "a/run.config").c_str(), 0644), 0);
    WriteFile(dir / "a/run.cfg.cfg", "unused=1\n");
    RunOptions o;
    o.timeoutSeconds = 20;
    RunResult r = Probe(exe, {"first", "k", "fields"}, o);
    EXPECT_TRUE(Has(r.out, "first k=[emb]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "externalLength=0\n")) << r.out;
    EXPECT_TRUE(Has(r.err, dir / "a/run.cfg" + ": not a regular file")) << r.err;
    EXPECT_TRUE(Has(r.err, dir / "a/run.config" + ": not a regular file")) << r.err;

    // With a regular file among the later candidates, that one is read.
    std::string bin = Make("b/run.bin", "k=emb\n");
    lvrtest::MakeDirs(dir / "b/run.bin.cfg");
    ASSERT_EQ(mkfifo((dir / "b/run.bin.config").c_str(), 0644), 0);
    WriteFile(dir / "b/run.cfg", "k=ext\n");
    EXPECT_TRUE(Has(Probe(bin, {"first", "k"}, o).out, "first k=[ext]\n"));
}

TEST_F(Loader, UnreadableCandidateIsPassedOver) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    std::string exe = Make("a/run", "k=emb\n");
    WriteFile(dir / "a/run.cfg", "k=hidden\n", 0000);
    WriteFile(dir / "a/run.config", "k=ext\n");
    EXPECT_TRUE(Has(Probe(exe, {"first", "k"}).out, "first k=[ext]\n"));
}

TEST_F(Loader, CommentAtTheEdgeOfTheSearchWindow) {
    std::string fits = Make("a/run", "mainclass=a.B\n", std::string(51200, 'c'));
    RunResult r = Probe(fits, {"embedded", "mainclass"});
    EXPECT_TRUE(Has(r.out, "embedded mainclass=[a.B]\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "comment 51200, configuration 14 bytes")) << r.err;

    std::string beyond = Make("b/run", "mainclass=a.B\n", std::string(51201, 'c'));
    WriteFile(dir / "b/run.cfg", "k=ext\n");
    RunResult r2 = Probe(beyond, {"embedded", "mainclass", "first", "k"});
    EXPECT_TRUE(Has(r2.out, "embedded mainclass=[]\nfirst k=[ext]\n")) << r2.out;
    EXPECT_TRUE(Has(r2.err, "embedded configuration ignored: no archive end record")) << r2.err;
}

TEST_F(Loader, MalformedTrailersLeaveTheEmbeddedTextEmpty) {
    const std::string config = "mainclass=a.B\nk=emb\n";
    struct Case {
        const char* name;
        int64_t archiveLength;  // -1: the archive's own; else patched into the slot
        int64_t textLength;     // -1: the text's own; else patched in
        size_t cut;             // bytes removed from the end
    } cases[] = {
        {"archive length bigger than the file", 10000000, -1, 0},
        {"archive length negative", -100000, -1, 0},
        {"archive length INT32_MIN", INT32_MIN, -1, 0},
        {"text length negative", -1, -5, 0},
        {"text length INT32_MIN", -1, INT32_MIN, 0},
        {"text length beyond the start of the file", -1, 100000000, 0},
        {"truncated by one byte", -1, -1, 1},
        {"truncated into the archive", -1, -1, 30},
        {"truncated into the text", -1, -1, kZip.size() + 16 + 4 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string exe = Make(std::string("m") + c.name + "/run", config);
        std::string bytes = ReadFile(exe);
        if (c.archiveLength != -1) PatchSlot(bytes, (uint32_t)c.archiveLength);
        if (c.textLength != -1) {
            size_t at = bytes.size() - kZip.size() - 16 - 4;
            for (int i = 0; i < 4; ++i) bytes[at + i] = (char)((uint64_t)c.textLength >> (8 * i));
        }
        bytes.resize(bytes.size() - c.cut);
        WriteFile(exe, bytes, 0755);
        WriteFile(exe + ".cfg", "ext=1\n");
        RunResult r = Probe(exe, {"embedded", "mainclass", "embedded", "k", "first", "ext"});
        EXPECT_TRUE(Has(r.out, "embedded mainclass=[]\nembedded k=[]\nfirst ext=[1]\n")) << r.out;
    }
}

TEST_F(Loader, SlotSecondHalfIsNotRead) {
    std::string exe = Make("a/run", "k=emb\n");
    std::string bytes = ReadFile(exe);
    size_t slot = bytes.find("L7V3R9K");
    ASSERT_NE(slot, std::string::npos);
    ASSERT_EQ(bytes.find("L7V3R9K", slot + 1), std::string::npos);
    for (int i = 4; i < 8; ++i) bytes[slot - 8 + i] = '\xA5';
    WriteFile(exe, bytes, 0755);
    EXPECT_TRUE(Has(Probe(exe, {"first", "k"}).out, "first k=[emb]\n"));
}

TEST_F(Loader, LauncherAsBuiltStartsWithAnEmptyEmbeddedText) {
    std::string exe = dir / "asbuilt";
    WriteFile(exe, ReadFile(CONFIG_PROBE), 0755);
    WriteFile(exe + ".cfg", "k=ext\n");
    RunResult r = Probe(exe, {"first", "k", "fields", "text"});
    EXPECT_TRUE(Has(r.out, "first k=[ext]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "payloadOffset=0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "text=[k=ext\\x0A\\x0D\\x0A]\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "embedded configuration ignored: " + exe + " is the launcher as built")) << r.err;
}

TEST_F(Loader, UnreadableCurrentDirectoryGivesDotSlash) {
    std::string exe = Make("a/run", "");
    std::string gone = dir / "gone";
    lvrtest::MakeDirs(gone);
    RunResult r = Probe("/bin/sh", {"-c", "cd '" + gone + "' && rmdir '" + gone + "' && exec " +
                                              lvrtest::ShellCommand({exe, "fields"})});
    EXPECT_TRUE(Has(r.out, "workDir=./\n")) << r.out << r.err;
}

// ---------------------------------------------------------------------------------------------------
// The per-user file: ${XDG_CONFIG_HOME:-$HOME/.config}/NAME/NAME.cfg

TEST_F(Loader, PerUserFileWinsAndItsListsComeLast) {
    std::string exe = Make("app/run", "stdout=emb\nmainclass=emb.Main\noption=-Demb\nk=emb\n");
    const std::string externalText = "stdout=ext\noption=-Dext\n";
    const std::string userText = "stdout=user\nmainclass=user.Main\noption=-Duser\n";
    WriteFile(dir / "app/run.cfg", externalText);
    std::string user = UserFile("run", userText);
    RunResult r = Probe(
        exe, {"first", "stdout", "first", "k", "embedded", "mainclass", "all", "option", "last", "option", "fields"});
    EXPECT_TRUE(Has(r.out, "first stdout=[user]\nfirst k=[emb]\nembedded mainclass=[emb.Main]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "all option=3 [-Duser] [-Dext] [-Demb]\nlast option=3 [-Dext] [-Demb] [-Duser]\n")) << r.out;
    // Both outside texts count as external; the per-user one with its CR LF.
    const int userBytes = (int)userText.size() + 2, externalBytes = (int)externalText.size() + 2;
    EXPECT_TRUE(Has(r.out, "externalLength=" + std::to_string(userBytes + externalBytes) + "\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "userLength=" + std::to_string(userBytes) + "\n")) << r.out;
    EXPECT_TRUE(
        Has(r.err, "lvr: per-user configuration " + user + ": read, " + std::to_string(userText.size()) + " bytes\n"))
        << r.err;
    // Left out again, for the runs that make what every user shares.
    RunResult d = Probe(exe, {"drop", "first", "stdout", "last", "option", "fields"});
    EXPECT_TRUE(Has(d.out, "first stdout=[ext]\nlast option=2 [-Dext] [-Demb]\n")) << d.out;
    EXPECT_TRUE(Has(d.out, "externalLength=" + std::to_string(externalBytes) + "\n")) << d.out;
}

TEST_F(Loader, PerUserFileOnlyWhenItIsTheUsersOwn) {
    std::string exe = Make("run", "k=emb\n");
    struct Case {
        const char* name;
        int mode;
        int owner;  // -1: the test's own user
        bool read;
    } cases[] = {
        {"0644", 0644, -1, true},
        {"0600", 0600, -1, true},
        {"0444", 0444, -1, true},
        {"its group may write", 0664, -1, false},
        {"anyone may write", 0646, -1, false},
        {"owned by another user", 0644, 65534, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = UserFile("run", "k=user\n", c.mode);
        if (c.owner >= 0) {
            if (geteuid() != 0) continue;  // only root can give a file away
            ASSERT_EQ(chown(path.c_str(), (uid_t)c.owner, (gid_t)c.owner), 0);
        }
        RunResult r = Probe(exe, {"first", "k"});
        EXPECT_TRUE(Has(r.out, std::string("first k=[") + (c.read ? "user" : "emb") + "]\n")) << r.out << r.err;
        if (!c.read) {
            EXPECT_TRUE(Has(r.err, path + ": ")) << r.err;
        }
    }
}

TEST_F(Loader, PerUserFileThatIsNoFile) {
    std::string exe = Make("run", "k=emb\n");
    std::string path = UserFile("run", "");
    unlink(path.c_str());
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* expected;
    } cases[] = {
        {"a directory", [&] { lvrtest::MakeDirs(path); }, "emb"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "emb"},
        {"a link to the user's own file",
         [&] {
             WriteFile(dir / "elsewhere.cfg", "k=linked\n");
             ASSERT_EQ(symlink((dir / "elsewhere.cfg").c_str(), path.c_str()), 0);
         },
         "linked"},
        {"a link to nowhere", [&] { ASSERT_EQ(symlink((dir / "nowhere").c_str(), path.c_str()), 0); }, "emb"},
        {"a loop of links", [&] { ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0); }, "emb"},
    };
    RunOptions o;
    o.timeoutSeconds = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvrtest::Run({"/bin/rm", "-rf", path});
        c.make();
        EXPECT_TRUE(Has(Probe(exe, {"first", "k"}, o).out, std::string("first k=[") + c.expected + "]\n"));
    }
}

TEST_F(Loader, PerUserFileIsFoundBelowXdgConfigHomeThenHome) {
    std::string exe = Make("a/run.bin", "k=emb\n");
    UserFile("run.bin", "k=home\n");
    std::string xdg = dir / "xdg/run.bin/run.bin.cfg";
    lvrtest::MakeDirs(dir / "xdg/run.bin");
    WriteFile(xdg, "k=xdg\n");
    struct Case {
        const char* xdg;   // null: unset
        const char* home;  // null: the test's; "-": unset
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "home"}, {"", nullptr, "home"}, {"xdg", nullptr, "home"},  // relative: not a base directory
        {"XDG", nullptr, "xdg"},                                                      // the absolute one
        {"XDG/", "-", "xdg"},       {nullptr, "-", "emb"}, {nullptr, "home", "emb"}, {nullptr, "", "emb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (c.xdg ? c.xdg : "(unset)") +
                     " HOME=" + (c.home ? c.home : "(the test's)"));
        RunOptions o;
        if (c.xdg) {
            std::string x = c.xdg;
            if (x.rfind("XDG", 0) == 0) x = dir / "xdg" + x.substr(3);
            o.setEnv["XDG_CONFIG_HOME"] = x;
        }
        if (c.home && std::string(c.home) == "-") {
            o.setEnv["HOME"] = "";
            o.unsetEnv.push_back("HOME");
        } else if (c.home) {
            o.setEnv["HOME"] = c.home;
        }
        RunResult r = Probe(exe, {"first", "k"}, o);
        EXPECT_TRUE(Has(r.out, std::string("first k=[") + c.expected + "]\n")) << r.out << r.err;
    }
}

TEST_F(Loader, PerUserFileNotReadWithDisableExternal) {
    std::string exe = Make("run", "disableexternal=true\nk=emb\n");
    UserFile("run", "k=user\n");
    RunResult r = Probe(exe, {"first", "k", "fields"});
    EXPECT_TRUE(Has(r.out, "first k=[emb]\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "userLength=0\n")) << r.out;
    EXPECT_TRUE(Has(r.err, "disableexternal: no per-user configuration is read")) << r.err;
}

TEST_F(Loader, PerUserFileContent) {
    std::string exe = Make("run", "k=emb\nz=emb\n");
    WriteFile(dir / "run.cfg", "e=ext\n");
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "line" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    many += "k=last of 10000\n";
    struct Case {
        const char* name;
        std::string text;
        const char* k;  // what "first k" gives
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBFk=marked\n", "marked"},
        {"UTF-16 with its mark", std::string("\xFF\xFEk\0=\0w\0\n\0", 10), "w"},
        {"a zero byte ends its text only", std::string("j=1\n\0k=hidden\n", 15), "emb"},
        {"a zero byte after the mark", std::string("\xEF\xBB\xBFj=1\0k=hidden\n", 17), "emb"},
        {"10,000 lines", many, "last of 10000"},
        {"no line end at the end", "k=unended", "unended"},
        {"a line end of its own kind", "k=cr\r", "cr"},
        {"empty", "", "emb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserFile("run", c.text);
        RunResult r = Probe(exe, {"first", "k", "first", "e", "first", "z"});
        EXPECT_TRUE(Has(r.out, std::string("first k=[") + c.k + "]\nfirst e=[ext]\nfirst z=[emb]\n")) << r.out;
    }
}

}  // namespace
