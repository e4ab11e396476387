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

std::string OwnArch() { return LVR_ARCH_DIR; }
std::string OtherArch() { return OwnArch() == "amd64" ? "i386" : "amd64"; }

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

std::string ElfHeader(int elfClass, uint16_t machine) {
    std::string h(64, '\0');
    memcpy(&h[0], ELFMAG, SELFMAG);
    h[EI_CLASS] = (char)elfClass;
    h[EI_DATA] = ELFDATA2LSB;
    h[EI_VERSION] = EV_CURRENT;
    h[16] = ET_DYN;
    h[18] = (char)(machine & 0xFF);
    h[19] = (char)(machine >> 8);
    h[20] = EV_CURRENT;
    return h;
}

std::string OwnElfHeader() {
    return sizeof(void*) == 8 ? ElfHeader(ELFCLASS64, EM_X86_64) : ElfHeader(ELFCLASS32, EM_386);
}

std::string ForeignElfHeader() {
    return sizeof(void*) == 8 ? ElfHeader(ELFCLASS32, EM_386) : ElfHeader(ELFCLASS64, EM_X86_64);
}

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
}

void RuntimeFixture::TearDown() { pldr = nullptr; }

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
