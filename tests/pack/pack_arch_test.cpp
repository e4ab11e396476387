// lvr-pack --arch: the launcher comes from beside lvr-pack's own resolved path, the installed layout
// before the build tree's, and only a launcher of the named architecture is taken. Each case copies
// lvr-pack into a scratch tree laid out like an installation or a build directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include "pack/pack_util.h"

using namespace lvrtest;
using namespace packtest;

namespace {

// This build's architecture as --arch names it; the slot image is built for it.
const std::string kArch = std::string(LVR_ARCH_DIR) == "i386" ? "i386" : "x86_64";
const std::string kOtherArch = kArch == "i386" ? "x86_64" : "i386";

TEST(PackArch, FindsTheLauncherBesideItself) {
    const std::string image = ReadFile(PACK_SLOT_IMAGE);
    ASSERT_FALSE(image.empty());
    // A second launcher that differs from the first, so a case shows which of the two was taken.
    const std::string decoy = image + std::string(64, 'd');
    enum Content { IMAGE, DECOY, SCRIPT };
    struct File {
        std::string path;
        Content content;
    };
    struct Case {
        const char* name;
        std::string pack;  // where the copy of lvr-pack goes
        std::string run;   // what is run: pack, or a symbolic link to it
        std::vector<File> files;
        std::string arch;
        int status;
        std::string want;  // the launcher taken (status 0) or a fragment of the message
    };
    const std::string lvr = kArch + "/lvr";
    const Case cases[] = {
        {"installed", "usr/bin/lvr-pack", "", {{"usr/lib/lvr/" + lvr, IMAGE}}, kArch, 0, "usr/lib/lvr/" + lvr},
        {"build tree", "build/x86_64/tools/lvr-pack", "", {{"build/" + lvr, IMAGE}}, kArch, 0, "build/" + lvr},
        {"installed layout first",
         "build/x86_64/tools/lvr-pack",
         "",
         {{"build/x86_64/lib/lvr/" + lvr, IMAGE}, {"build/" + lvr, DECOY}},
         kArch,
         0,
         "build/x86_64/lib/lvr/" + lvr},
        {"link resolved",
         "usr/bin/lvr-pack",
         "link/bin/lvr-pack",
         {{"usr/lib/lvr/" + lvr, IMAGE}, {"link/lib/lvr/" + lvr, DECOY}},
         kArch,
         0,
         "usr/lib/lvr/" + lvr},
        {"only a tools directory is a build tree",
         "opt/bin/lvr-pack",
         "",
         {{lvr, IMAGE}},
         kArch,
         1,
         "no " + kArch + " launcher beside lvr-pack (looked for @/opt/lib/lvr/" + lvr +
             "); install lvr's package, build that architecture, or give the launcher with --launcher FILE"},
        {"none",
         "build/x86_64/tools/lvr-pack",
         "",
         {},
         kArch,
         1,
         "(looked for @/build/x86_64/lib/lvr/" + lvr + " or @/build/" + lvr + ")"},
        {"other architecture",
         "usr/bin/lvr-pack",
         "",
         {{"usr/lib/lvr/" + kOtherArch + "/lvr", IMAGE}},
         kOtherArch,
         1,
         "the launcher @/usr/lib/lvr/" + kOtherArch + "/lvr found for --arch " + kOtherArch + " is an executable for " +
             kArch + "; reinstall lvr, or give the launcher with --launcher FILE"},
        {"no ELF file",
         "usr/bin/lvr-pack",
         "",
         {{"usr/lib/lvr/" + lvr, SCRIPT}},
         kArch,
         1,
         "found for --arch " + kArch + " is no ELF executable"},
    };
    const std::string packBytes = ReadFile(LVR_PACK_BINARY);
    ASSERT_FALSE(packBytes.empty()) << LVR_PACK_BINARY;
    const std::string zip = MakeZip("a.txt", "x");
    const std::string config = "mainclass=a.B\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto at = [&](const std::string& rel) {
            MakeDirs((dir / rel).substr(0, (dir / rel).rfind('/')));
            return dir / rel;
        };
        WriteFile(at(c.pack), packBytes, 0755);
        std::string run = c.pack;
        if (!c.run.empty()) {
            ASSERT_EQ(symlink((dir / c.pack).c_str(), at(c.run).c_str()), 0);
            run = c.run;
        }
        for (const File& f : c.files)
            WriteFile(at(f.path), f.content == IMAGE ? image : f.content == DECOY ? decoy : "#!/bin/sh\n", 0755);
        WriteFile(dir / "a.jar", zip);
        WriteFile(dir / "app.cfg", config);

        RunResult r = lvrtest::Run(
            {dir / run, "--arch", c.arch, "--config", dir / "app.cfg", "--jar", dir / "a.jar", "-o", dir / "app"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(ReadFile(dir / "app") == ExpectedApp(ReadFile(dir / c.want), config, zip, ""))
                << "not packed from " << c.want;
        } else {
            std::string want = c.want;
            for (size_t p = want.find('@'); p != std::string::npos; p = want.find('@', p + 1))
                want.replace(p, 1, dir.path());
            EXPECT_EQ(r.err.rfind("lvr-pack: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(want), std::string::npos) << r.err << "wanted: " << want;
            EXPECT_FALSE(Exists(dir / "app"));
        }
    }
}

TEST(PackArch, CommandLine) {
    TempDir dir;
    WriteFile(dir / "a.jar", MakeZip("a.txt", "x"));
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    const Case cases[] = {
        {{"--arch", "amd64", "--jar", dir / "a.jar", "-o", dir / "app"},
         "unknown architecture amd64 for --arch (i386, x86_64, aarch64 or armhf)"},
        {{"--arch", "", "--jar", dir / "a.jar", "-o", dir / "app"}, "unknown architecture  for --arch"},
        {{"--arch", kArch, "--launcher", PACK_SLOT_IMAGE, "--jar", dir / "a.jar", "-o", dir / "app"},
         "give --launcher or --arch, not both"},
        {{"--jar", dir / "a.jar", "-o", dir / "app"}, "no --launcher or --arch given"},
        {{"--inspect", dir / "a.jar", "--arch", kArch}, "--inspect takes no other options"},
        {{"--arch"}, "option --arch needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        RunResult r = RunPack(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("lvr-pack: " + c.fragment, 0), 0u) << r.err;
        EXPECT_FALSE(Exists(dir / "app"));
    }
    RunResult help = RunPack({"--help"});
    EXPECT_NE(help.out.find("--arch ARCH"), std::string::npos) << help.out;
}

}  // namespace
