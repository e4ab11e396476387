// The stack size of main's thread: read from the options as `java` reads -Xss, else asked of the runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver.h"
#include "jvm/jvm_bridge.h"

namespace {

TEST(StackSize, SizesAreReadAsTheRuntimeReadsThem) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"0", true, 0},
        {"1", true, 1},
        {"65536", true, 65536},
        {"512k", true, 512ull << 10},
        {"512K", true, 512ull << 10},
        {"64m", true, 64ull << 20},
        {"64M", true, 64ull << 20},
        {"1g", true, 1ull << 30},
        {"2T", true, 2ull << 40},
        {"", false, 0},
        {"m", false, 0},
        {"-1m", false, 0},
        {" 64m", false, 0},
        {"64mb", false, 0},
        {"64x", false, 0},
        {"1.5m", false, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
        {"16777216t", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 12345;
        EXPECT_EQ(ParseStackSize(c.text, bytes), c.ok);
        EXPECT_EQ(bytes, c.ok ? c.bytes : 12345u);
    }
}

TEST(StackSize, TheLastStackOptionCountsAndTinyOnesAreRaised) {
    struct Case {
        const char* what;
        std::vector<const char*> options;
        uint64_t want;  // 0: the runtime's default, which a bridge without a runtime cannot tell
    } cases[] = {
        {"none", {"-Xmx64m"}, 0},
        {"-Xss", {"-Xss64m"}, 64ull << 20},
        {"ThreadStackSize counts KiB", {"-XX:ThreadStackSize=2048"}, 2ull << 20},
        {"ThreadStackSize with a unit", {"-XX:ThreadStackSize=1m"}, 1ull << 30},
        {"the last wins", {"-Xss64m", "-XX:ThreadStackSize=1024", "-Dx=y"}, 1ull << 20},
        {"the last wins, the other way", {"-XX:ThreadStackSize=1024", "-Xss64m"}, 64ull << 20},
        {"malformed ones are skipped", {"-Xss8m", "-Xssbogus", "-XX:ThreadStackSize=x"}, 8ull << 20},
        {"zero asks for the default", {"-Xss8m", "-Xss0"}, 0},
        {"at least 64 KiB", {"-Xss1k"}, 64ull << 10},
        {"look-alikes are not stack options", {"-Xss", "-XX:ThreadStackSizeX=5", "-Dx=-Xss64m"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJvmBridge bridge;
        for (const char* o : c.options) bridge.AddOption(o);
        EXPECT_EQ(bridge.MainStackSize(), c.want);
        EXPECT_EQ(bridge.OptionCount(), (int)c.options.size());
    }
}

// The runtime's default, as `java -XX:+PrintFlagsFinal` shows it, in bytes.
uint64_t FlagDefault(const std::string& home, const std::string& variant) {
    lvrtest::RunResult r = lvrtest::Run({home + "/bin/java", "-" + variant, "-XX:+PrintFlagsFinal", "-version"});
    for (const std::string& line : jvmtest::Lines(r.out)) {
        size_t at = line.find(" ThreadStackSize ");
        if (at != std::string::npos) return std::stoull(line.substr(line.find('=', at) + 1)) << 10;
    }
    return 0;
}

TEST(StackSize, WithoutAStackOptionTheRuntimeIsAsked) {
    std::vector<std::string> variants = {"server"};
    if (sizeof(void*) == 4) variants.push_back("client");
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant);
        uint64_t want = FlagDefault(lvrtest::TestJre(), variant);
        ASSERT_GT(want, 0u);
        lvrtest::RunResult r = jvmtest::RunDriver("stack", lvrtest::TestLibjvm(variant.c_str()), {"-o-Xmx64m"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(jvmtest::Lines(r.out),
                  (std::vector<std::string>{"load=0", "stack=" + std::to_string(want), "options=1"}));
        // The options stay for the VM's creation.
        r = jvmtest::RunDriver("stack", lvrtest::TestLibjvm(variant.c_str()), {"-o-Xss3m"});
        EXPECT_EQ(jvmtest::Lines(r.out), (std::vector<std::string>{"load=0", "stack=3145728", "options=1"}));
    }
}

}  // namespace
