// The hand-off block in this test process: its variable is named after this executable, and a value
// found in the environment beforehand is never taken for this process's block.
#include "launcher/keyshm.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <unistd.h>

#include <string>

namespace {

std::string VariableName() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n < 0 ? 0 : n] = 0;
    char name[32];
    snprintf(name, sizeof name, "KEYSHM%08X", (unsigned)ftok(path, 255));
    return name;
}

std::string Hex(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%lX", (unsigned long)(uintptr_t)p);
    return text;
}

TEST(KeyShm, PublishesItsOwnBlockUnderTheExecutablesKey) {
    std::string name = VariableName();
    ASSERT_NE(name, "KEYSHMFFFFFFFF") << "ftok failed on the test executable";
    unsetenv(name.c_str());

    CKeyShm shm;
    ASSERT_NE(shm.block, nullptr);
    EXPECT_EQ(shm.size, 4096);
    EXPECT_TRUE(shm.owner);
    const char* value = getenv(name.c_str());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, Hex(shm.block));
    // The whole block is ours to write.
    memset(shm.block, 0xA5, (size_t)shm.size);
    shm.Words()[0] = &shm;
    EXPECT_EQ(static_cast<void**>(shm.block)[0], &shm);
}

TEST(KeyShm, InheritedValueIsReplacedNeverUsed) {
    std::string name = VariableName();
    // A live buffer of this process stands in for a foreign address that happens to be mapped:
    // taking it would let the entry point write into memory that belongs to something else.
    static char foreign[4096];
    struct Case {
        const char* what;
        std::string preset;
    } cases[] = {
        {"address that is mapped here", Hex(foreign)},
        {"unmapped address", "10"},
        {"not hexadecimal", "not-an-address"},
        {"trailing garbage", Hex(foreign) + "xyz"},
        {"empty", ""},
        {"too many digits", "123456789ABCDEF0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv(name.c_str(), c.preset.c_str(), 1);
        CKeyShm shm;
        ASSERT_NE(shm.block, nullptr);
        EXPECT_NE(shm.block, static_cast<void*>(foreign));
        EXPECT_TRUE(shm.owner);
        EXPECT_EQ(getenv(name.c_str()), Hex(shm.block));
        shm.Words()[0] = &shm;
        shm.Words()[1] = &name;
    }
}

}  // namespace
