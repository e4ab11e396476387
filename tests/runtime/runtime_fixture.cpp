#include "runtime_fixture.h"

#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rttest {

ScopedEnv::~ScopedEnv() {
    for (const auto& kv : saved_) {
        if (kv.second.first)
            setenv(kv.first.c_str(), kv.second.second.c_str(), 1);
        else
            unsetenv(kv.first.c_str());
    }
}

void ScopedEnv::Remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name.c_str());
    saved_[name] = {v != nullptr, v ? v : ""};
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
}

const std::vector<CArch>& Arches() {
    static const std::vector<CArch> all = {
        {"i386", "i386", ELFCLASS32, EM_386},
        {"amd64", "amd64", ELFCLASS64, EM_X86_64},
        {"aarch64", "arm64", ELFCLASS64, EM_AARCH64},
        {"arm", "armhf", ELFCLASS32, EM_ARM},
    };
    return all;
}

namespace {
const CArch& ArchWithDir(const std::string& dir) {
    for (const CArch& a : Arches())
        if (a.dir == dir) return a;
    ADD_FAILURE() << "no architecture " << dir;
    return Arches()[0];
}
}  // namespace

const CArch& Own() { return ArchWithDir(LVR_ARCH_DIR); }
const CArch& Other() {
    if (Own().dir == "amd64") return ArchWithDir("i386");
    if (Own().dir == "i386") return ArchWithDir("amd64");
    return ArchWithDir(Own().elfClass == ELFCLASS64 ? "amd64" : "i386");
}
std::string OwnArch() { return Own().dir; }
std::string OtherArch() { return Other().dir; }
std::string DebianRuntime(const CArch& arch) { return "/usr/lib/jvm/java-17-openjdk-" + arch.debian; }

std::string Arch(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '@')
            out += OwnArch();
        else if (c == '#')
            out += OtherArch();
        else
            out += c;
    }
    return out;
}

std::string ElfHeader(int elfClass, uint16_t machine, int data) {
    std::string h(64, '\0');
    memcpy(&h[0], ELFMAG, SELFMAG);
    h[EI_CLASS] = (char)elfClass;
    h[EI_DATA] = (char)data;
    h[EI_VERSION] = EV_CURRENT;
    bool big = data == ELFDATA2MSB;
    h[big ? 17 : 16] = ET_DYN;
    h[big ? 19 : 18] = (char)(machine & 0xFF);
    h[big ? 18 : 19] = (char)(machine >> 8);
    h[big ? 23 : 20] = EV_CURRENT;
    return h;
}

std::string OwnElfHeader() { return ElfHeader(Own().elfClass, Own().machine); }

std::string ForeignElfHeader() { return ElfHeader(Other().elfClass, Other().machine); }

std::string RealWhich() {
    for (const char* p : {"/usr/bin/which", "/bin/which"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

std::string RunUnprivileged(const std::string& scratch, const std::function<std::string()>& fn) {
    if (geteuid() != 0) return fn();
    chmod(scratch.c_str(), 0755);
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        std::string out = fn();
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unprivileged child failed";
    return out;
}

void RuntimeFixture::SetUp() {
    for (const char* v : {"JRE_HOME", "JAVA_HOME", "CLASSPATH", "CLASS_PATH"}) env.Unset(v);
    Dir("app");
    Dir("work");
    Dir("tools");
    std::string which = RealWhich();
    if (!which.empty()) Link(which, "tools/which");
    env.Set("PATH", ToolsDir());
    // The machine's installed runtimes stay out of every test that does not bring its own.
    Dir("sys");
    Dir("home");
    env.Set("HOME", Home());
    systemPlace = SystemPlace();
    systemPlaces[0] = systemPlace.c_str();
    UseInstalledRuntimePlaces(systemPlaces, 1);
}

void RuntimeFixture::TearDown() {
    UseInstalledRuntimePlaces(nullptr, 0);
    pldr = nullptr;
}

CSettingsLoader& RuntimeFixture::Configure(const std::string& text, const std::string& appHome,
                                           const std::string& workDir) {
    pldr = nullptr;
    settings.reset(new CSettingsLoader(false));
    settings->AppendText(MyCString(text.data(), (int)text.size()));
    settings->exePath = MyCString((appHome + "app").c_str());
    settings->appHome = MyCString(appHome.c_str());
    settings->workDir = MyCString(workDir.c_str());
    pldr = settings.get();
    return *settings;
}

std::string RuntimeFixture::Touch(const std::string& rel, const std::string& content, int mode) {
    std::string path = root / rel;
    size_t slash = path.rfind('/');
    lvrtest::MakeDirs(path.substr(0, slash));
    lvrtest::WriteFile(path, content, mode);
    return path;
}

std::string RuntimeFixture::Dir(const std::string& rel) {
    std::string path = root / rel;
    lvrtest::MakeDirs(path);
    return path;
}

std::string RuntimeFixture::Link(const std::string& target, const std::string& rel) {
    std::string path = root / rel;
    lvrtest::MakeDirs(path.substr(0, path.rfind('/')));
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
    return path;
}

}  // namespace rttest
