// Shared by the runtime tests: a configuration object built by hand over scratch directories, the
// environment the search reads, and ELF headers of this and the other architecture.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "runtime/runtime.h"
#include "support/test_support.h"

namespace rttest {

inline std::string Str(const MyCString& s) { return std::string(s.data ? s.data : "", (size_t)s.length); }

/// Sets and unsets variables for one test; everything touched is put back on destruction.
class ScopedEnv {
public:
    ~ScopedEnv();
    void Set(const std::string& name, const std::string& value);
    void Unset(const std::string& name);

private:
    void Remember(const std::string& name);
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

/// One of the architectures lvr builds for.
struct CArch {
    std::string dir;     // the JDK 8 layout's directory name: "i386", "amd64", "aarch64", "arm"
    std::string debian;  // Debian's name: "i386", "amd64", "arm64", "armhf"
    int elfClass;        // ELFCLASS32 or ELFCLASS64
    uint16_t machine;    // e_machine
};
/// All four, x86 first.
const std::vector<CArch>& Arches();
/// This build's architecture, and the other one its tests put in the way: the other x86 on x86, and
/// on ARM the x86 of the same word size, whose libraries differ from this build's in the machine alone.
const CArch& Own();
const CArch& Other();
/// The architecture directories of Own() and Other().
std::string OwnArch();
std::string OtherArch();
/// text with "@" replaced by OwnArch() and "#" by OtherArch(), for tables written once for every build.
std::string Arch(const std::string& text);
/// Debian's runtime of an architecture: /usr/lib/jvm/java-17-openjdk-DEBIAN.
std::string DebianRuntime(const CArch& arch);

/// A 64-byte ELF header of the given class (ELFCLASS32/64), machine and byte order (ELFDATA2LSB/MSB).
std::string ElfHeader(int elfClass, uint16_t machine, int data = 1);
std::string OwnElfHeader();
std::string ForeignElfHeader();

/// Path of the system's which command (for PATHs the tests build), or empty.
std::string RealWhich();

/// Runs fn in a child process that has given up root first, so read permission counts as it does for
/// users; returns what fn returned. scratch is made traversable for that user.
std::string RunUnprivileged(const std::string& scratch, const std::function<std::string()>& fn);

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A fresh configuration object with text, published in pldr. Paths end in "/".
    CSettingsLoader& Configure(const std::string& text, const std::string& appHome, const std::string& workDir);
    CSettingsLoader& Configure(const std::string& text) { return Configure(text, App(), Work()); }

    /// Creates root/rel (and its directories) with content; returns the full path.
    std::string Touch(const std::string& rel, const std::string& content = "x", int mode = 0644);
    std::string Dir(const std::string& rel);
    std::string Link(const std::string& target, const std::string& rel);
    std::string Root() const { return root.path(); }
    std::string App() const { return root.path() + "/app/"; }
    std::string Work() const { return root.path() + "/work/"; }
    /// A directory holding only a link to which: a PATH without java.
    std::string ToolsDir() const { return root.path() + "/tools"; }
    /// What source "i" lists instead of the machine's own places (empty until a test fills it), and
    /// the HOME every test starts with (empty too).
    std::string SystemPlace() const { return root.path() + "/sys/"; }
    std::string Home() const { return root.path() + "/home"; }

    lvrtest::TempDir root;
    ScopedEnv env;
    std::unique_ptr<CSettingsLoader> settings;
    std::string systemPlace;
    const char* systemPlaces[1] = {nullptr};
};

}  // namespace rttest
