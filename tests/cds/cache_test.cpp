// What the archive writer may remove from the cache: names are what anyone may have put there, and
// a file goes only when it is provably dead (an older installation's, or a process's that has ended).
#include "cds/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using lvrtest::TempDir;
using lvrtest::WriteFile;

const std::string kWhere = "0123456789abcdef", kInstalled = "1111111111111111", kVariant = "2222222222222222";
// The writer's own stem. The stems below are judged against it: another middle part makes a file
// OLDER, another last part makes it OTHER.
const std::string kStem = "my-app-" + kWhere + "-" + kInstalled + "-" + kVariant;
const std::string kOlder = "my-app-" + kWhere + "-3333333333333333-" + kVariant;
const std::string kOtherVariant = "my-app-" + kWhere + "-" + kInstalled + "-4444444444444444";
// A shorter form without the last part. It still counts as OLDER, and its process files carry the
// bare number, as in ".77.list".
const std::string kPrevious = "my-app-" + kWhere + "-5555555555555555";

TEST(CacheEntry, NamesAreClassifiedByTheirExactForm) {
    struct Case {
        std::string name;
        CCacheEntry::Kind kind;
        std::string stem;
        // 0 when the name holds no valid process number. The largest one accepted is 2147483647;
        // one more and the file is still OWN, but belongs to no process.
        long pid;
        bool lock;
    } cases[] = {
        {kStem + ".jsa", CCacheEntry::OWN, kStem, 0, false},
        {kStem + ".lock", CCacheEntry::OWN, kStem, 0, true},
        {kStem + ".pid123.list", CCacheEntry::OWN, kStem, 123, false},
        {kStem + ".pid2147483647.tmp", CCacheEntry::OWN, kStem, 2147483647, false},
        // Not a process's: a leading zero, too large, nothing after the number, the form before "pid".
        {kStem + ".pid0123.list", CCacheEntry::OWN, kStem, 0, false},
        {kStem + ".pid2147483648.list", CCacheEntry::OWN, kStem, 0, false},
        {kStem + ".pid123.", CCacheEntry::OWN, kStem, 0, false},
        {kStem + ".123.list", CCacheEntry::OWN, kStem, 0, false},
        {kOlder + ".seal", CCacheEntry::OLDER, kOlder, 0, false},
        {kOlder + ".pid5.tmp", CCacheEntry::OLDER, kOlder, 5, false},
        {kOlder + ".lock", CCacheEntry::OLDER, kOlder, 0, true},
        {kPrevious + ".jsa", CCacheEntry::OLDER, kPrevious, 0, false},
        {kPrevious + ".77.list", CCacheEntry::OLDER, kPrevious, 77, false},
        {kOtherVariant + ".jsa", CCacheEntry::OTHER, "", 0, false},
        {kOtherVariant + ".pid5.list", CCacheEntry::OTHER, "", 0, false},
        {"my-app-fedcba9876543210-" + kInstalled + "-" + kVariant + ".jsa", CCacheEntry::OTHER, "", 0, false},
        {"app-" + kWhere + "-" + kInstalled + "-" + kVariant + ".jsa", CCacheEntry::OTHER, "", 0, false},
        {kOlder, CCacheEntry::OTHER, "", 0, false},
        {kOlder + "0.jsa", CCacheEntry::OTHER, "", 0, false},
        {"my-app-" + kWhere + "-3333333333333333-22222222222222X2.jsa", CCacheEntry::OTHER, "", 0, false},
        {"my-app-" + kWhere + "-33333333333333333.jsa", CCacheEntry::OTHER, "", 0, false},
        {"my-app-" + kWhere + "-AAAAAAAAAAAAAAAA-" + kVariant + ".jsa", CCacheEntry::OTHER, "", 0, false},
        {"my-app-" + kWhere + "-", CCacheEntry::OTHER, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCacheEntry entry = ClassifyCacheEntry(c.name.c_str(), MyCString(kStem.c_str()));
        EXPECT_EQ(entry.kind, c.kind);
        // An OTHER entry has an empty stem, even where its name is well formed.
        EXPECT_EQ(std::string(entry.stem.c_str()), c.stem);
        EXPECT_EQ(entry.pid, c.pid);
        EXPECT_EQ(entry.lock, c.lock);
    }
}

// Sorted, because readdir promises no order and the result is compared as a whole. A directory
// that cannot be opened gives an empty list.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A process number that is surely not in use: a child's that has been reaped.
long EndedProcess() {
    pid_t child = fork();
    // _exit and not exit, so that the child does not run the exit handlers or flush the buffers it
    // inherited from the test process.
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child keeps its number as a zombie and would still look alive
    // to a signal probe.
    waitpid(child, nullptr, 0);
    return (long)child;
}

TEST(CacheEntry, OnlyWhatIsProvablyDeadIsRemoved) {
    TempDir dir;
    // Both carry the "pid" prefix of the current form; the test's own process serves as the one
    // that is alive.
    const std::string ended = "pid" + std::to_string(EndedProcess()), alive = "pid" + std::to_string(getpid());
    // Older by its middle part, so without the lock taken below its files would go like those of
    // kOlder.
    const std::string busy = "my-app-" + kWhere + "-6666666666666666-" + kVariant;
    // Three reasons to stay: the file is the own stem's and no ended process's, it belongs to
    // another variant or application, or its process or writer is still at work. An ended
    // process's list stays too when its stem is another variant's or is locked.
    const std::string kept[] = {
        kStem + ".jsa",
        kStem + ".seal",
        kStem + ".lock",
        kStem + "." + alive + ".list",
        kOtherVariant + ".jsa",
        kOtherVariant + ".lock",
        kOtherVariant + "." + ended + ".list",
        kOlder + "." + alive + ".tmp",
        kPrevious + "." + std::to_string(getpid()) + ".list",
        busy + ".jsa",
        busy + ".lock",
        busy + "." + ended + ".list",
        "other-" + kWhere + "-" + kInstalled + "-" + kVariant + ".jsa",
    };
    // Of the own stem only the ended process's list goes; of the unlocked older stems everything
    // goes but the files of a live process. The substr(3) turns "pid123" into "123" for the older
    // form.
    const std::string removed[] = {
        kStem + "." + ended + ".list",
        kOlder + ".jsa",
        kOlder + ".seal",
        kOlder + ".rejected",
        kOlder + ".lock",
        kOlder + "." + ended + ".list",
        kPrevious + ".jsa",
        kPrevious + ".lock",
        kPrevious + "." + ended.substr(3) + ".list",
    };
    for (const auto& name : kept) WriteFile(dir / name, "x", 0600);
    for (const auto& name : removed) WriteFile(dir / name, "x", 0600);
    // A writer of the busy older stem at work.
    int writer = open((dir / (busy + ".lock")).c_str(), O_RDWR);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);

    CCacheDirectory cache;
    cache.path = dir.path().c_str();
    cache.fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    RemoveLeftovers(cache, MyCString(kStem.c_str()));
    close(cache.fd);
    // Closing releases the lock, so it must come after RemoveLeftovers; earlier, the busy stem
    // would no longer be protected.
    close(writer);

    std::vector<std::string> want(std::begin(kept), std::end(kept));
    std::sort(want.begin(), want.end());
    // Comparing the whole listing catches both a file removed wrongly and one left behind.
    EXPECT_EQ(Files(dir.path()), want);
}

}  // namespace
