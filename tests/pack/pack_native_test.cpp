// What lvr-pack --runtime does to a linked runtime after jlink, for the machines no launcher of this
// build runs on: ARM runtimes linked here from their modules are stripped by their own binutils and get
// their base archive from their java under qemu-user; a missing tool leaves them as they were. And which
// archives an application's options can use at all.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "pack/bundle_util.h"
#include "tools/common/program.h"
#include "tools/runtime/base_archive.h"
#include "tools/runtime/strip.h"

using lvrtest::RunResult;
using lvrtest::TempDir;

namespace {

// PATH changed for one scope: lvr-pack looks its tools up there.
class CScopedPath {
public:
    explicit CScopedPath(const std::string& path) {
        const char* old = getenv("PATH");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~CScopedPath() {
        if (had_)
            setenv("PATH", old_.c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    bool had_ = false;
    std::string old_;
};

bool Mentions(const std::vector<std::string>& notes, const std::string& text) {
    for (const std::string& note : notes)
        if (note.find(text) != std::string::npos) return true;
    return false;
}

TEST(PackNative, ArmRuntimesAreStrippedAndGetTheirArchiveUnderEmulation) {
    struct Arch {
        const char* debian;
        int machine;
        const char* strip;
        const char* binutils;
        const char* qemu;
    } const arches[] = {{"arm64", EM_AARCH64, "aarch64-linux-gnu-strip", "binutils-aarch64-linux-gnu", "qemu-aarch64"},
                        {"armhf", EM_ARM, "arm-linux-gnueabihf-strip", "binutils-arm-linux-gnueabihf", "qemu-arm"}};
    for (const Arch& arch : arches) {
        SCOPED_TRACE(arch.debian);
        std::string jdk = std::string("/usr/lib/jvm/java-17-openjdk-") + arch.debian;
        if (!lvrtest::Exists(jdk + "/jmods/java.base.jmod")) {
            ADD_FAILURE() << "no " << jdk << " (scripts/install-deps.sh installs it)";
            continue;
        }
        TempDir tmp;
        std::string jre = tmp / "jre";
        // Without --strip-debug: Debian's jlink would try the host's objcopy on these files.
        RunResult link = lvrtest::Run({std::string(LVR_JDK) + "/bin/jlink", "--module-path", jdk + "/jmods",
                                       "--add-modules", "java.base", "--vm", "server", "--output", jre});
        ASSERT_EQ(link.status, 0) << link.out << link.err;
        lvrpack::CElfInfo jvm = lvrpack::ReadElfInfo(jre + "/lib/server/libjvm.so", "libjvm.so");
        ASSERT_EQ(jvm.machine, arch.machine);
        EXPECT_EQ(lvrpack::StripToolFor(jvm.machine, jvm.elfClass), arch.strip);
        lvrpack::CArchivePlan plan = lvrpack::PlanBaseArchives({}, false, jvm.elfClass);

        {
            SCOPED_TRACE("no binutils or emulator on PATH");
            CScopedPath empty(tmp / "no tools");
            std::string before = lvrtest::ReadFile(jre + "/lib/server/libjvm.so");
            lvrpack::CStripResult strip = lvrpack::StripNativeFiles(jre);
            EXPECT_EQ(strip.stripped, 0);
            EXPECT_TRUE(
                Mentions(strip.notes, std::string(arch.strip) + " is not on PATH (Debian: " + arch.binutils + ")"))
                << ::testing::PrintToString(strip.notes);
            EXPECT_EQ(lvrtest::ReadFile(jre + "/lib/server/libjvm.so"), before);
            lvrpack::CArchiveResult dump = lvrpack::DumpBaseArchives(jre, "server", jvm, plan);
            EXPECT_TRUE(dump.archives.empty());
            EXPECT_NE(dump.note.find(std::string(arch.qemu) + ", which is not on PATH (Debian: qemu-user)"),
                      std::string::npos)
                << dump.note;
            EXPECT_FALSE(lvrtest::Exists(jre + "/lib/server/classes.jsa"));
        }

        lvrpack::CStripResult strip = lvrpack::StripNativeFiles(jre);
        EXPECT_EQ(strip.notes, std::vector<std::string>());
        EXPECT_GT(strip.saved, 0u);
        std::vector<std::string> elf = packtest::ElfFiles(jre);
        EXPECT_EQ(strip.stripped, (int)elf.size());
        for (const std::string& file : elf)
            EXPECT_EQ(packtest::UnstrippedSections(jre + "/" + file), std::vector<std::string>()) << file;

        lvrpack::CArchiveResult dump = lvrpack::DumpBaseArchives(jre, "server", jvm, plan);
        EXPECT_EQ(dump.note, "");
        EXPECT_EQ(dump.archives, std::vector<std::string>{"lib/server/classes.jsa"});
        std::string qemu = lvrpack::FindProgram(arch.qemu);
        ASSERT_FALSE(qemu.empty());
        RunResult run = lvrtest::Run({qemu, jre + "/bin/java", "-Xshare:on", "-version"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("sharing"), std::string::npos) << run.err;
    }
}

TEST(PackNative, TheOptionsDecideWhichArchivesTheRuntimeCanUse) {
    struct Case {
        std::vector<std::string> options;
        bool unknown;
        bool sharing, nocoops;  // nocoops: on a 64-bit runtime; a 32-bit one never has it
    } const cases[] = {
        {{}, false, true, false},
        {{"-Xmx1g", "-Xss8m"}, false, true, false},
        {{"-Xmx31g"}, false, true, true},
        {{"-Xmx32768m"}, false, true, true},
        {{"-XX:MaxHeapSize=64G"}, false, true, true},
        {{"-Xmx64g", "-Xmx512m"}, false, true, false},
        {{"-XX:-UseCompressedOops"}, false, true, true},
        {{"-XX:-UseCompressedOops", "-XX:+UseCompressedOops"}, false, true, false},
        {{"-XX:+UseZGC"}, false, true, true},
        {{"-XX:MaxRAMPercentage=80"}, false, true, true},
        {{"@more.options"}, false, true, true},
        {{"-Xshare:off"}, false, false, false},
        {{"-Xshare:off", "-Xshare:auto"}, false, true, false},
        // Options known only where the application runs may say anything.
        {{"-Xshare:off"}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + (c.unknown ? " and unknown ones" : ""));
        lvrpack::CArchivePlan wide = lvrpack::PlanBaseArchives(c.options, c.unknown, ELFCLASS64);
        EXPECT_EQ(wide.sharing, c.sharing);
        EXPECT_EQ(wide.uncompressedOops, c.nocoops);
        lvrpack::CArchivePlan narrow = lvrpack::PlanBaseArchives(c.options, c.unknown, ELFCLASS32);
        EXPECT_EQ(narrow.sharing, c.sharing);
        EXPECT_FALSE(narrow.uncompressedOops);
    }
    TempDir tmp;
    lvrpack::CElfInfo host = lvrpack::ReadElfInfo(LVR_PACK_BINARY, "lvr-pack");
    lvrpack::CArchiveResult off =
        lvrpack::DumpBaseArchives(tmp.path(), "server", host, lvrpack::PlanBaseArchives({"-Xshare:off"}, false, 2));
    EXPECT_TRUE(off.archives.empty());
    EXPECT_EQ(off.note, "the configuration turns class-data sharing off (-Xshare:off)");
}

}  // namespace
