/*
 * Packs a small Java application together with a runtime, runs the result where installed Java
 * runtimes are hidden, and reads directories and ELF files to check what was produced.
 * DesktopPackages() and ReproduciblePackages() each describe one packing job and hand it to
 * SharedPack(), which keeps the output on disk under a hash of the inputs, so that separate test
 * processes reuse one run. NoJavaUnavailable() has to return an empty string before
 * RunWithoutJava() is used, since both depend on the same mount namespace.
 */
#include "pack/bundle_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "pack/pack_util.h"

namespace packtest {

using lvrtest::RunOptions;
using lvrtest::RunResult;

// The relative paths match the tree LayOutApplication() creates: lib/sub/dep.jar falls under lib,
// and extra/cp.jar is named directly. Change both together.
const char kBundleConfig[] = "mainclass=bundle.Main\nlibs=lib\nclasspath=extra/cp.jar\n";

namespace {

// The namespace's first command: hide every runtime, check that no java is left, then run.
const char kHideJava[] =
    "mount -t tmpfs -o mode=0755 lvr-no-java /usr/lib/jvm || exit 97\n"
    "if command -v java >/dev/null 2>&1; then echo \"java is still on PATH: $(command -v java)\" >&2; exit 98; fi\n"
    "if [ -n \"$(ls -A /usr/lib/jvm)\" ]; then echo '/usr/lib/jvm is not empty' >&2; exit 98; fi\n"
    "cd \"$1\" || exit 96\n"
    "shift\n"
    "exec \"$@\"\n";

// Returns only the front of a command line, which callers extend with the shell and its script. It
// is empty when unshare is not found.
std::vector<std::string> UnshareCommand() {
    std::string unshare = FindProgram("unshare");
    if (unshare.empty()) return {};
    // Root gets a mount namespace of its own; anyone else needs a user namespace around it.
    if (geteuid() == 0) return {unshare, "--mount", "--propagation", "private"};
    return {unshare, "--mount", "--map-root-user", "--propagation", "private"};
}

}  // namespace

// Debian's architecture name for this build, from the pointer size: 4 bytes give i386, anything
// else amd64.
const char* DebianArch() { return sizeof(void*) == 4 ? "i386" : "amd64"; }

// A JDK counts only if it has jmods/java.base.jmod; otherwise the result is an empty string, which
// tells the caller there is none to use.
std::string OtherArchJdk() {
    // The i386 build's own tests use the host JDK as their other architecture.
    std::string jdk = sizeof(void*) == 4 ? LVR_JDK : "/usr/lib/jvm/java-17-openjdk-i386";
    return lvrtest::Exists(jdk + "/jmods/java.base.jmod") ? jdk : "";
}

std::string BundleJar() { return std::string(PACK_BUNDLE_JARS) + "/app.jar"; }

// The jars go under dir, while app.cfg goes to configDir, which may be another directory. The
// returned path is that of the configuration.
std::string LayOutApplication(const std::string& dir, const std::string& configDir) {
    lvrtest::MakeDirs(dir + "/lib/sub");
    lvrtest::MakeDirs(dir + "/extra");
    lvrtest::WriteFile(dir + "/lib/sub/dep.jar", lvrtest::ReadFile(std::string(PACK_BUNDLE_JARS) + "/dep.jar"));
    lvrtest::WriteFile(dir + "/extra/cp.jar", lvrtest::ReadFile(std::string(PACK_BUNDLE_JARS) + "/cp.jar"));
    std::string config = configDir + "/app.cfg";
    lvrtest::WriteFile(config, kBundleConfig);
    return config;
}

// Tries the real thing once per process by running /bin/true through the same script, and keeps
// the answer in a static. An empty string means it works; any other text is the reason to give for
// skipping.
const std::string& NoJavaUnavailable() {
    static const std::string why = [] {
        std::vector<std::string> argv = UnshareCommand();
        if (argv.empty()) return std::string("unshare (util-linux) is not installed");
        // After -c and the script, "sh" becomes $0 and "/" becomes $1, the directory to enter. The
        // script shifts that away and executes what remains, here /bin/true.
        argv.insert(argv.end(), {"/bin/sh", "-c", kHideJava, "sh", "/", "/bin/true"});
        RunResult r = lvrtest::Run(argv);
        if (r.status == 0) return std::string();
        // The status tells which step failed: 97 the mount, 98 a java still found or a directory
        // not empty, 96 the change of directory.
        return "cannot hide the installed runtimes in a mount namespace (" + argv[0] + " ... exited with " +
               std::to_string(r.status) + "): " + r.err;
    }();
    return why;
}

// Call this only after NoJavaUnavailable() returned an empty string. That proves unshare exists,
// so the script's mount over /usr/lib/jvm happens in a namespace of its own.
RunResult RunWithoutJava(const std::vector<std::string>& command, const std::string& cwd) {
    std::vector<std::string> argv = UnshareCommand();
    argv.insert(argv.end(), {"/bin/sh", "-c", kHideJava, "sh", cwd});
    argv.insert(argv.end(), command.begin(), command.end());
    RunOptions options;
    // These variables could point to a runtime or class path outside the bundle, or add options to
    // the VM. PATH is fixed as well, so the script's search for java covers the system directories
    // and not the caller's.
    options.unsetEnv = {"JAVA_HOME", "JRE_HOME", "CLASSPATH", "CLASS_PATH", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};
    options.setEnv["PATH"] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    return lvrtest::Run(argv, options);
}

// Under AddressSanitizer the command is started through env with the runtime's lib directory as
// library path: {"app", "x"} with /j becomes {"/usr/bin/env", "LD_LIBRARY_PATH=/j/lib", "app",
// "x"}. Other builds get argv back as it came.
std::vector<std::string> BundledCommand(std::vector<std::string> argv, const std::string& jre) {
#if defined(__SANITIZE_ADDRESS__)
    argv.insert(argv.begin(), {"/usr/bin/env", "LD_LIBRARY_PATH=" + jre + "/lib"});
#else
    (void)jre;
#endif
    return argv;
}

// The complete text, in fixed line order, so a test can compare whole output. Of the values, only
// home, jdk.zipfs and args vary.
std::string ExpectedOutput(const std::string& home, bool zipfs, const std::string& args) {
    return "home=" + home + "\nversioned=java.net.http\nlibs=java.sql\nclasspath=java.management\njdk.zipfs=" +
           (zipfs ? "true" : "false") + "\njava.desktop=false\nargs=" + args + "\n";
}

namespace {

// Passing an earlier result as hash continues it: Fnv1a(b, Fnv1a(a)) equals Fnv1a(a + b). The loop
// variable is unsigned so that bytes above 127 are not sign-extended, and the multiplication wraps
// modulo 2^64.
uint64_t Fnv1a(const std::string& text, uint64_t hash = 1469598103934665603u) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211u;
    return hash;
}

// What identifies a file's content cheaply: its size and modification time; a directory's is that of
// its release file (a runtime) or its own.
std::string Stamp(const std::string& path) {
    struct stat st;
    std::string probe = path;
    // For a directory without a release file the last stat fails and probe stays the directory
    // itself.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && stat((path + "/release").c_str(), &st) == 0)
        probe = path + "/release";
    // Arguments that are not files, such as "--deb", end here too, so Stamp() can be given any
    // argument.
    if (stat(probe.c_str(), &st) != 0) return "-";
    return std::to_string((long long)st.st_size) + "." + std::to_string((long long)st.st_mtim.tv_sec) + "." +
           std::to_string((long long)st.st_mtim.tv_nsec);
}

// Sixteen digits and the terminator fill the buffer. Zero padding keeps the length constant, 255
// giving 00000000000000ff, so SharedPackageName() can always take eight digits.
std::string Hex(uint64_t v) {
    char text[17];
    snprintf(text, sizeof text, "%016llx", (unsigned long long)v);
    return text;
}

}  // namespace

