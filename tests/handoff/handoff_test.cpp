// What native code inside a launched application can reach: the exported symbols and the hand-off
// block, seen through a JNI library that a Java test class loads into the launcher's process.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using lvrtest::RealPath;
using lvrtest::RunOptions;
using lvrtest::RunResult;

typedef std::map<std::string, std::string> Report;

Report ParseReport(const std::string& out) {
    Report report;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
}

std::string VariableName(const std::string& exe) {
    char name[32];
    snprintf(name, sizeof name, "KEYSHM%08X", (unsigned)ftok(RealPath(exe).c_str(), 255));
    return name;
}

bool ParsesAsAddress(const std::string& value) {
    if (value.empty()) return false;
    char* end = nullptr;
    unsigned long address = strtoul(value.c_str(), &end, 16);
    return address != 0 && *end == 0;
}

#ifdef HANDOFF_SANITIZED
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

// The sanitizer's allocator hands out the same addresses in every run.
bool AddressesAreRandomised() {
    if (kSanitized) return false;
    return lvrtest::ReadFile("/proc/sys/kernel/randomize_va_space")[0] != '0';
}

void MakeProbe(const std::string& exe) {
    std::string config = "mainclass=HandoffProbe\n";
    config += "jvmdll=" + lvrtest::TestLibjvm() + "\n";
    config += "option=-Dhandoff.lib=" HANDOFF_NATIVE "\n";
    lvrtest::WriteGenerated(exe, LVR_BINARY, config, lvrtest::ReadFile(lvrtest::TestJar()));
}

RunResult RunProbe(const std::string& exe, const std::vector<std::string>& args = {},
                   RunOptions options = RunOptions()) {
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    options.setEnv["HANDOFF_WORD"] = "hello";
    return lvrtest::Run(argv, options);
}

// Everything a native library is meant to use, and nothing else of the launcher's own code, is in
// the dynamic symbol table. Versioned names are the C library's (copies of its data such as stdout),
// and the i386 start-up code exports _IO_stdin_used.
TEST(Handoff, ExportsExactlyWhatNativeCodeNeeds) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer runtime linked into lvr exports its own interceptors";
    RunResult nm = lvrtest::Run({"/usr/bin/nm", "-D", "--demangle", LVR_BINARY});
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::set<std::string> defined;
    std::istringstream lines(nm.out);
    std::string line;
    while (std::getline(lines, line)) {
        // "address type name" for a definition; undefined symbols have no address.
        if (line.empty() || line[0] == ' ') continue;
        size_t type = line.find(' ');
        if (type == std::string::npos || type + 3 > line.size()) continue;
        std::string name = line.substr(type + 3);
        if (name.find('@') == std::string::npos) defined.insert(name);
    }
    defined.erase("_IO_stdin_used");
    std::set<std::string> expected = {
        "pldr",
        "msgTable",
        "CSettingsLoader::EnumCommonCallback(void*, char const*)",
        "CSettingsLoader::EnumCommonCallbackUtf8(void*, char const*)",
    };
    EXPECT_EQ(defined, expected) << nm.out;
}

TEST(Handoff, NativeLibraryReachesTheLiveLauncher) {
    lvrtest::TempDir dir;
    std::string exe = dir / "probe";
    MakeProbe(exe);
    RunResult r = RunProbe(exe);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Report report = ParseReport(r.out);

    EXPECT_EQ(report["variable"], VariableName(exe));
    EXPECT_TRUE(ParsesAsAddress(report["value"])) << report["value"];
    EXPECT_EQ(report["pldr"], "set");
    EXPECT_EQ(report["word0"], "pldr");
    EXPECT_EQ(report["word1"], "set");
    EXPECT_EQ(report["msg1"], "Java Runtime Environment not found.");
    EXPECT_EQ(report["msgEnd"], "ok");
    // Built-ins come from the live configuration object, the rest from the environment.
    std::string expanded = RealPath(exe) + "|hello|%";
    EXPECT_EQ(report["expand"], expanded);
    EXPECT_EQ(report["expandUtf8"], expanded);
}

// A variable of the block's name that is there before the launcher starts came from elsewhere; the
// launcher must run with a block of its own whatever the value is.
TEST(Handoff, PresetVariableGetsReplaced) {
    lvrtest::TempDir dir;
    std::string exe = dir / "probe";
    MakeProbe(exe);
    const char* presets[] = {"10", "DEADBEEF", "not-an-address", "", "123456789ABCDEF0123456789"};
    for (const char* preset : presets) {
        SCOPED_TRACE(std::string("preset \"") + preset + "\"");
        RunOptions options;
        options.setEnv[VariableName(exe)] = preset;
        RunResult r = RunProbe(exe, {}, options);
        ASSERT_EQ(r.signal, 0) << r.err;
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        Report report = ParseReport(r.out);
        EXPECT_NE(report["value"], preset);
        EXPECT_TRUE(ParsesAsAddress(report["value"])) << report["value"];
        EXPECT_EQ(report["word0"], "pldr");
    }
}

TEST(Handoff, ChildrenInheritTheVariableAndASecondLauncherMakesItsOwnBlock) {
    lvrtest::TempDir dir;
    std::string exe = dir / "probe";
    MakeProbe(exe);
    RunResult r = RunProbe(exe, {"spawn"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Report report = ParseReport(r.out);
    ASSERT_TRUE(ParsesAsAddress(report["value"])) << r.out;

    EXPECT_EQ(report["child.value"], report["value"]);

    EXPECT_EQ(report["second.status"], "0") << r.out;
    EXPECT_EQ(report["second.variable"], report["variable"]);
    EXPECT_TRUE(ParsesAsAddress(report["second.value"])) << r.out;
    EXPECT_EQ(report["second.word0"], "pldr");
    if (AddressesAreRandomised()) {
        EXPECT_NE(report["second.value"], report["value"]);
    }
}

// A path too long for the launcher's 255-byte buffer cannot be examined, so the name is the one
// ftok's failure gives; the launch goes on as usual.
TEST(Handoff, OverlongExecutablePathUsesTheFailedKey) {
    lvrtest::TempDir dir;
    std::string deep = dir / std::string(120, 'd') + "/" + std::string(120, 'e');
    lvrtest::MakeDirs(deep);
    std::string exe = deep + "/probe";
    ASSERT_GE(RealPath(deep).size() + strlen("/probe"), 255u);
    MakeProbe(exe);
    RunOptions options;
    options.unsetEnv.push_back("KEYSHMFFFFFFFF");
    RunResult r = RunProbe(exe, {}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Report report = ParseReport(r.out);
    EXPECT_TRUE(ParsesAsAddress(report["fallback"])) << r.out;
    EXPECT_EQ(report["pldr"], "set");
}

}  // namespace
