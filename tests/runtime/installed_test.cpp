// Source "i" and the version bounds every source applies: release files, the places and what is
// passed over in them, the newest that fits, and the first runtime found when nothing fits.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/choice.h"
#include "runtime_fixture.h"

namespace {

using rttest::Str;

// Every case goes through ParseRuntimeRelease as raw bytes with a length. An expected "" stands
// for a key that is absent and also for a line that is refused. A broken line costs its own value
// alone: with the quote left open after 17.0.2 the version is "", yet the OS_ARCH line below it
// still gives x86.
TEST(Release, LinesAndValues) {
    struct Case {
        const char* name;
        std::string text;
        const char* version;
        const char* arch;
    };
    const Case cases[] = {
        {"as the JDK writes it", "IMPLEMENTOR=\"X\"\nJAVA_VERSION=\"17.0.2\"\nOS_ARCH=\"x86_64\"\n", "17.0.2",
         "x86_64"},
        {"Java 8", "JAVA_VERSION=\"1.8.0_392\"\nOS_NAME=\"Linux\"\nOS_ARCH=\"amd64\"\n", "1.8.0_392", "amd64"},
        {"unquoted, CR LF, no last line feed", "JAVA_VERSION=21\r\nOS_ARCH=aarch64", "21", "aarch64"},
        {"single quotes, blanks after the value", "JAVA_VERSION='11.0.1'  \nOS_ARCH=arm \t\n", "11.0.1", "arm"},
        {"the first line decides", "JAVA_VERSION=\"17\"\nJAVA_VERSION=\"25\"\n", "17", ""},
        {"a first line that is wrong still decides", "JAVA_VERSION=\"17 LTS\"\nJAVA_VERSION=\"25\"\n", "", ""},
        {"quote left open", "JAVA_VERSION=\"17.0.2\nOS_ARCH=\"x86\"\n", "", "x86"},
        {"text after the closing quote", "JAVA_VERSION=\"17\"x\nOS_ARCH=\"x86\" # arch\n", "", ""},
        {"not at the start of the line", " JAVA_VERSION=\"17\"\nos_arch=\"x86\"\n", "", ""},
        {"another key that ends the same", "MY_JAVA_VERSION=\"9\"\nXOS_ARCH=x86\n", "", ""},
        {"empty values", "JAVA_VERSION=\"\"\nOS_ARCH=\n", "", ""},
        {"not a number", "JAVA_VERSION=\"latest\"\n", "", ""},
        {"pre-release", "JAVA_VERSION=\"22-ea\"\n", "22-ea", ""},
        {"zero bytes in a value", std::string("JAVA_VERSION=\"1\0\"\nOS_ARCH=\"x86\0_64\"\n", 32), "", ""},
        {"zero bytes around the lines", std::string("\0\0\nJAVA_VERSION=\"17\"\n\0OS_ARCH=x\n", 33), "17", ""},
        {"binary",
         "\x7F"
         "ELF\x02\x01\x01\n\xFF\xFE=\n",
         "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRuntimeRelease release;
        // The same object could be filled twice, so the parser has to reset what it does not find.
        // Without this old value, a field left untouched would pass for one set to "".
        release.osArch = "stale";
        // Pointer and size are passed rather than a C string, so that zero bytes inside the text
        // reach the parser instead of ending it.
        ParseRuntimeRelease(c.text.data(), (int)c.text.size(), release);
        EXPECT_EQ(Str(release.javaVersion), c.version);
        EXPECT_EQ(Str(release.osArch), c.arch);
    }
}

TEST(Release, VersionsInOrder) {
    // Each is newer than the one before it, or (=) the same version.
    const char* const ascending[] = {"",          "1.6.0_45", "1.8",     "=1.8.0", "1.8.0_9",     "1.8.0_392",
                                     "9",         "11.0.1",   "11.0.10", "17",     "=17.0.0",     "17.0.2",
                                     "17.0.21.1", "21-ea",    "=21",     "25.0.3", "999999999999"};
    // Neighbours are compared in both directions after the "=" mark is stripped. For i = 3 that is
    // 1.8 against 1.8.0, which must give 0 because an absent number counts as zero; for i = 4 it
    // is 1.8.0 against 1.8.0_9, which must give -1. Numbers compare by value, not as text: 1.8.0_9
    // comes before 1.8.0_392.
    for (size_t i = 1; i < sizeof ascending / sizeof *ascending; ++i) {
        const char* a = ascending[i - 1];
        const char* b = ascending[i];
        bool same = b[0] == '=';
        if (a[0] == '=') ++a;
        if (same) ++b;
        SCOPED_TRACE(std::string(a) + " vs " + b);
        // The exact values -1, 0 and 1 are required, so a comparison that returned some other
        // negative or positive number would fail here.
        EXPECT_EQ(CompareJavaVersions(a, b), same ? 0 : -1);
        EXPECT_EQ(CompareJavaVersions(b, a), same ? 0 : 1);
    }
    // Only the numbers at the start count, each after a number's "." or "_".
    const char* const same[][2] = {{"0", ".111"}, {"17", "17-ea.5"}, {"17.", "17..3"}, {"8", "8x9"}, {"", "-1"}};
    for (const auto& p : same) EXPECT_EQ(CompareJavaVersions(p[0], p[1]), 0) << p[0] << " vs " << p[1];
}

TEST(Release, ArchitectureNames) {
    std::vector<std::string> own;
    if (rttest::OwnArch() == "amd64") own = {"x86_64", "amd64"};
    if (rttest::OwnArch() == "i386") own = {"x86", "i386", "i586", "i686"};
    if (rttest::OwnArch() == "aarch64") own = {"aarch64", "arm64"};
    if (rttest::OwnArch() == "arm") own = {"arm", "aarch32"};
    for (const std::string& name : own) EXPECT_TRUE(ReleaseArchIsOwn(name.c_str())) << name;
    // Names from this build's own list are skipped and the rest must be refused. "X86_64" is in no
    // list above, so the comparison has to respect case on every architecture.
    for (const char* name : {"x86_64", "amd64", "x86", "i586", "aarch64", "arm", "ppc64le", "s390x", "", "X86_64"}) {
        bool mine = false;
        for (const std::string& o : own) mine = mine || o == name;
        if (!mine) {
            EXPECT_FALSE(ReleaseArchIsOwn(name)) << name;
        }
    }
}

// A release file and a Java 8 library directory spell the architecture differently: amd64 is
// x86_64 in OS_ARCH, i386 is x86. Other names are the same in both and pass through.
std::string OwnReleaseArch() {
    const std::string a = rttest::OwnArch();
    return a == "amd64" ? "x86_64" : a == "i386" ? "x86" : a;
}

std::string OtherReleaseArch() { return rttest::OtherArch() == "amd64" ? "x86_64" : "x86"; }

// Builds small fake runtimes below the fixture's root and asks for the launcher's choice among
// them. A test first plants directories, links and environment, then calls Configure, and then
// FromPlaces or Find, both of which read the settings.
class Installed : public rttest::RuntimeFixture {
protected:
    // A runtime at root/rel with a release file, and its libjvm.so where its version keeps it: lib/
    // since Java 9, jre/lib/<arch>/ in a Java 8 development kit.
    std::string Runtime(const std::string& rel, const std::string& version, const std::string& arch = OwnReleaseArch(),
                        const std::vector<std::string>& variants = {"server"}) {
        Touch(rel + "/release", "JAVA_VERSION=\"" + version + "\"\nOS_ARCH=\"" + arch + "\"\n");
        // A version that starts with "1." gets the old layout: on amd64, 1.8.0_392 leads to
        // /jre/lib/amd64/, while 17.0.2 leads to /lib/.
        std::string lib = version.rfind("1.", 0) == 0 ? "/jre/lib/" + rttest::OwnArch() + "/" : "/lib/";
        // The library has this build's ELF header whatever arch says. A runtime planted for
        // another architecture can therefore be told apart by its release file alone.
        for (const std::string& v : variants) Touch(rel + lib + v + "/libjvm.so", rttest::OwnElfHeader());
        // What source "i" returns: the real directory's library.
        return lvrtest::RealPath(root / rel) + lib + variants.front() + "/libjvm.so";
    }
    // Asks source "i" directly, which answers "" when nothing is within the bounds. Find goes
    // through the sources in their configured order and falls back on the first runtime found.
    std::string FromPlaces() { return Str(FindInstalledRuntime(*settings)); }
    std::string Find() { return Str(FindJavaRuntime(*settings)); }
};

TEST_F(Installed, NewestThatFitsAmongWhatIsThere) {
    std::string v17 = Runtime("sys/jdk-17", "17.0.2");
    std::string v21 = Runtime("sys/jdk-21", "21.0.1");
    // The decoys from here on mostly claim versions above 21, so taking one of them by mistake
    // would change the answer. This one would win as 25 if its OS_ARCH were ignored.
    Runtime("sys/jdk-25-other", "25", OtherReleaseArch());
    Runtime("sys/jdk-26-bad-version", "latest");
    Touch("sys/no-release/lib/server/libjvm.so", rttest::OwnElfHeader());
    Touch("sys/jdk-30-no-library/release", "JAVA_VERSION=\"30\"\nOS_ARCH=\"" + OwnReleaseArch() + "\"\n");
    std::string old = Runtime("sys/jdk-8", "1.8.0_392");
    // Its release file says 22, its library is where Java 8 keeps it: not where a 22 is looked for.
    Touch("sys/jdk-22-in-a-java-8-layout/release", "JAVA_VERSION=\"22\"\nOS_ARCH=\"" + OwnReleaseArch() + "\"\n");
    Touch("sys/jdk-22-in-a-java-8-layout/jre/lib/" + rttest::OwnArch() + "/server/libjvm.so", rttest::OwnElfHeader());
    Touch("sys/a-file", "JAVA_VERSION=\"40\"\n");
    // Complete and newer than all the others; the leading dot of its name is what keeps it out.
    Runtime("sys/.hidden-40", "40");
    Link("jdk-21", "sys/zz-link-to-21");
    struct Case {
        const char* config;
        std::string expected;
    };
    // An upper bound covers the updates of the version it names: maxjre=17 accepts 17.0.2 and
    // maxjre=1.8 accepts 1.8.0_392, although CompareJavaVersions puts both above the bare number.
    // Between 18 and 20 there is nothing, 17.0.2 being below and 21.0.1 above, so the answer is
    // empty.
    const Case cases[] = {
        {"", v21},
        {"minjre=17\n", v21},
        {"maxjre=17\n", v17},
        {"maxjre=1.8\n", old},
        {"minjre=18\nmaxjre=20\n", ""},
        {"minjre=31\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Configure(c.config);
        EXPECT_EQ(FromPlaces(), c.expected);
    }
}

TEST_F(Installed, EveryNameOfOneRuntimeLeadsToItsRealDirectory) {
    std::string real = Runtime("elsewhere/jdk", "17");
    // The runtime lies outside the searched places and is reached through a direct link, a link to
    // that link, and a link whose target ends in a slash. The expected path has none of these
    // names in it.
    Link(root / "elsewhere/jdk", "sys/java-1.17.0");
    Link("java-1.17.0", "sys/default-java");
    Link(root / "elsewhere/jdk/", "home/.jdks/jdk-17");
    Configure("");
    EXPECT_EQ(FromPlaces(), real);
}

TEST_F(Installed, PlacesBelowHome) {
    struct Case {
        const char* place;
        const char* name;
    };
    const Case cases[] = {
        {".sdkman/candidates/java/", "17.0.2-tem"},
        {".jdks/", "corretto-17"},
        {".gradle/jdks/", "eclipse_adoptium-17-linux"},
        {".asdf/installs/java/", "openjdk-17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        std::string rel = std::string("home/") + c.place + c.name;
        std::string lib = Runtime(rel, "17");
        Configure("");
        EXPECT_EQ(FromPlaces(), lib);
        // Each place has to be emptied before the next one is tried. A runtime left behind has the
        // same version 17 and could be returned in place of the new one.
        lvrtest::RunResult gone = lvrtest::Run({"/bin/rm", "-rf", root / rel});
        ASSERT_EQ(gone.status, 0);
    }
    // A HOME that is no absolute path, or not set, leaves them out.
    Runtime("home/.jdks/jdk", "17");
    // A relative path, an empty value and an unset variable, in that order. The runtime planted
    // above stays on disk throughout, so an empty answer means the place was not searched.
    for (const char* home : std::vector<const char*>{"home", "", nullptr}) {
        if (home)
            env.Set("HOME", home);
        else
            env.Unset("HOME");
        Configure("");
        EXPECT_EQ(FromPlaces(), "") << (home ? home : "(unset)");
    }
}

TEST_F(Installed, AnotherUsersHomeIsNotSearched) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a HOME of another user";
    std::string lib = Runtime("home/.jdks/jdk", "17");
    Configure("");
    // Checked first as the owner of the HOME, so that the empty answer further down comes from the
    // change of user and not from a badly planted runtime.
    EXPECT_EQ(FromPlaces(), lib);
    // The HOME is root's; the user nobody must not take a library from it.
    std::string found = rttest::RunUnprivileged(root.path(), [&] {
        Configure("");
        return FromPlaces();
    });
    EXPECT_EQ(found, "");
}

TEST_F(Installed, WhatCannotBeReadIsPassedOver) {
    std::string good = Runtime("sys/good", "11");
    // The two links point at each other, so resolving either ends in an error and not in a
    // directory.
    Link("loop-b", "sys/loop-a");
    Link("loop-a", "sys/loop-b");
    Link(root / "nowhere", "sys/dangling");
    // Its release file is replaced just below. The filler is 65526 characters and a line feed,
    // 65527 bytes, which leaves 9 of the 65536 that are read: the cut falls inside the key, after
    // "JAVA_VERS".
    Runtime("sys/huge", "17");
    // Past the 64 KiB that are read, JAVA_VERSION of a huge file is not seen; the line cut at the limit
    // is not taken either.
    Touch("sys/huge/release", std::string(65536 - 10, '#') + "\nJAVA_VERSION=\"17\"\n");
    Runtime("sys/huge-beyond", "18");
    Touch("sys/huge-beyond/release", std::string(70000, '#') + "\nJAVA_VERSION=\"18\"\n");
    Runtime("sys/fifo", "19");
    // Runtime has already written a regular file of this name, and mkfifo fails on an existing
    // one. Opening a FIFO for reading normally blocks until a writer comes, so a plain open in the
    // lookup would hang the test here.
    unlink((root / "sys/fifo/release").c_str());
    ASSERT_EQ(mkfifo((root / "sys/fifo/release").c_str(), 0644), 0);
    Runtime("sys/release-dir", "20");
    unlink((root / "sys/release-dir/release").c_str());
    Dir("sys/release-dir/release");
    Runtime("sys/lies", "21");
    Touch("sys/lies/release", "JAVA_VERSION=\"21\"\nJAVA_VERSION=\"11\"\n");
    std::string lies = root / "sys/lies/lib/server/libjvm.so";
    Configure("");
    // The first JAVA_VERSION line is believed: the check after start catches a runtime that lies.
    EXPECT_EQ(FromPlaces(), lies);
    // Now sys/lies is outside the bounds as a 21, whatever its second line says. The 17 of
    // sys/huge would beat 11 if its cut line were taken.
    Configure("maxjre=17\n");
    EXPECT_EQ(FromPlaces(), good);
}

TEST_F(Installed, UnreadableRuntimesArePassedOver) {
    std::string good = Runtime("sys/good", "11");
    Runtime("sys/locked", "17");
    // Mode 0 does not stop root, which is why the lookup below runs unprivileged. Both locked
    // runtimes are newer than 11 and would win if they could be read.
    chmod((root / "sys/locked").c_str(), 0);
    Runtime("sys/locked-release", "18");
    chmod((root / "sys/locked-release/release").c_str(), 0);
    std::string found = rttest::RunUnprivileged(root.path(), [&] {
        Configure("");
        return FromPlaces();
    });
    // Gives the directory its permissions back so that the scratch tree can be removed by an
    // ordinary user too.
    chmod((root / "sys/locked").c_str(), 0755);
    EXPECT_EQ(found, good);
}

TEST_F(Installed, VmVariantPrefersARuntimeThatHasIt) {
    Runtime("sys/old", "11", OwnReleaseArch(), {"server", "client"});
    std::string newest = Runtime("sys/new", "17");
    struct Case {
        const char* config;
        std::string expected;
    };
    // The variant is a preference, not a condition. With vm=client the 11 wins over the 17 because
    // it has that library; no runtime here has minimal, so the choice falls back to the newest.
    const Case cases[] = {
        {"", newest},
        {"vm=server\n", newest},
        {"vm=client\n", lvrtest::RealPath(root / "sys/old") + "/lib/client/libjvm.so"},
        {"vm=minimal\n", newest},
        {"vm=c\n", newest},  // one character: no variant, as for the probe
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Configure(c.config);
        EXPECT_EQ(FromPlaces(), c.expected);
    }
}

TEST_F(Installed, SameVersionTakesTheEarlierPlaceThenTheEarlierName) {
    // Planted before a-17 so that the order of creation cannot give the right answer by chance.
    // The name 0-17 sorts before both, but its place below HOME comes later, and the place counts
    // first.
    Runtime("sys/b-17", "17.0.2");
    std::string first = Runtime("sys/a-17", "17.0.2");
    Runtime("home/.jdks/0-17", "17.0.2");
    Configure("");
    EXPECT_EQ(FromPlaces(), first);
}

// The real runtimes of this machine, reached through links in the places below a HOME.
TEST_F(Installed, RealRuntimesThroughLinksBelowHome) {
    std::string own = rttest::DebianRuntime(rttest::Own());
    std::string other = rttest::DebianRuntime(rttest::Other());
    if (!lvrtest::Exists(own + "/release")) GTEST_SKIP() << "no " << own << " here";
    Link(own, "home/.sdkman/candidates/java/17-debian");
    Link(own, "home/.sdkman/candidates/java/current");
    if (lvrtest::Exists(other)) Link(other, "home/.jdks/other-17");
    // A link to itself, which must be passed over without stopping the search of the other places.
    Link(root / "home/.asdf/installs/java/loop", "home/.asdf/installs/java/loop");
    Configure("");
    std::string chosen = FromPlaces();
    // Only the start of the path is compared, since the runtime must be the real directory behind
    // the links but the library's place below lib/ is left open.
    EXPECT_EQ(chosen.rfind(lvrtest::RealPath(own) + "/lib/", 0), 0u) << chosen;
    Configure("minjre=18\n");
    EXPECT_EQ(FromPlaces(), "");
}

TEST_F(Installed, Temurin25ThroughALinkBelowHome) {
    const std::string temurin = "/usr/lib/jvm/temurin-25-jdk-amd64";
    std::string own = rttest::DebianRuntime(rttest::Own());
    if (rttest::OwnArch() != "amd64" || !lvrtest::Exists(temurin + "/release"))
        GTEST_SKIP() << "no " << temurin << " for this build here";
    Link(own, "home/.jdks/openjdk-17");
    Link(temurin, "home/.gradle/jdks/temurin-25");
    struct Case {
        const char* config;
        std::string home;
    };
    const Case cases[] = {{"", temurin}, {"minjre=21\n", temurin}, {"maxjre=17\n", own}, {"maxjre=11\n", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Configure(c.config);
        std::string chosen = FromPlaces();
        if (c.home.empty())
            EXPECT_EQ(chosen, "");
        else
            EXPECT_EQ(chosen, lvrtest::RealPath(c.home) + "/lib/server/libjvm.so");
    }
}

// Bounds apply to every source: one whose release file is outside them is passed over like a runtime
// of another architecture, and when none is inside, the first one found is used, so the check after
// start reports as it always has.
TEST_F(Installed, EverySourcePassesOverRuntimesOutsideTheBounds) {
    std::string c = Runtime("c", "11");
    std::string b = Runtime("b", "17");
    std::string s = Runtime("s", "21.0.0");
    Touch("s/bin/java", "#!/bin/sh\n", 0755);
    std::string e1 = Runtime("e1", "1.8.0_392");
    std::string e2 = Runtime("e2", "22");
    std::string i = Runtime("sys/i", "25");
    std::string unknown = Touch("unknown/libjvm.so", rttest::OwnElfHeader());
    // Source "s" finds its runtime through the java program on PATH, which is why s/bin holds an
    // executable file of that name.
    env.Set("PATH", (root / "s/bin") + ":" + ToolsDir());
    env.Set("JRE_HOME", root / "e1");
    env.Set("JAVA_HOME", root / "e2");
    // The expected path keeps "bin/..", because it is derived from where java was found and is not
    // resolved.
    const std::string sFound = root / "s/bin/../lib/server/libjvm.so";
    const std::string e2Found = root / "e2/lib/server/libjvm.so";
    // Replaces the real path Runtime returned: the configured jre directory is spelled from root,
    // and the answer is expected in the same spelling.
    b = root / "b/lib/server/libjvm.so";
    struct Case {
        std::string config;
        std::string expected;
    };
    const std::string order = "jvmdll=" + c + "\njre=" + (root / "b") + "\n";
    // The versions are c 11, b 17, s 21.0.0, e1 1.8.0_392, e2 22 and i 25. With minjre=12, c is
    // passed over and b answers; with 18, b goes too and s answers; with 21.0.1, s falls just
    // short and i is taken. Once jre_order names "e" in place of "i", e1 is too old and e2
    // answers. With maxjre=1.7 none of "sei" fits, so s is returned as the first found.
    const Case cases[] = {
        {order, c},
        {order + "minjre=12\n", b},
        {order + "minjre=18\n", sFound},
        {order + "minjre=21.0.1\n", i},
        {order + "jre_order=cbse\nminjre=21.0.1\n", e2Found},
        {order + "minjre=26\n", c},  // nothing fits: the first found, for the check after start
        {order + "maxjre=1.8\nminjre=1.8\njre_order=sbcei\n", e1},
        {order + "maxjre=1.7\njre_order=sei\n", sFound},
        {"jvmdll=" + unknown + "\nminjre=99\n", unknown},  // no release file: not known to be outside
        {"jre_order=i\nminjre=26\n", i},                   // only "i": its newest is what the check reports on
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.config);
        Configure(k.config);
        EXPECT_EQ(Find(), k.expected);
    }
}

// A Java 8 development kit keeps its library four directories below its release file.
TEST_F(Installed, ReleaseFoundAboveEachLayout) {
    struct Case {
        std::string library;  // below root
        std::string release;  // below root
        bool found;
    };
    // The search climbs at most four directories from the one that holds the library. In case e,
    // "four" is the start and three, two, one and e are the four steps; case f needs a fifth and
    // finds nothing.
    const Case cases[] = {
        {"a/lib/server/libjvm.so", "a/release", true},
        {"b/jre/lib/" + rttest::OwnArch() + "/server/libjvm.so", "b/release", true},
        {"c/jre/lib/" + rttest::OwnArch() + "/server/libjvm.so", "c/jre/release", true},
        {"d/bin/../lib/server/libjvm.so", "d/release", true},
        {"e/one/two/three/four/libjvm.so", "e/release", true},
        {"f/one/two/three/four/five/libjvm.so", "f/release", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        // Makes the directories but no library: the release file is looked for from the path
        // alone.
        Dir(c.library.substr(0, c.library.rfind('/')));
        Touch(c.release, "JAVA_VERSION=\"9\"\n");
        CRuntimeRelease release;
        MyCString home;
        EXPECT_EQ(ReadReleaseNearLibrary((root / c.library).c_str(), release, &home), c.found);
        if (c.found) {
            EXPECT_EQ(Str(release.javaVersion), "9");
            // The returned directory ends in a slash, so "release" is appended directly. Real
            // paths are compared because in case d it may still contain "bin/..".
            EXPECT_EQ(lvrtest::RealPath(Str(home) + "release"), lvrtest::RealPath(root / c.release));
        }
    }
}

}  // namespace