// Runs the pack tool once for each combination of arguments, environment and binaries, and replays
// the stored status and output afterwards. What layOut writes is not part of the key, so callers
// with equal args and env must lay out the same files.
CSharedPack SharedPack(const std::vector<std::string>& args, const std::function<void(const std::string&)>& layOut,
                       const std::map<std::string, std::string>& env) {
    // A rebuilt pack tool or launcher has a new stamp and so leads to a new directory instead of
    // an old result.
    uint64_t key = Fnv1a(Stamp(LVR_PACK_BINARY) + Stamp(LVR_BINARY));
    // Arguments are hashed with "@/" still in them, because the directory it stands for is named
    // after this very key.
    for (const std::string& arg : args) key = Fnv1a(arg + "\n" + Stamp(arg) + "\n", key);
    for (const auto& variable : env) key = Fnv1a(variable.first + "=" + variable.second + "\n", key);
    CSharedPack shared;
    lvrtest::MakeDirs(PACK_SHARED_DIR);
    shared.dir = std::string(PACK_SHARED_DIR) + "/" + Hex(key);
    // The lock file lies beside the directory, not in it, so that the rm below leaves it alone.
    // O_CLOEXEC keeps the descriptor out of the programs started here, which could otherwise hold
    // the lock after this process closes it.
    int lock = open((shared.dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(lock, 0) << shared.dir;
    // A second process waits here while the first one packs, then finds the status file and takes
    // the other branch.
    if (lock >= 0) flock(lock, LOCK_EX);
    const std::string status = shared.dir + ".status", out = shared.dir + ".out", err = shared.dir + ".err";
    // A failed run is stored like a successful one: its nonzero status and error text go to every
    // later caller with the same key.
    if (lvrtest::Exists(status)) {
        shared.result.status = atoi(lvrtest::ReadFile(status).c_str());
        shared.result.out = lvrtest::ReadFile(out);
        shared.result.err = lvrtest::ReadFile(err);
    } else {
        // Removes what an interrupted run may have left, so that packing starts from an empty
        // directory.
        lvrtest::Run({"/bin/rm", "-rf", shared.dir});
        lvrtest::MakeDirs(shared.dir);
        if (layOut) layOut(shared.dir);
        std::vector<std::string> argv;
        for (std::string arg : args) {
            // Replaces "@/" wherever it occurs in an argument: "@/out dir/x" becomes the shared
            // directory followed by "/out dir/x". PACK_SHARED_DIR itself must not contain "@/", or
            // the search would never run out.
            for (size_t at; (at = arg.find("@/")) != std::string::npos;) arg.replace(at, 2, shared.dir + "/");
            argv.push_back(arg);
        }
        RunOptions options;
        options.setEnv = env;
        argv.insert(argv.begin(), LVR_PACK_BINARY);
        shared.result = lvrtest::Run(argv, options);
        lvrtest::WriteFile(out, shared.result.out);
        lvrtest::WriteFile(err, shared.result.err);
        // Written last: a run cut short is run again by the next test that asks.
        lvrtest::WriteFile(status, std::to_string(shared.result.status));
    }
    if (lock >= 0) close(lock);
    return shared;
}

// The name depends only on prefix, architecture and shared directory, so each process of one build
// computes the same one and reaches the same SharedPack() key, while a build with another shared
// directory gets another name.
std::string SharedPackageName(const std::string& prefix) {
    return prefix + "-" + DebianArch() + "-" + Hex(Fnv1a(PACK_SHARED_DIR)).substr(0, 8);
}

// args must not be empty: its first element is a program name to look up, the rest are passed on
// unchanged.
RunResult PackageTool(const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> argv{FindProgram(args[0])};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    RunResult r;
    for (int attempt = 0; attempt < 120; ++attempt) {
        r = lvrtest::Run(argv, options);
        // Only a failure whose error text contains "lock" is tried again, a second later and up to
        // 120 times; any other failure is returned at once. If the lock is never released, the
        // caller gets the last result.
        if (r.status == 0 || r.err.find("lock") == std::string::npos) break;
        sleep(1);
    }
    return r;
}

// In Debian's syntax this has every part: epoch 2, upstream version 1.0~rc1+x with a tilde and a
// plus, and revision 3.
const char CDesktopPackages::kVersion[] = "2:1.0~rc1+x-3";
const char CDesktopPackages::kMaintainer[] = "Lvr Tests <tests@example.org>";
const char CDesktopPackages::kDescription[] = "bundle test, \"quoted\" 100%";
const char CDesktopPackages::kLicense[] = "MIT OR Apache-2.0";
const char CDesktopPackages::kCopyright[] = "Copyright 2026 Lvr Tests\r\n\r\nLicense: MIT\r\n";

std::string CDesktopPackages::Icon() const { return MakePng(48, 48); }

// Each argument here is part of the shared key. The spaces and quotes in "out dir" and the .deb's
// name are deliberate input, so the paths set at the end must repeat them exactly.
CDesktopPackages DesktopPackages() {
    CDesktopPackages p;
    p.name = SharedPackageName("lvr-bundle-test");
    p.pack = SharedPack({"-l",
                         LVR_BINARY,
                         "-j",
                         BundleJar(),
                         "-c",
                         "@/app.cfg",
                         "--runtime",
                         lvrtest::TestJre(),
                         "-o",
                         "@/out dir/" + p.name,
                         "--deb",
                         "@/deb/my \"app\".deb",
                         "--rpm",
                         "@/rpm/" + p.name + ".rpm",
                         "--version",
                         CDesktopPackages::kVersion,
                         "--maintainer",
                         CDesktopPackages::kMaintainer,
                         "--description",
                         CDesktopPackages::kDescription,
                         "--copyright",
                         "@/COPYING",
                         "--license",
                         CDesktopPackages::kLicense,
                         "--desktop",
                         "--title",
                         "Bundle Test",
                         "--categories",
                         "Development;Building;X-Lvr-Test;",
                         "--mime-types",
                         "text/x-lvr-test;application/x-lvr-test",
                         "--icon",
                         "@/icon.png",
                         "--tar",
                         "@/tar/" + p.name + ".tar.gz"},
                        [&p](const std::string& dir) {
                            LayOutApplication(dir + "/out dir", dir);
                            // Must follow LayOutApplication(), which writes app.cfg to the same
                            // place without the cds line.
                            lvrtest::WriteFile(dir + "/app.cfg", std::string(kBundleConfig) + "cds=auto\n");
                            lvrtest::WriteFile(dir + "/COPYING", CDesktopPackages::kCopyright);
                            lvrtest::WriteFile(dir + "/icon.png", p.Icon());
                            lvrtest::MakeDirs(dir + "/deb");
                            lvrtest::MakeDirs(dir + "/rpm");
                        });
    p.dir = p.pack / "out dir";
    p.deb = p.pack / "deb/my \"app\".deb";
    p.rpm = p.pack / ("rpm/" + p.name + ".rpm");
    p.tar = p.pack / ("tar/" + p.name + ".tar.gz");
    return p;
}

// Seconds since the Unix epoch, given to the pack tool as SOURCE_DATE_EPOCH.
const long long CReproduciblePackages::kEpoch = 1600000000;

CReproduciblePackages ReproduciblePackages() {
    CReproduciblePackages p;
    const std::string jdk = "/usr/lib/jvm/temurin-25-jdk-amd64";
    // When this build or machine does not qualify, only skip is filled in, so callers have to look
    // at it before they use the other fields.
    if (sizeof(void*) != 8 || !lvrtest::Exists(jdk + "/bin/jlink")) {
        p.skip = "no 64-bit Temurin 25 at " + jdk;
        return p;
    }
    p.name = SharedPackageName("lvr-repro-test");
    p.pack = SharedPack({"-l",           LVR_BINARY,
                         "-j",           BundleJar(),
                         "-c",           "@/app.cfg",
                         "--runtime",    jdk,
                         "-o",           "@/out/" + p.name,
                         "--deb",        "@/" + p.name + ".deb",
                         "--rpm",        "@/" + p.name + ".rpm",
                         "--tar",        "@/" + p.name + ".tar.gz",
                         "--version",    "1.0-1",
                         "--maintainer", "Lvr Tests <tests@example.org>",
                         "--copyright",  "@/COPYING",
                         "--license",    "MIT"},
                        [](const std::string& dir) {
                            LayOutApplication(dir + "/out", dir);
                            lvrtest::WriteFile(dir + "/app.cfg", std::string(kBundleConfig) + "cds=auto\n");
                            lvrtest::WriteFile(dir + "/COPYING", "Copyright 2026 Lvr Tests\nLicense: MIT\n");
                        },
                        {{"SOURCE_DATE_EPOCH", std::to_string(CReproduciblePackages::kEpoch)}});
    p.dir = p.pack / "out";
    p.deb = p.pack / (p.name + ".deb");
    p.rpm = p.pack / (p.name + ".rpm");
    p.tar = p.pack / (p.name + ".tar.gz");
    return p;
}

// Looks at the directory's own entries, not below them, and matches the text anywhere in a name. A
// directory that cannot be opened gives an empty list, the same as one without leftovers.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).find(".lvr-pack-") != std::string::npos) found.push_back(e->d_name);
    closedir(d);
    return found;
}

// Paths are returned relative to dir, which must be given without a trailing slash because one
// separator is cut off after it. They are sorted, as directory order is not defined.
std::vector<std::string> ElfFiles(const std::string& dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // With error codes instead of exceptions, a failure ends the walk and leaves the files found
    // so far.
    for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // is_regular_file() follows links, so links are sorted out first; a library is then listed
        // once and not again under its link names.
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        std::string path = it->path().string();
        if (lvrtest::ReadFile(path).compare(0, 4,
                                            "\x7F"
                                            "ELF") == 0)
            files.push_back(path.substr(dir.size() + 1));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads section names straight from the headers of little-endian ELF files, 32-bit or 64-bit.
// Anything else, and a section table that does not fit the file, gives an empty list.
std::vector<std::string> ElfSections(const std::string& path) {
    std::string f = lvrtest::ReadFile(path);
    // Reads a little-endian number from its last byte down: the bytes 34 12 give 0x12, then
    // 0x1234. A field beyond the end of the file reads as 0.
    auto field = [&](size_t at, size_t size) -> uint64_t {
        uint64_t v = 0;
        if (at + size > f.size()) return 0;
        for (size_t i = size; i-- > 0;) v = (v << 8) | (unsigned char)f[at + i];
        return v;
    };
    if (f.size() < 64 ||
        f.compare(0, 4,
                  "\x7F"
                  "ELF") != 0 ||
        f[5] != 1)
        return {};
    bool wide = f[4] == 2;
    // The two ELF classes keep the same header fields at different offsets, because addresses and
    // offsets take 8 bytes in one and 4 in the other.
    uint64_t shoff = wide ? field(0x28, 8) : field(0x20, 4);
    uint64_t shentsize = field(wide ? 0x3A : 0x2E, 2), shnum = field(wide ? 0x3C : 0x30, 2);
    uint64_t shstrndx = field(wide ? 0x3E : 0x32, 2);
    if (shentsize == 0 || shoff + shnum * shentsize > f.size() || shstrndx >= shnum) return {};
    auto offsetOf = [&](uint64_t i) { return shoff + i * shentsize + (wide ? 0x18 : 0x10); };
    // The section at shstrndx holds the names; this is its offset in the file, to which each
    // header's name offset is added.
    uint64_t names = wide ? field(offsetOf(shstrndx), 8) : field(offsetOf(shstrndx), 4);
    std::vector<std::string> sections;
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t name = names + field(shoff + i * shentsize, 4);
        if (name >= f.size()) continue;
        // The name runs to the next zero byte, or to the string's own terminator at the end of the
        // file. Section 0 normally has an empty name, so the list usually starts with an empty
        // string.
        sections.push_back(std::string(f.c_str() + name));
    }
    return sections;
}

// The prefix covers .debug_info and its kin, while .dynsym and .shstrtab do not match. Since a
// file that is not ELF also gives an empty list, check that with ElfFiles() or ElfSections()
// first.
std::vector<std::string> UnstrippedSections(const std::string& path) {
    std::vector<std::string> found;
    for (const std::string& s : ElfSections(path))
        if (s == ".symtab" || s == ".strtab" || s == ".comment" || s.compare(0, 6, ".debug") == 0) found.push_back(s);
    return found;
}

}  // namespace packtest
