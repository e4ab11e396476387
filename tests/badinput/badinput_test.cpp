// Input a user can meet: damaged executables, odd configuration files, hostile environments, closed
// streams. Every run must end with a clear message (or the documented behaviour) and an exit status:
// never a signal, a hang or a sanitizer report. Most cases point the launcher at a stand-in libjvm
// whose VM creation fails at once, so the launcher does all of its own work and exits 4; those run in
// the sanitizer build too. Cases that need a real runtime are skipped there.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::MakeDirs;
using lvrtest::MakeZip;
using lvrtest::ReadFile;
using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;
using lvrtest::TempDir;
using lvrtest::WriteFile;

#ifdef LVR_BADINPUT_SANITIZED
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

#define NEEDS_REAL_RUNTIME()                                                                \
    if (kSanitized) {                                                                       \
        GTEST_SKIP() << "needs a Java runtime, which is unreliable under AddressSanitizer"; \
    }

const char* const kNotFound = "Java Runtime Environment not found.";
const char* const kStartsFailed = "Java Virtual Machine starts failed.";

const char* MessageFor(int status) {
    switch (status) {
        case 1:
            return kNotFound;
        case 2:
            return "Java Runtime Environment not valid.";
        case 4:
            return kStartsFailed;
        case 7:
            return "The main startup class could not be found.";
        default:
            return nullptr;
    }
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += (char)((v >> (8 * i)) & 0xFF);
}

// The pieces of a generated executable, so that any field can be made wrong.
struct Layout {
    std::string config;
    std::string archive = MakeZip("a.txt", "x");
    std::string comment;
    int64_t textLength = -1;     // -1: the config's length
    int64_t archiveLength = -1;  // -1: the archive's length
    uint32_t slotHigh = 0;       // the slot's second half, which nothing reads
};

class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        home = RealPath(dir.path());
        // Other users (the unreadable-file case runs as nobody) must reach everything but the file under test.
        chmod(home.c_str(), 0755);
        bin = home + "/bin";
        MakeDirs(bin);
        // Only "which" on the search path: "which java" then finds nothing, and no runtime of this
        // machine is found unless a case names one (or leaves the installed ones in, see Bare).
        const char* which = access("/usr/bin/which", X_OK) == 0 ? "/usr/bin/which" : "/bin/which";
        ASSERT_EQ(symlink(which, (bin + "/which").c_str()), 0);
        nojvm = home + "/nojvm/libjvm.so";
        MakeDirs(home + "/nojvm");
        WriteFile(nojvm, ReadFile(LVR_NOJVM), 0755);
        image = ReadFile(LVR_BINARY);
        ASSERT_FALSE(image.empty());
    }

    // A configuration that reaches the stand-in runtime: exit status 4 when nothing interferes.
    std::string Good(const std::string& more = "") const {
        return "mainclass=BenchHello\njvmdll=" + nojvm + "\n" + more;
    }

    std::string Bytes(const Layout& l) const {
        std::string file = image;
        size_t slot = lvrtest::FindSlot(file);
        EXPECT_NE(slot, std::string::npos);
        int64_t s = l.archiveLength == -1 ? (int64_t)l.archive.size() : l.archiveLength;
        for (int i = 0; i < 4; ++i) file[slot + i] = (char)((uint64_t)s >> (8 * i));
        for (int i = 0; i < 4; ++i) file[slot + 4 + i] = (char)(l.slotHigh >> (8 * i));
        file += l.config;
        Put32(file, (uint32_t)(l.textLength == -1 ? (int64_t)l.config.size() : l.textLength));
        file += std::string(16, '\0');
        file += l.archive;
        file += l.comment;
        return file;
    }

    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = home + "/" + name;
        WriteFile(path, bytes, 0755);
        return path;
    }
    std::string Write(const std::string& name, const Layout& l) const { return Write(name, Bytes(l)); }
    // For a case whose embedded text is lost or empty: an external file whose search order leaves out
    // the runtimes installed on this machine ("i"), which a configuration that names none would find.
    // Without them the order is the default's, and finding nothing ends with message 1 anywhere.
    std::string Bare(const std::string& path) const {
        WriteFile(path + ".cfg", "jre_order=cbse\n");
        return path;
    }

    RunOptions Env() const {
        RunOptions o;
        o.setEnv["PATH"] = bin;
        o.setEnv["LC_ALL"] = "C.UTF-8";
        if (kSanitized) {
            // Reports go to files, so they are seen even when the case closes standard error.
            o.setEnv["ASAN_OPTIONS"] = "log_path=" + home + "/sanitizer:exitcode=86";
            o.setEnv["UBSAN_OPTIONS"] = "log_path=" + home + "/sanitizer:print_stacktrace=1:halt_on_error=1";
        }
        o.unsetEnv = {"JAVA_HOME", "JRE_HOME",          "CLASSPATH",     "CLASS_PATH",
                      "LVR_TRACE", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS"};
        o.cwd = home;
        o.timeoutSeconds = 60;
        return o;
    }

    RunResult Run(const std::vector<std::string>& argv) const { return lvrtest::Run(argv, Env()); }
    RunResult Run(const std::vector<std::string>& argv, const RunOptions& o) const { return lvrtest::Run(argv, o); }

    // The run ended by itself, with this status and (when the stream was there to take it) its message.
    void ExpectEnds(const RunResult& r, int status, bool messageVisible = true) const {
        EXPECT_FALSE(r.timedOut) << "hung; stderr:\n" << r.err;
        EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << "; stderr:\n" << r.err;
        EXPECT_EQ(r.status, status) << "stderr:\n" << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
        if (messageVisible && MessageFor(status)) {
            EXPECT_NE(r.err.find(MessageFor(status)), std::string::npos) << r.err;
        }
        ExpectNoSanitizerLog();
    }

    void ExpectNoSanitizerLog() const {
        if (!kSanitized) return;
        RunResult ls = lvrtest::Run({"/bin/sh", "-c", "cat \"$0\"/sanitizer.* 2>/dev/null", home});
        EXPECT_EQ(ls.out, "") << "sanitizer report";
    }

    // Line "lvr: class path: ..." of a traced run.
    static std::string TracedClassPath(const RunResult& r) {
        size_t at = r.err.find("lvr: class path: ");
        if (at == std::string::npos) return "";
        size_t from = at + strlen("lvr: class path: ");
        return r.err.substr(from, r.err.find('\n', from) - from);
    }

    TempDir dir;
    std::string home, bin, nojvm, image;
};

