// Probing one runtime directory for libjvm.so: the relative places in order, the vm variant, and
// libraries this process could not load.
#include <dirent.h>
#include <elf.h>

#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace {

using rttest::Arch;
using rttest::Str;

class Probe : public rttest::RuntimeFixture {
protected:
    std::string Run(const std::string& candidate) { return Str(ProbeJvmLibrary(*settings, candidate.c_str())); }
    // First subdirectory of dir in listing order, as the probe sees it.
    static std::string FirstSubdirectory(const std::string& dir) {
        DIR* d = opendir(dir.c_str());
        std::string first;
        while (struct dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (e->d_type == DT_DIR && name != "." && name != "..") {
                first = name;
                break;
            }
        }
        closedir(d);
        return first;
    }
};

TEST_F(Probe, RelativePlacesInOrder) {
    // "@" is this build's architecture directory, "#" the other build's.
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* candidate;  // below the case's root, given without a trailing "/"
        const char* expected;   // relative to the case's root; empty for no runtime
    };
    const Case cases[] = {
        {"the directory itself before anything below it", {"libjvm.so", "lib/@/server/libjvm.so"}, "", "libjvm.so"},
        {"architecture directory", {"@/libjvm.so"}, "", "@/libjvm.so"},
        {"variant one level below lib/arch", {"lib/@/server/libjvm.so"}, "", "lib/@/server/libjvm.so"},
        {"development kit top (jre/lib/arch)", {"jre/lib/@/client/libjvm.so"}, "", "jre/lib/@/client/libjvm.so"},
        {"bin of a runtime", {"bin/java", "lib/@/server/libjvm.so"}, "bin", "bin/../lib/@/server/libjvm.so"},
        {"bin of a development kit",
         {"bin/java", "jre/lib/@/server/libjvm.so"},
         "bin",
         "bin/../jre/lib/@/server/libjvm.so"},
        {"Java 9+ top", {"lib/server/libjvm.so"}, "", "lib/server/libjvm.so"},
        {"Java 9+ bin", {"bin/java", "lib/server/libjvm.so"}, "bin", "bin/../lib/server/libjvm.so"},
        {"library directly in lib/", {"lib/libjvm.so"}, "", "lib/libjvm.so"},
        {"the six classic places answer before lib/",
         {"lib/server/libjvm.so", "jre/lib/@/server/libjvm.so"},
         "",
         "jre/lib/@/server/libjvm.so"},
        {"the six classic places answer before ../lib/",
         {"bin/java", "lib/server/libjvm.so", "jre/lib/@/x/libjvm.so"},
         "bin",
         "bin/../jre/lib/@/x/libjvm.so"},
        {"the other architecture's directory is not a place", {"lib/#/server/libjvm.so"}, "", ""},
        {"nothing two levels below a place", {"lib/@/a/b/libjvm.so", "lib/server/x/libjvm.so"}, "", ""},
        {"the parent entry is never probed", {"libjvm.so", "x/keep"}, "x", ""},
        {"an empty tree", {"keep"}, "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string base = "case" + std::to_string(n++);
        for (const char* f : c.files) Touch(base + "/" + Arch(f));
        Configure("");
        std::string caseRoot = root / base;
        std::string candidate = *c.candidate ? caseRoot + "/" + c.candidate : caseRoot;
        std::string expected = *c.expected ? caseRoot + "/" + Arch(c.expected) : "";
        EXPECT_EQ(Run(candidate), expected);
    }
}

TEST_F(Probe, CandidateSeparators) {
    Touch("rt/libjvm.so");
    Touch("x\\libjvm.so");  // a backslash is a separator: no "/" is added after it
    Configure("");
    EXPECT_EQ(Run(root / "rt"), root / "rt/libjvm.so");
    EXPECT_EQ(Run(root / "rt/"), root / "rt/libjvm.so");
    EXPECT_EQ(Run(root / "x\\"), root / "x\\libjvm.so");
    EXPECT_EQ(Run(""), Run("/"));  // an empty candidate is the root directory
}

TEST_F(Probe, UnreadableLibraryIsPassedOver) {
    Touch("rt/libjvm.so", "x", 0);
    Touch("rt/lib/server/libjvm.so");
    std::string rt = root / "rt";
    std::string found = rttest::RunUnprivileged(root.path(), [&] {
        Configure("");
        return Run(rt);
    });
    EXPECT_EQ(found, rt + "/lib/server/libjvm.so");
}

