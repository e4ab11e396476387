// lvr-pack's check of instancehandler against the JAR's class files: what it takes, what it refuses
// and why, and its reading of class files that are cut short.
#include <gtest/gtest.h>

#include "pack/pack_util.h"
#include "tools/common/io.h"
#include "tools/executable/classfile.h"

using namespace lvrtest;
using namespace packtest;

namespace {

// Runs the whole packer once per row. The row's keys follow a mainclass line in a fresh
// configuration. A null refusal expects exit status 0 and an output file; any other row expects
// status 1, its text somewhere in stderr, and no output file. The refusal is matched as a
// substring, so a row may give only the telling part of the message.
TEST(PackHandler, OnlyAPublicStaticHandlerOfTheJarWithThatSignature) {
    struct Case {
        const char* keys;
        const char* refusal;  // null: packed
    } cases[] = {
        {"singleinstance=true\ninstancehandler=InstanceApp.handle\n", nullptr},
        {"singleinstance=TRUE\ninstancehandler=InstanceApp$Files.open\n", nullptr},
        {"instancehandler=InstanceApp.handle\n", nullptr},
        {"singleinstance=false\n", nullptr},
        {"singleinstance=true\n", "singleinstance=true needs a line instancehandler=CLASS.METHOD"},
        {"singleinstance=true\ninstancehandler=handle\n", "instancehandler=handle is not CLASS.METHOD"},
        {"singleinstance=true\ninstancehandler=InstanceApp.\n", "is not CLASS.METHOD"},
        {"singleinstance=true\ninstancehandler=InstanceApp.handle(String,String[])\n", "is not CLASS.METHOD"},
        {"singleinstance=true\ninstancehandler=com.example.Missing.open\n",
         "has no class com.example.Missing (no com/example/Missing.class)"},
        {"singleinstance=true\ninstancehandler=InstanceApp.absent\n",
         "InstanceApp has no method absent(String, String[])"},
        {"singleinstance=true\ninstancehandler=InstanceApp.wrongSignature\n",
         "InstanceApp has no method wrongSignature(String, String[]) (only others of that name)"},
        {"singleinstance=true\ninstancehandler=InstanceApp.notPublic\n",
         "InstanceApp.notPublic(String, String[]) is not public and static"},
        {"singleinstance=true\ninstancehandler=InstanceApp.notStatic\n",
         "InstanceApp.notStatic(String, String[]) is not public and static"},
        // An instancehandler line counts even when singleinstance is off: it names code to run.
        {"instancehandler=InstanceApp.notStatic\n", "is not public and static"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A directory per row keeps an output file from an earlier row from satisfying or breaking
        // the Exists checks below.
        TempDir dir;
        WriteFile(dir / "app.cfg", std::string("mainclass=InstanceApp\n") + c.keys);
        RunResult r = RunPack(
            {"--launcher", PACK_SLOT_IMAGE, "--config", dir / "app.cfg", "--jar", TestJar(), "-o", dir / "app"});
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(Exists(dir / "app"));
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE(Has(r.err, c.refusal)) << r.err;
            // A refused configuration must not leave a launcher behind, not even a partial one.
            EXPECT_FALSE(Exists(dir / "app"));
        }
    }
}

TEST(PackHandler, AClassFileCutAnywhereIsRefusedWithAReason) {
    const std::string bytes = ReadFile(std::string(LVR_TEST_CLASSES) + "/InstanceApp.class");
    // Fatal on purpose: with an empty string the loop over the cuts would run zero times and prove
    // nothing, and the write to byte 10 further down needs the bytes to be there.
    ASSERT_GT(bytes.size(), 100u);
    lvrpack::CClassFile whole = lvrpack::ReadClassFile(bytes, "InstanceApp.class");
    EXPECT_EQ(whole.name, "InstanceApp");
    bool found = false;
    // The descriptor is the class-file form of a void method taking (String, String[]), the
    // signature the refusals above print.
    for (const auto& m : whole.methods)
        found = found || (m.name == "handle" && m.descriptor == "(Ljava/lang/String;[Ljava/lang/String;)V");
    EXPECT_TRUE(found);
    // Lengths run from 0, the empty input, to one byte short of the whole file.
    for (size_t n = 0; n < bytes.size(); ++n) {
        try {
            lvrpack::ReadClassFile(bytes.substr(0, n), "cut");
            // Reached only when nothing was thrown; the failure is non-fatal, so the remaining
            // lengths are still tried.
            ADD_FAILURE() << "a class file of " << n << " of its " << bytes.size() << " bytes was read";
        } catch (const lvrpack::CPackError& e) {
            EXPECT_TRUE(Has(e.what(), "cut is not a class file the runtime would load")) << e.what();
        }
    }
    std::string unknownTag = bytes;
    // Magic (4 bytes), minor and major version (2 each) and the constant count (2) fill bytes 0 to
    // 9, so the tag is byte 10; the class-file format defines no tag 99.
    unknownTag[10] = 99;  // the first constant's tag
    EXPECT_THROW(lvrpack::ReadClassFile(unknownTag, "x"), lvrpack::CPackError);
    // The opposite of a cut: one byte left over after a complete class is refused too.
    EXPECT_THROW(lvrpack::ReadClassFile(bytes + "x", "x"), lvrpack::CPackError);
}

}  // namespace