// ---------------------------------------------------------------------------------------------------

TEST_F(BadInput, WellFormedFileReachesTheStandInRuntime) {
    // The control for every case below: the same layout, undamaged.
    Layout l;
    l.config = Good();
    ExpectEnds(Run({Write("app", l)}), 4);
}

TEST_F(BadInput, LauncherAsBuiltHasNoConfiguration) {
    std::string lvr = Bare(Write("lvr", image));
    ExpectEnds(Run({lvr}), 1);
    ExpectEnds(Run({lvr, "some", "arguments"}), 1);
}

TEST_F(BadInput, LauncherAsBuiltWithARuntimeHasNoMainClass) {
    NEEDS_REAL_RUNTIME();
    RunOptions o = Env();
    o.setEnv["JAVA_HOME"] = lvrtest::TestJre();
    ExpectEnds(Run({Write("lvr", image)}, o), 7);
}

TEST_F(BadInput, TruncatedExecutables) {
    Layout l;
    l.config = Good();
    l.comment = "a comment after the archive";
    std::string whole = Bytes(l);
    size_t text = image.size(), trailer = text + l.config.size(), archive = trailer + 20;
    size_t record = archive + l.archive.size() - 22, end = whole.size();
    struct Case {
        const char* name;
        size_t keep;
    } cases[] = {
        {"right after the launcher image", text},
        {"inside the configuration text", text + l.config.size() / 2},
        {"inside the text length", trailer + 2},
        {"inside the integrity field", trailer + 4 + 7},
        {"right before the archive", archive},
        {"inside the archive", archive + l.archive.size() / 2},
        {"inside the end-of-central-directory record", record + 10},
        {"inside the archive comment", record + 22 + 5},
        {"one byte short", end - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The embedded text no longer lies where the trailer says: it counts as empty. A shorter
        // comment is no damage at all: the comment is whatever follows the record.
        int status = c.keep > record + 22 ? 4 : 1;
        ExpectEnds(Run({Bare(Write("cut", whole.substr(0, c.keep)))}), status);
    }
}

TEST_F(BadInput, LengthsPointingOutsideTheFile) {
    const std::string config = Good();
    const int64_t before = (int64_t)(image.size() + config.size());  // bytes in front of the text length
    struct Case {
        const char* name;
        int64_t textLength, archiveLength;
        int status;
    } cases[] = {
        {"text longer than the file", 0x7FFFFFFF, -1, 1},
        {"text length -1", 0xFFFFFFFF, -1, 1},
        {"text length INT32_MIN", 0x80000000, -1, 1},
        {"text one byte longer than what precedes it", before + 1, -1, 1},
        {"text starting at the file's first byte", before, -1, 1},
        {"archive longer than the file", -1, 0x7FFFFFFF, 1},
        {"archive length -1", -1, 0xFFFFFFFF, 1},
        {"archive length INT32_MIN", -1, 0x80000000, 1},
        {"archive length 0", -1, 0, 1},
        {"archive length one byte short", -1, (int64_t)MakeZip("a.txt", "x").size() - 1, 1},
        {"archive length one byte long", -1, (int64_t)MakeZip("a.txt", "x").size() + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.config = config;
        l.textLength = c.textLength;
        l.archiveLength = c.archiveLength;
        ExpectEnds(Run({Bare(Write("app", l))}), c.status);
    }
}

TEST_F(BadInput, ArchiveCommentAtAndBeyondTheSearchWindow) {
    struct Case {
        const char* name;
        std::string comment;
        uint32_t slotHigh;
        int status;
    } cases[] = {
        {"comment of 51200 bytes", std::string(51200, 'c'), 0, 4},
        {"comment of 51201 bytes: the record is not found", std::string(51201, 'c'), 0, 1},
        {"signature inside the comment", "xx" + std::string("PK\x05\x06", 4) + std::string(40, 'c'), 0, 1},
        {"second half of the slot set", "", 0xFFFFFFFF, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.config = Good();
        l.comment = c.comment;
        l.slotHigh = c.slotHigh;
        ExpectEnds(Run({Bare(Write("app", l))}), c.status);
    }
}

TEST_F(BadInput, EmptyAndOneByteConfigurations) {
    for (const char* embedded : {"", "x", "\n", "=", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(std::string("embedded [") + embedded + "]");
        Layout l;
        l.config = embedded;
        ExpectEnds(Run({Bare(Write("app", l))}), 1);
    }
    Layout good;
    good.config = Good();
    std::string app = Write("app", good);
    for (const char* external : {"", "x", "\n", "\xFF", "\xFE\xFF", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(std::string("external [") + external + "]");
        WriteFile(app + ".cfg", external);
        ExpectEnds(Run({app}), 4);
    }
}

TEST_F(BadInput, TenMegabyteConfigurations) {
    std::string lines;
    while (lines.size() < 10u << 20)
        lines += "# padding line of a very long configuration " + std::to_string(lines.size()) + "\n";
    std::string oneLine = "option=-Dlong=" + std::string(10u << 20, 'v') + "\n";
    struct Case {
        const char* name;
        std::string embedded, external;
    } cases[] = {
        {"10 MB of lines after the settings", Good(lines), ""},
        {"10 MB of lines before the settings", lines + Good(), ""},
        {"one line of 10 MB", Good(oneLine), ""},
        {"external file of 10 MB", Good(), lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.config = c.embedded;
        std::string app = Write("app", l);
        unlink((app + ".cfg").c_str());
        if (!c.external.empty()) WriteFile(app + ".cfg", c.external);
        ExpectEnds(Run({app}), 4);
    }
}

TEST_F(BadInput, InvalidUtf8AndLoneSurrogates) {
    // Every key gets a value of broken text after its good first value; the single-value keys keep
    // their good one, the lists take the broken ones in as well.
    const std::string bad = "\xFF\xC3 \xED\xA0\x80 \xED\xBF\xBF \xC0\x80 \xF8\x88\x80\x80\x80 %\xFF% $\xFF \xE2\x82";
    std::string text = Good("stdout=\nstderr=\nforcecwd=\n");
    for (const char* key : {"export", "option", "property", "argv", "classpath", "libs", "jre_order", "jre", "vm",
                            "minjre", "maxjre", "mainclass", "jvmdll", "disableexternal"})
        text += std::string(key) + "=" + bad + "\n";
    text += "message=" + bad + "\n" + bad + "=" + bad + "\n";

    auto utf16 = [](const std::vector<unsigned> units, bool bigEndian) {
        std::string s = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (unsigned u : units) {
            char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
            s += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return s;
    };
    std::vector<unsigned> units;
    for (char c : std::string("option=-Dx=")) units.push_back((unsigned char)c);
    units.insert(units.end(), {0xD800, 'y', 0xDC00, 0xDBFF, '\n', 0xDFFF, 0xD83D, 0xDE00, 0xFFFF, '\n'});
    for (char c : std::string("property=y=")) units.push_back((unsigned char)c);
    units.insert(units.end(), {0xDC00, 0xD800, '\n'});

    struct Case {
        const char* name;
        std::string embedded, external, locale;
    } cases[] = {
        {"embedded, UTF-8 locale", text, "", "C.UTF-8"},
        {"embedded, C locale", text, "", "C"},
        {"embedded with a UTF-8 mark", "\xEF\xBB\xBF" + text, "", "C.UTF-8"},
        {"external, no mark", Good(), text, "C.UTF-8"},
        {"external UTF-16 LE with lone surrogates", Good(), utf16(units, false), "C.UTF-8"},
        {"external UTF-16 BE with lone surrogates", Good(), utf16(units, true), "C"},
        {"external UTF-16 with an odd last byte", Good(), utf16(units, false) + "\xD8", "C.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.config = c.embedded;
        std::string app = Write("app", l);
        unlink((app + ".cfg").c_str());
        if (!c.external.empty()) WriteFile(app + ".cfg", c.external);
        RunOptions o = Env();
        o.setEnv["LC_ALL"] = c.locale;
        ExpectEnds(Run({app, "\xFF", "\xED\xA0\x80"}, o), 4);
    }
}

TEST_F(BadInput, InvalidTextReachesJavaAsCharacters) {
    NEEDS_REAL_RUNTIME();
    std::string app = home + "/app";
    lvrtest::Pack(app,
                  "mainclass=BadInputEcho\njre=" + lvrtest::TestJre() +
                      "\nproperty=bad=a\xFF\xED\xA0\x80z\nargv=\xC3 \"\xF0\x9F\x98\x80\"\n",
                  lvrtest::TestJar());
    RunResult r = Run({app, "\xFF", "\xED\xA0\x80"});
    ExpectEnds(r, 0);
    // Whatever became of the broken bytes, every argument and the property arrived.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    EXPECT_NE(r.out.find("property 0061 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("arg D83D DE00"), std::string::npos) << r.out;
}

TEST_F(BadInput, LibsTreeTwoHundredLevelsDeep) {
    std::string deep = home + "/lib";
    for (int i = 0; i < 200; ++i) deep += "/d" + std::to_string(i);
    MakeDirs(deep);
    WriteFile(deep + "/deep.jar", "");
    WriteFile(home + "/lib/top.jar", "");
    Layout l;
    l.config = Good("libs=lib\n");
    RunOptions o = Env();
    o.setEnv["LVR_TRACE"] = "1";
    RunResult r = Run({Write("app", l)}, o);
    ExpectEnds(r, 4);
    std::string cp = TracedClassPath(r);
    EXPECT_NE(cp.find(":" + deep + "/deep.jar"), std::string::npos) << cp.substr(0, 300);
    EXPECT_NE(cp.find(":" + home + "/lib/top.jar"), std::string::npos);
}

TEST_F(BadInput, LibsTreeDeeperThanAPathCanName) {
    // 200 levels of 40-character names: about 8 KB, twice what a path may hold. Made one level at a
    // time relative to the last, since no path reaches the bottom.
    MakeDirs(home + "/lib");
    int fd = open((home + "/lib").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string name(40, 'n');
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << strerror(errno);
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        if (i % 20 == 0) close(openat(next, "level.jar", O_WRONLY | O_CREAT, 0644));
        close(fd);
        fd = next;
    }
    close(openat(fd, "bottom.jar", O_WRONLY | O_CREAT, 0644));
    close(fd);
    Layout l;
    l.config = Good("libs=lib\n");
    ExpectEnds(Run({Write("app", l)}), 4);
}

TEST_F(BadInput, LibsCycleThroughLinks) {
    MakeDirs(home + "/lib/sub");
    WriteFile(home + "/lib/x.jar", "");
    WriteFile(home + "/lib/sub/y.jar", "");
    ASSERT_EQ(symlink("..", (home + "/lib/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (home + "/lib/self").c_str()), 0);
    ASSERT_EQ(symlink(home.c_str(), (home + "/lib/sub/home").c_str()), 0);
    ASSERT_EQ(symlink("loop.jar", (home + "/lib/loop.jar").c_str()), 0);  // a link to itself
    Layout l;
    l.config = Good("libs=lib\nlibs=lib/sub/up\n");
    RunOptions o = Env();
    o.setEnv["LVR_TRACE"] = "1";
    RunResult r = Run({Write("app", l)}, o);
    ExpectEnds(r, 4);
    std::string cp = TracedClassPath(r);
    auto count = [&](const std::string& s) {
        size_t n = 0;
        for (size_t at = cp.find(s); at != std::string::npos; at = cp.find(s, at + 1)) ++n;
        return n;
    };
    // Once from each libs line, never through a link.
    EXPECT_EQ(count("x.jar"), 2u) << cp;
    EXPECT_EQ(count("y.jar"), 2u) << cp;
}

// Undoes a bind mount before the scratch directory is removed (declared after it, so destroyed first).
struct BindMount {
    std::string target;
    ~BindMount() {
        if (!target.empty()) umount2(target.c_str(), MNT_DETACH);
    }
};

TEST_F(BadInput, LibsCycleThroughABindMount) {
    MakeDirs(home + "/lib/a/inside");
    WriteFile(home + "/lib/x.jar", "");
    BindMount mounted;
    // The directory appears inside itself: the listing shows a plain directory, endlessly.
    if (mount((home + "/lib").c_str(), (home + "/lib/a/inside").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused here (" << strerror(errno)
                     << "); needs root outside a restricted container";
    mounted.target = home + "/lib/a/inside";
    Layout l;
    l.config = Good("libs=lib\n");
    RunOptions o = Env();
    o.setEnv["LVR_TRACE"] = "1";
    o.timeoutSeconds = 30;
    RunResult r = Run({Write("app", l)}, o);
    ExpectEnds(r, 4);
    EXPECT_NE(TracedClassPath(r).find(home + "/lib/x.jar"), std::string::npos);
}

// Runs argv as the unprivileged user nobody when the tests run as root, for whom every file is
// readable; empty when that cannot be arranged.
std::vector<std::string> AsUnprivileged(const std::vector<std::string>& argv, std::string* why) {
    if (geteuid() != 0) return argv;
    if (access("/usr/bin/setpriv", X_OK) != 0) {
        *why = "running as root and setpriv is not installed";
        return {};
    }
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> runnable = lvrtest::Runnable(argv);
    wrapped.insert(wrapped.end(), runnable.begin(), runnable.end());
    return wrapped;
}

TEST_F(BadInput, UnreadableExternalConfiguration) {
    Layout l;
    l.config = Good();
    std::string app = Write("app", l);
    std::string why;
    std::vector<std::string> argv = AsUnprivileged({app}, &why);
    if (argv.empty()) GTEST_SKIP() << why;
    WriteFile(app + ".cfg", "message=4=FROM-CFG\n", 0644);
    RunResult readable = Run(argv);
    if (readable.status == 126 || readable.err.find("setpriv:") != std::string::npos)
        GTEST_SKIP() << "cannot drop privileges here: " << readable.err;
    EXPECT_NE(readable.err.find("FROM-CFG"), std::string::npos) << "the control run must see the file";

    chmod((app + ".cfg").c_str(), 0);
    ExpectEnds(Run(argv), 4);
    // An unreadable candidate is passed over for the next one.
    WriteFile(app + ".config", "message=4=FROM-CONFIG\n", 0644);
    RunResult r = Run(argv);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("FROM-CONFIG"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("FROM-CFG"), std::string::npos) << r.err;
}

TEST_F(BadInput, ExternalConfigurationThatIsNotAFile) {
    Layout l;
    l.config = Good();
    std::string app = Write("app", l);
    std::string cfg = app + ".cfg";
    struct Case {
        const char* name;
        void (*make)(const std::string& path);
    } cases[] = {
        {"a directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"a FIFO with no writer", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"a link to /dev/null", [](const std::string& p) { ASSERT_EQ(symlink("/dev/null", p.c_str()), 0); }},
        {"a link to itself", [](const std::string& p) { ASSERT_EQ(symlink(p.c_str(), p.c_str()), 0); }},
    };
    for (const Case& c : cases) {
        for (bool withNext : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withNext ? ", then a readable .config" : ""));
            lvrtest::Run({"/bin/rm", "-rf", cfg, app + ".config"});
            c.make(cfg);
            if (withNext) WriteFile(app + ".config", "message=4=FROM-CONFIG\n");
            RunOptions o = Env();
            o.timeoutSeconds = 20;
            RunResult r = Run({app}, o);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 4) << r.err;
            EXPECT_NE(r.err.find(withNext ? "FROM-CONFIG" : kStartsFailed), std::string::npos) << r.err;
            ExpectNoSanitizerLog();
        }
    }
}

TEST_F(BadInput, RedirectTargetIsADirectory) {
    MakeDirs(home + "/logs");
    Layout l;
    l.config = Good("stdout=" + home + "/logs\nstderr=logs\n");
    // Nothing can be opened there: the streams stay where they were, and the message is seen.
    ExpectEnds(Run({Write("app", l)}), 4);
}

TEST_F(BadInput, RuntimeLibraryThatIsNotAFile) {
    MakeDirs(home + "/dir/libjvm.so");
    MakeDirs(home + "/jre-dir/lib/server/libjvm.so");
    MakeDirs(home + "/jre-fifo/lib/server");
    ASSERT_EQ(mkfifo((home + "/fifo.so").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((home + "/jre-fifo/lib/server/libjvm.so").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string setting;
    } cases[] = {
        {"jvmdll names a directory", "jvmdll=" + home + "/dir/libjvm.so"},
        {"jvmdll names a directory, relative", "jvmdll=dir/libjvm.so"},
        {"jvmdll names a FIFO with no writer", "jvmdll=" + home + "/fifo.so"},
        {"jvmdll names /dev/zero", "jvmdll=/dev/zero"},
        {"jre holds a directory named libjvm.so", "jre=" + home + "/jre-dir"},
        {"jre holds a FIFO named libjvm.so", "jre=" + home + "/jre-fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l;
        l.config = "mainclass=BenchHello\njre_order=cb\n" + c.setting + "\n";
        RunOptions o = Env();
        o.timeoutSeconds = 20;
        RunResult r = Run({Write("app", l)}, o);
        // Passed over as not loadable (1), or refused by the loader (2): either way with a message.
        EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << "\n" << r.err;
        ExpectEnds(r, r.status == 2 ? 2 : 1);
    }
}

TEST_F(BadInput, JavaLinkLoop) {
    // A "which" that answers with the "java" of the case; the link chain behind it is the fault.
    unlink((bin + "/which").c_str());
    WriteFile(bin + "/which", "#!/bin/sh\necho " + bin + "/java\n", 0755);
    MakeDirs(home + "/real/bin");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, text
    } cases[] = {
        {"java links to itself", {{"java", "java"}}},
        {"a cycle of three", {{"java", "a"}, {"a", "b"}, {"b", bin + "/java"}}},
        {"a link to a missing file", {{"java", "missing"}}},
        {"a link to a directory", {{"java", home + "/real/bin"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* n : {"java", "a", "b"}) unlink((bin + "/" + n).c_str());
        for (const auto& link : c.links) ASSERT_EQ(symlink(link.second.c_str(), (bin + "/" + link.first).c_str()), 0);
        Layout l;
        l.config = "mainclass=BenchHello\njre_order=s\n";
        RunOptions o = Env();
        o.timeoutSeconds = 20;
        ExpectEnds(Run({Write("app", l)}, o), 1);
    }
    // A chain longer than any bound a launcher should follow, ending at nothing.
    for (const char* n : {"java", "a", "b"}) unlink((bin + "/" + n).c_str());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(
            symlink(("l" + std::to_string(i + 1)).c_str(), (bin + (i ? "/l" + std::to_string(i) : "/java")).c_str()),
            0);
    Layout l;
    l.config = "mainclass=BenchHello\njre_order=s\n";
    ExpectEnds(Run({Write("app", l)}), 1);
}

TEST_F(BadInput, InheritedHandOffVariable) {
    Layout l;
    l.config = Good();
    std::string app = Write("app", l);
    char name[32];
    snprintf(name, sizeof name, "KEYSHM%08X", (unsigned)ftok(app.c_str(), 255));
    // Whatever another process left there is not an address in this one: garbage, an address in the
    // never-mapped first pages, one in kernel space, one with more digits than a pointer holds.
    for (const char* value : {"", "garbage", "-1", "0", "1000", "10", "FFFFFFFFFFFFF000", "C0000000",
                              "123456789ABCDEF0123", "DEADBEEF junk"}) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        RunOptions o = Env();
        o.setEnv[name] = value;
        ExpectEnds(Run({app}, o), 4);
    }
}

// A shell running script, where "$@" is the application (with the build's emulator in front of it).
std::vector<std::string> InShell(const char* shell, const std::string& script, const std::string& app) {
    std::vector<std::string> argv = {shell, "-c", script, shell};
    for (const std::string& word : lvrtest::Runnable({app})) argv.push_back(word);
    return argv;
}

TEST_F(BadInput, FewFileDescriptors) {
    Layout l;
    l.config = Good("libs=lib\nstdout=out.log\n");
    MakeDirs(home + "/lib/sub");
    WriteFile(home + "/lib/sub/a.jar", "");
    std::string app = Write("app", l);
    WriteFile(app + ".cfg", "option=-Dfrom.external=1\n");
    // Below 4 the dynamic loader itself cannot open the C library, before any launcher code runs.
    for (int limit : {8, 5, 4}) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        RunResult r = Run(InShell("/bin/sh", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"", app));
        // With room the launch goes as usual; without, it gives up with one of its own messages (2
        // after the loader's own line when the library cannot be opened).
        EXPECT_TRUE(r.status == 4 || r.status == 2 || r.status == 1) << r.status << "\n" << r.err;
        ExpectEnds(r, r.status);
    }
}

// The test runner ignores SIGPIPE, and an ignored signal stays ignored across exec; a user's shell
// leaves it at its default, which is what these cases need.
const char* const kDefaultSigpipe = "/usr/bin/env --default-signal=PIPE";

TEST_F(BadInput, StandardStreamsClosed) {
    Layout l;
    l.config = Good();
    std::string app = Write("app", l);
    struct Case {
        const char* name;
        const char* redirections;
        bool messageVisible;
    } cases[] = {
        {"stdout closed", ">&-", true},
        {"stderr closed", "2>&-", false},
        {"stdin, stdout and stderr closed", "<&- >&- 2>&-", false},
        {"stderr a pipe whose reader has gone", "2>&4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Descriptor 4 is a pipe whose reading end has already closed.
        std::string script = std::string("exec 4> >(exit 0); /bin/sleep 0.3; ") + kDefaultSigpipe + " \"$@\" " +
                             c.redirections + "; echo \"status $?\" >&2";
        RunResult r = Run(InShell("/bin/bash", script, app));
        ExpectEnds(r, 0, false);  // the shell's own status
        EXPECT_NE(r.err.find("status 4"), std::string::npos) << r.err;
        if (c.messageVisible) {
            EXPECT_NE(r.err.find(kStartsFailed), std::string::npos) << r.err;
        }
    }
}

TEST_F(BadInput, StdoutClosedEarlyByTheReader) {
    NEEDS_REAL_RUNTIME();
    std::string app = home + "/app";
    lvrtest::Pack(app, "mainclass=BadInputFlood\njre=" + lvrtest::TestJre() + "\n", lvrtest::TestJar());
    // Every line after the reader has gone is a failed write, which takes the emulated runtime a good
    // part of a millisecond; 20,000 lines still fill the pipe many times over.
    std::string lines = lvrtest::Emulated() ? "20000" : "200000";
    std::string script =
        std::string(kDefaultSigpipe) + " \"$@\" " + lines + " | /usr/bin/head -1; echo \"status ${PIPESTATUS[0]}\" >&2";
    RunResult r = Run(InShell("/bin/bash", script, app));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "line 0\n");
    EXPECT_NE(r.err.find("status 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("flood done, error=true"), std::string::npos) << r.err;
}

}  // namespace
