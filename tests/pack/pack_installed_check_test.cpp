// Every format lvr-pack writes checks what it wrote as it will be installed or unpacked, fed to the
// formats directly (the host's lvr-pack library; no runtime): the check sees the application's files
// with the times and modes the package gives them, in a tree of its own, and a check that fails fails
// the packing, leaving no package and the earlier one as it was.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "pack/pack_util.h"
#include "tools/common/elf.h"
#include "tools/common/io.h"
#include "tools/deb/deb.h"
#include "tools/package/model.h"
#include "tools/rpm/rpm.h"
#include "tools/tar/tar.h"

using namespace lvrtest;
using namespace packtest;

namespace {

using Hook = std::function<void(const std::string& home)>;

const char kName[] = "lvr-check-test";
const int64_t kTime = 1600000000;

// Writes file with the application dir/kName (and lib/dep.jar beside it) in the given format.
using Builder = std::function<void(const std::string& dir, const std::string& file, Hook prepare, Hook verify)>;

lvrpack::CPackageRequest Package(const std::string& dir, const std::string& file, Hook prepare, Hook verify) {
    lvrpack::CPackageRequest request;
    request.file = file;
    request.name = kName;
    request.version = "1.0-1";
    request.maintainer = "Lvr Tests <tests@example.org>";
    request.copyright = "Copyright 2026 Lvr Tests\nLicense: MIT\n";
    request.license = "MIT";
    request.machine = lvrpack::ReadElfInfo("/proc/self/exe", "test");
    request.app = dir + "/" + kName;
    request.appDir = dir;
    request.appFiles = {"lib"};
    request.javaFeature = 17;
    request.prepare = prepare;
    request.verify = verify;
    return request;
}

// The names in dir, sorted.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Format {
    const char* name;
    const char* file;
    Builder build;
};

TEST(PackageCheck, EachFormatChecksItsFilesAsTheyAreInstalled) {
    const Format formats[] = {
        {"deb", "out/app.deb",
         [](const std::string& dir, const std::string& file, Hook prepare, Hook verify) {
             lvrpack::BuildDeb(Package(dir, file, prepare, verify));
         }},
        {"rpm", "out/app.rpm",
         [](const std::string& dir, const std::string& file, Hook prepare, Hook verify) {
             lvrpack::BuildRpm(Package(dir, file, prepare, verify));
         }},
        {"tar", "out/app.tar.gz",
         [](const std::string& dir, const std::string& file, Hook prepare, Hook verify) {
             lvrpack::CTarRequest tar;
             tar.file = file;
             tar.name = kName;
             tar.appDir = dir;
             tar.files = {kName, "lib"};
             tar.prepare = prepare;
             tar.verify = verify;
             lvrpack::BuildTar(tar);
         }},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        if (std::string(format.name) == "deb" ? FindProgram("dpkg-deb").empty() : FindProgram("rpmbuild").empty()) {
            printf("  %s: skipped, its tool is not installed\n", format.name);
            continue;
        }
        TempDir tmp;
        const std::string dir = tmp / "app", file = tmp / format.file;
        MakeDirs(dir + "/lib");
        MakeDirs(tmp / "out");
        const std::string script = "#!/bin/sh\necho app\n";
        WriteFile(dir + "/" + kName, script);
        chmod((dir + "/" + kName).c_str(), 0755);
        WriteFile(dir + "/lib/dep.jar", "not really a JAR");

        // What the archives are sealed to: the application's time, set in the tree the format packs.
        std::string prepared;
        Hook prepare = [&](const std::string& home) {
            prepared = home;
            const struct timespec times[2] = {{kTime, 0}, {kTime, 0}};
            EXPECT_EQ(utimensat(AT_FDCWD, (home + "/" + kName).c_str(), times, 0), 0);
        };
        std::string checked;
        struct stat app = {}, dep = {};
        Hook verify = [&](const std::string& home) {
            checked = home;
            EXPECT_EQ(lstat((home + "/" + kName).c_str(), &app), 0) << home;
            EXPECT_EQ(lstat((home + "/lib/dep.jar").c_str(), &dep), 0) << home;
            EXPECT_FALSE(Exists(file)) << "the package took its name before it was checked";
            // The directories above it may be written by no one but their owners, as the launcher
            // asks of a shipped archive's, up to a sticky one (the scratch directory's /tmp).
            for (std::string at = home; at.size() > 1; at = at.substr(0, at.rfind('/'))) {
                struct stat st;
                ASSERT_EQ(stat(at.c_str(), &st), 0) << at;
                if (st.st_mode & S_ISVTX) break;
                EXPECT_EQ(st.st_mode & 022, 0u) << at;
            }
        };
        format.build(dir, file, prepare, verify);
        ASSERT_TRUE(Exists(file));
        ASSERT_FALSE(checked.empty()) << "no check";
        EXPECT_NE(checked, prepared) << "checked in the tree it was made from, not as unpacked";
        EXPECT_EQ(checked.substr(checked.rfind('/') + 1), kName) << checked;
        EXPECT_EQ((int64_t)app.st_mtim.tv_sec, kTime);
        EXPECT_EQ(app.st_mtim.tv_nsec, 0);
        EXPECT_EQ(app.st_mode & 07777, 0755u);
        EXPECT_EQ(app.st_size, (off_t)script.size());
        EXPECT_EQ(dep.st_mode & 07777, 0644u);

        // A check that fails: nothing new, the earlier package untouched, nothing left beside it.
        const std::string before = ReadFile(file);
        Hook refuse = [](const std::string&) { throw lvrpack::CPackError("the check said no"); };
        WriteFile(dir + "/" + kName, "#!/bin/sh\necho another app\n");
        try {
            format.build(dir, file, prepare, refuse);
            ADD_FAILURE() << "a failed check was no failure";
        } catch (const lvrpack::CPackError& e) {
            EXPECT_TRUE(Has(e.what(), "the check said no")) << e.what();
        }
        EXPECT_TRUE(ReadFile(file) == before) << "the earlier package changed";
        std::vector<std::string> beside = {file.substr(file.rfind('/') + 1)};
        if (std::string(format.name) == "rpm") beside.push_back(std::string(kName) + ".rpmlintrc");
        EXPECT_EQ(Entries(tmp / "out"), beside);
    }
}

}  // namespace
