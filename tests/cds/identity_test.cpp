// What an archive is made for: one runtime is one runtime however a run finds it (PATH's bin/../lib,
// JAVA_HOME's lib, a link to its directory), another copy of it is another, and an application whose
// runtime maps archives made elsewhere takes its identity along when it moves.
#include "cds/identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cds/facts.h"
#include "jvm/jvm_bridge.h"
#include "support/test_support.h"

namespace {

using lvrtest::MakeDirs;
using lvrtest::TempDir;
using lvrtest::WriteFile;

// A runtime's files as the identity reads them, all of one modification time, so that a copy stamps
// as the original does.
void LayOutRuntime(const std::string& home, const char* version) {
    MakeDirs(home + "/lib/server");
    MakeDirs(home + "/bin");
    WriteFile(home + "/release", std::string("JAVA_VERSION=\"") + version + "\"\n");
    WriteFile(home + "/lib/server/libjvm.so", "not really a library");
    WriteFile(home + "/lib/modules", "modules");
}

void SetTimes(const std::vector<std::string>& files) {
    const struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const std::string& file : files) EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// The application at appHome + "app", with its own JAR as the class path and one option.
CArchiveIdentity IdentityOf(const std::string& appHome, const std::string& libjvm) {
    CRuntimeFacts facts;
    EXPECT_TRUE(ReadRuntimeFacts(MyCString(libjvm.c_str()), facts)) << libjvm;
    CJvmBridge bridge;
    bridge.AddOption(("-Djava.class.path=" + appHome + "app").c_str());
    bridge.AddOption("-Xmx64m");
    CArchiveIdentity id;
    EXPECT_TRUE(ArchiveIdentity(MyCString((appHome + "app").c_str()), MyCString(appHome.c_str()),
                                MyCString(libjvm.c_str()), facts, false, bridge, id));
    return id;
}

std::string Parts(const CArchiveIdentity& id) {
    return std::string(Hex(id.where).c_str()) + "-" + Hex(id.installed).c_str() + "-" + Hex(id.variant).c_str();
}

TEST(ArchiveIdentity, OneRuntimeFoundAnyWayHasOneIdentity) {
    TempDir tmp;
    const std::string app = lvrtest::RealPath(tmp.path()) + "/app/";
    MakeDirs(app);
    WriteFile(app + "app", "the executable");
    const std::string jdk = lvrtest::RealPath(tmp.path()) + "/jvm/java-17";
    LayOutRuntime(jdk, "17.0.2");
    ASSERT_EQ(symlink("java-17", (tmp / "jvm/default-java").c_str()), 0);
    // The same files at another place: another runtime.
    const std::string copy = tmp / "jvm/java-17-copy";
    LayOutRuntime(copy, "17.0.2");
    SetTimes({app + "app", jdk + "/lib/server/libjvm.so", jdk + "/lib/modules", copy + "/lib/server/libjvm.so",
              copy + "/lib/modules"});

    const CArchiveIdentity byHome = IdentityOf(app, jdk + "/lib/server/libjvm.so");
    struct Case {
        const char* way;
        std::string libjvm;
        bool same;
    } cases[] = {
        {"PATH: java in bin/, the library beside bin/..", jdk + "/bin/../lib/server/libjvm.so", true},
        {"JAVA_HOME through a link to the runtime's directory", tmp / "jvm/default-java/lib/server/libjvm.so", true},
        {"the link, bin/.. and ./ at once", tmp / "jvm/default-java/bin/../lib/./server/libjvm.so", true},
        {"a copy of the runtime elsewhere", copy + "/lib/server/libjvm.so", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        CArchiveIdentity id = IdentityOf(app, c.libjvm);
        if (c.same) {
            EXPECT_EQ(Parts(id), Parts(byHome));
            EXPECT_EQ(id.Sealed(), byHome.Sealed());
            EXPECT_EQ(std::string(id.Stem(MyCString((app + "app").c_str())).c_str()),
                      std::string(byHome.Stem(MyCString((app + "app").c_str())).c_str()));
        } else {
            EXPECT_NE(id.where, byHome.where);
            EXPECT_NE(id.Sealed(), byHome.Sealed());
        }
    }
}

// A Java 25 bundle's archive is made in one tree and used in another: its runtime inside the
// application's directory is a name there, found by whichever path, and the identity moves with it.
TEST(ArchiveIdentity, ABundledRuntimeThatRelocatesArchivesMovesWithItsApplication) {
    TempDir tmp;
    std::vector<CArchiveIdentity> ids;
    for (const char* place : {"/packed/", "/installed/"}) {
        const std::string app = lvrtest::RealPath(tmp.path()) + place;
        MakeDirs(app);
        WriteFile(app + "app", "the executable");
        LayOutRuntime(app + "jre", "25");
        SetTimes({app + "app", app + "jre/lib/server/libjvm.so", app + "jre/lib/modules"});
        ids.push_back(IdentityOf(app, app + "jre/lib/server/libjvm.so"));
        ids.push_back(IdentityOf(app, app + "jre/bin/../lib/server/libjvm.so"));
    }
    for (size_t i = 1; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids[i].Sealed(), ids[0].Sealed());
    }
    // Only the cache's place tells the two trees apart.
    EXPECT_EQ(ids[1].where, ids[0].where);
    EXPECT_NE(ids[2].where, ids[0].where);
}

}  // namespace