TEST_F(Probe, VmVariant) {
    for (const char* v : {"alpha", "beta"}) {
        Touch(Arch("two/lib/@/") + v + "/libjvm.so");
        Touch(std::string("jdk/lib/") + v + "/libjvm.so");
    }
    Touch(Arch("two/lib/@/beta/deep/libjvm.so"));
    std::string two = root / "two";
    std::string listedFirst = FirstSubdirectory(two + Arch("/lib/@"));
    ASSERT_FALSE(listedFirst.empty());

    struct Case {
        const char* config;
        const char* candidate;
        std::string expected;
    };
    const Case cases[] = {
        {"vm=alpha", "two", Arch("/lib/@/alpha/libjvm.so")},
        {"vm=beta", "two", Arch("/lib/@/beta/libjvm.so")},
        {"vm=beta", "jdk", "/lib/beta/libjvm.so"},
        {"vm=alpha", "jdk", "/lib/alpha/libjvm.so"},
        {"", "two", Arch("/lib/@/") + listedFirst + "/libjvm.so"},
        {"vm=gamma", "two", Arch("/lib/@/") + listedFirst + "/libjvm.so"},
        {"vm=beta/deep", "two", Arch("/lib/@/beta/deep/libjvm.so")},  // joined verbatim: may be a path
        {"vm=$LVRTEST_VM", "two", Arch("/lib/@/alpha/libjvm.so")},
        {"VM = beta\nvm=alpha", "two", Arch("/lib/@/beta/libjvm.so")},
    };
    env.Set("LVRTEST_VM", "alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Configure(c.config);
        std::string dir = root / c.candidate;
        EXPECT_EQ(Run(dir), dir + c.expected);
    }

    // A one-character variant counts as unset: the one not listed first must not win.
    Touch(Arch("single/lib/@/a/libjvm.so"));
    Touch(Arch("single/lib/@/b/libjvm.so"));
    std::string single = root / "single";
    std::string first = FirstSubdirectory(single + Arch("/lib/@"));
    Configure(std::string("vm=") + (first == "a" ? "b" : "a"));
    EXPECT_EQ(Run(single), single + Arch("/lib/@/") + first + "/libjvm.so");
}

TEST_F(Probe, VmVariantIsReadOnceAndCached) {
    Configure("");
    EXPECT_EQ(Str(GetVmVariant(*settings)), "-");
    EXPECT_EQ(Str(settings->vmVariant), "-");

    Configure("vm=client");
    settings->vmVariant = "server";
    EXPECT_EQ(Str(GetVmVariant(*settings)), "server");

    Configure("vm=client");
    EXPECT_EQ(Str(GetVmVariant(*settings)), "client");
    EXPECT_EQ(Str(settings->vmVariant), "client");
}

TEST_F(Probe, ElfHeaderOfAnotherArchitecture) {
    const rttest::CArch& own = rttest::Own();
    const int otherClass = own.elfClass == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
    struct Case {
        std::string name;
        std::string bytes;
        bool loadable;
    };
    std::vector<Case> cases;
    // Every architecture lvr builds for, of each word size: only this build's own is loadable.
    for (const rttest::CArch& a : rttest::Arches()) {
        cases.push_back({a.dir, rttest::ElfHeader(a.elfClass, a.machine), a.dir == own.dir});
        int flipped = a.elfClass == ELFCLASS64 ? ELFCLASS32 : ELFCLASS64;
        cases.push_back({a.dir + " machine, other class", rttest::ElfHeader(flipped, a.machine), false});
    }
    std::vector<Case> more = {
        {"own class and machine, big-endian", rttest::ElfHeader(own.elfClass, own.machine, ELFDATA2MSB), false},
        {"own class and machine, no byte order", rttest::ElfHeader(own.elfClass, own.machine, ELFDATANONE), true},
        {"own class, own machine number read big-endian",
         rttest::ElfHeader(own.elfClass, (uint16_t)((own.machine >> 8) | (own.machine << 8)), ELFDATA2MSB), false},
        {"not ELF at all", "just some text that is long enough to hold a header", true},
        {"empty file", "", true},
        {"magic only", ELFMAG, true},
        {"own class, cut before the machine", rttest::OwnElfHeader().substr(0, 10), true},
        {"other class, cut before the machine", rttest::ElfHeader(otherClass, own.machine).substr(0, 10), false},
        {"own class, cut in the machine", rttest::OwnElfHeader().substr(0, 19), true},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    // Debian's runtimes of the four architectures, where installed (scripts/install-deps.sh installs them).
    for (const rttest::CArch& a : rttest::Arches()) {
        std::string libjvm = rttest::DebianRuntime(a) + "/lib/server/libjvm.so";
        if (lvrtest::Exists(libjvm))
            cases.push_back(
                {"Debian's " + a.debian + " runtime", lvrtest::ReadFile(libjvm).substr(0, 64), a.dir == own.dir});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Touch("elf" + std::to_string(n++) + "/libjvm.so", c.bytes);
        EXPECT_EQ(IsLoadableByThisProcess(path.c_str()), c.loadable);
    }
    EXPECT_TRUE(IsLoadableByThisProcess(lvrtest::TestLibjvm().c_str()));
    EXPECT_TRUE(IsLoadableByThisProcess((root / "missing").c_str()));  // nothing proves it foreign
}

TEST_F(Probe, ForeignLibraryIsPassedOverAndTheSearchGoesOn) {
    // A JDK whose top holds a foreign library, and the usable one in a later place.
    Touch("jdk/libjvm.so", rttest::ForeignElfHeader());
    Touch(Arch("jdk/lib/@/server/libjvm.so"), rttest::ForeignElfHeader());
    Touch("jdk/lib/server/libjvm.so", rttest::OwnElfHeader());
    // Only foreign libraries: nothing.
    Touch("foreign/lib/server/libjvm.so", rttest::ForeignElfHeader());
    // Not ELF at all: still found, loading it is what fails.
    Touch("text/lib/server/libjvm.so", "not a library");
    Configure("vm=server");
    EXPECT_EQ(Run(root / "jdk"), root / "jdk/lib/server/libjvm.so");
    EXPECT_EQ(Run(root / "foreign"), "");
    EXPECT_EQ(Run(root / "text"), root / "text/lib/server/libjvm.so");
}

}  // namespace
