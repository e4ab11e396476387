// Class-data sharing for cds=auto.
//
// Every runtime from Java 13 on gets one mechanism: the first run records its class list
// (-XX:DumpLoadedClassList), and after it has exited a detached writer dumps a static archive from
// that list (-Xshare:dump, with -XX:+AOTClassLinking from Java 24 on, which gives what an AOT cache
// gives). Measured on the heavy benchmark application this beats the dynamic archive written at exit
// (Java 17: 0.37x against 0.44x warm, and the dynamic dump doubles the first run's exit time), the
// Java 25 AOT cache (the same warm time, but its training run takes twice as long) and works on a VM
// without a base archive (the i386 client VM), where a dynamic archive cannot be made at all.
//
// Cache files, all in one directory, for the stem S = <name>-<where>-<identity>:
//   S.jsa          the archive (made visible by rename only when complete and checked)
//   S.lock         held (flock) by the one writer that dumps
//   S.<pid>.list   the class list of a recording run
//   S.<pid>.tmp    an archive being written
//   S.rejected     the runtime refused an archive of this identity once
//   S.failed       no more attempts for this identity
// <where> hashes the executable's and the runtime's paths; <identity> everything the runtime checks
// (the executable's size and time, the runtime's files, every option, the class path's jars). Files
// of another identity at the same <where> are stale and go when a writer has made a new archive.
#include "launcher/cds.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/trace.h"
#include "config/settings.h"
#include "jvm/jvm_bridge.h"

extern char** environ;
// atexit itself lives in a static part of the C library that the launcher does not link.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

namespace {

const char kWriterFlag[] = "--lvr-cds-writer";
const char kWriterVariable[] = "LVR_CDS_WRITER";
// Bumped whenever what goes into an archive changes, so older archives count as stale.
const char kFormat[] = "lvr-cds-1";
const int kMinJava = 13;
const int kAotLinkingJava = 24;
// The tags whose messages a refused archive produces; "aot" exists only from Java 25 on, and an
// unknown tag would make the runtime refuse to start.
const char kQuietCds[] = "-Xlog:cds*=off";
const char kQuietCdsAot[] = "-Xlog:cds*=off,aot*=off";
const int kAotTagJava = 25;
// A static archive starts with this word (little-endian on x86).
const unsigned char kArchiveMagic[4] = {0xa2, 0xab, 0x0b, 0xf0};
const int kMinArchiveSize = 4096;

// Options that already decide about sharing; with any of them lvr adds nothing.
const char* const kSharingOptions[] = {"-Xshare", "SharedArchiveFile", "ArchiveClassesAtExit",
                                       "AutoCreateSharedArchive", "AOTCache", "AOTMode", "AOTConfiguration",
                                       "DumpLoadedClassList", "SharedClassListFile",
                                       // Options files can hold any of the above, unseen.
                                       "VMOptionsFile", "-XX:Flags="};

// What the writer passes on to the dump: what decides where classes come from and how the archive's
// pointers are laid out. Everything else stays out: an agent, a debugger port, a flight recording or a
// log file of the user's must not come to life in a background process.
const char* const kDumpOptionPrefixes[] = {"-Djava.class.path=",
                                           "-Djdk.module.",
                                           "--module-path=",
                                           "--upgrade-module-path=",
                                           "--add-modules=",
                                           "--limit-modules=",
                                           "--patch-module=",
                                           "--add-exports=",
                                           "--add-opens=",
                                           "--add-reads=",
                                           "--enable-preview",
                                           "-Xbootclasspath/a:",
                                           "-Xmx",
                                           "-XX:MaxHeapSize=",
                                           "-XX:MaxRAM",
                                           "-XX:+UseCompressedOops",
                                           "-XX:-UseCompressedOops",
                                           "-XX:+UseCompressedClassPointers",
                                           "-XX:-UseCompressedClassPointers",
                                           "-XX:ObjectAlignmentInBytes=",
                                           "-XX:CompressedClassSpaceSize=",
                                           "-XX:+UnlockDiagnosticVMOptions",
                                           "-XX:+UnlockExperimentalVMOptions"};

// The variables through which the runtime itself reads options.
const char* const kOptionVariables[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};

// FNV-1a: the key needs spread, not secrecy.
struct CHash {
    uint64_t value = 1469598103934665603ULL;
    void Add(const void* bytes, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ULL;
    }
    // Zero-terminated, so that "ab"+"c" and "a"+"bc" differ.
    void AddText(const char* text) { Add(text ? text : "", text ? strlen(text) + 1 : 1); }
    void AddNumber(int64_t n) { Add(&n, sizeof n); }
    // Size and modification time, or a mark that the file is not there.
    void AddFileStamp(const char* path) {
        struct stat st;
        if (stat(path, &st) != 0) {
            AddNumber(-1);
            return;
        }
        AddNumber((int64_t)st.st_size);
        AddNumber((int64_t)st.st_mtim.tv_sec);
        AddNumber((int64_t)st.st_mtim.tv_nsec);
        AddNumber((int64_t)st.st_ino);
    }
};

MyCString Hex(uint64_t value) {
    MyCString text;
    text.Format("%016llx", (unsigned long long)value);
    return text;
}

// The state of this run, read again by the exit hook.
struct CSharingRun {
    bool recording = false;  // this run records the class list; the writer starts at exit
    bool started = false;    // the VM was created, so the list is worth a dump
    bool mapping = false;    // this run passes an archive
    bool aotLinking = false;
    MyCString libjvm, stem, archive, classList;
    MyCStringArray dumpOptions;
} sharingRun;

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const char* path, int64_t* size) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = (int64_t)st.st_size;
    return true;
}

// The first bytes of a small file, up to limit; empty when it cannot be read.
MyCString ReadSmallFile(const char* path, int limit) {
    MyCString text;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return text;
    char buffer[4096];
    while (text.length < limit) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.Append(buffer, (int)n);
    }
    close(fd);
    if (text.length > limit) text.SetLength(limit);
    return text;
}

void Touch(const MyCString& path) {
    int fd = open(path.data ? path.data : "", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

MyCString Joined(const MyCString& a, const char* b) {
    MyCString text(a);
    text.Append(b);
    return text;
}

// mkdir -p with mode 0700 for what it creates, as the XDG base directory rules ask.
bool MakeDirectories(const MyCString& path) {
    if (IsDirectory(path.data)) return true;
    MyCString partial;
    for (int i = 0; i <= path.length; ++i) {
        if ((i == path.length || path.data[i] == '/') && partial.length > 0) {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < path.length) partial.Append(path.data[i]);
    }
    return IsDirectory(path.data);
}

// $XDG_CACHE_HOME/lvr, else $HOME/.cache/lvr, created when missing; empty when neither works. The
// base directory specification says to ignore a relative XDG_CACHE_HOME.
MyCString CacheDirectory() {
    MyCString base;
    const char* xdg = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (home && home[0] == '/') {
        base = home;
        base.Append("/.cache");
    } else {
        Trace("cds: no cache directory: neither XDG_CACHE_HOME nor HOME is an absolute path");
        return MyCString();
    }
    MyCString dir = Joined(base, "/lvr");
    if (!MakeDirectories(dir)) {
        Trace("cds: cache directory %s cannot be created: %s", dir.c_str(), strerror(errno));
        return MyCString();
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        Trace("cds: cache directory %s is not writable", dir.c_str());
        return MyCString();
    }
    return dir;
}

struct CRuntimeFacts {
    MyCString home;     // with a trailing "/"
    MyCString release;  // the release file's text
    int major = 0;
    bool baseArchive = false;
};

// JAVA_VERSION="17.0.2" or "1.8.0_292" (the old scheme counts the second field).
int MajorVersion(const MyCString& release) {
    const char* at = strstr(release.data ? release.data : "", "JAVA_VERSION=\"");
    if (!at) return 0;
    at += strlen("JAVA_VERSION=\"");
    int first = atoi(at);
    if (first == 1) {
        const char* dot = strchr(at, '.');
        return dot ? atoi(dot + 1) : 0;
    }
    return first;
}

// From the files alone: the release file of the runtime that holds libjvm (lib/<variant>/ in a
// current runtime, jre/lib/<arch>/<variant>/ in an old one) and the base archive beside the library.
bool ReadRuntimeFacts(const MyCString& libjvm, CRuntimeFacts& facts) {
    MyCString dir(libjvm);
    const char* slash = strrchr(dir.c_str(), '/');
    dir.SetLength(slash ? (int)(slash - dir.data) + 1 : 0);
    facts.baseArchive = IsRegularFile(Joined(dir, "classes.jsa").c_str(), nullptr);
    MyCString up(dir);
    for (int level = 0; level < 4; ++level) {
        // One directory up, by text: "/a/lib/server/" gives "/a/lib/".
        int cut = up.length - 1;
        while (cut > 0 && up.data[cut - 1] != '/') --cut;
        if (cut <= 0) return false;
        up.SetLength(cut);
        MyCString release = Joined(up, "release");
        if (IsRegularFile(release.c_str(), nullptr)) {
            facts.home = up;
            facts.release = ReadSmallFile(release.c_str(), 65536);
            facts.major = MajorVersion(facts.release);
            return true;
        }
    }
    return false;
}

bool NamesSharing(const char* text) {
    for (const char* name : kSharingOptions)
        if (strstr(text, name)) return true;
    return false;
}

bool KeepForDump(const char* option) {
    for (const char* prefix : kDumpOptionPrefixes)
        if (strncmp(option, prefix, strlen(prefix)) == 0) return true;
    return false;
}

// Words of an option variable, as the runtime splits it (blanks; quotes are rare and left alone).
void SplitWords(const char* text, MyCStringArray& words) {
    MyCString word;
    for (const char* p = text;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
            if (word.length) words.Add(word.c_str());
            word.SetLength(0);
            if (*p == 0) return;
        } else {
            word.Append(*p);
        }
    }
}

// Characters of the executable's name that are safe in a file name, for a person reading the cache.
MyCString FileNamePart(const MyCString& exePath) {
    const char* slash = strrchr(exePath.data ? exePath.data : "", '/');
    const char* name = slash ? slash + 1 : (exePath.data ? exePath.data : "");
    MyCString part;
    for (const char* p = name; *p && part.length < 32; ++p) {
        char c = *p;
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        part.Append(safe ? c : '_');
    }
    if (part.IsEmpty()) part = "app";
    return part;
}

// A file that can be the archive: a regular file that starts like one.
bool LooksLikeArchive(const char* path) {
    int64_t size = 0;
    if (!IsRegularFile(path, &size) || size < kMinArchiveSize) return false;
    MyCString head = ReadSmallFile(path, 4);
    return head.length == 4 && memcmp(head.data, kArchiveMagic, 4) == 0;
}

// What the writer saw of the archive it made. The runtime maps the archive without checking its
// length, and a file cut short kills it with SIGBUS (seen on the i386 server VM), so an archive is
// offered only while it is still exactly the file the writer sealed.
MyCString SealOf(const char* path) {
    struct stat st;
    MyCString seal;
    if (stat(path, &st) != 0) return seal;
    seal.Format("lvr-seal %lld %lld %ld %llu\n", (long long)st.st_size, (long long)st.st_mtim.tv_sec,
                (long)st.st_mtim.tv_nsec, (unsigned long long)st.st_ino);
    return seal;
}

bool IsSealed(const MyCString& archive, const MyCString& sealPath) {
    MyCString seal = SealOf(archive.data);
    if (seal.IsEmpty()) return false;
    MyCString kept = ReadSmallFile(sealPath.data, 256);
    return kept.length == seal.length && memcmp(kept.data, seal.data, (size_t)seal.length) == 0;
}

// Writes text to path through a temporary name, on disk before it is visible.
bool WriteDurably(const MyCString& path, const MyCString& temporary, const MyCString& text) {
    int fd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data, (size_t)text.length) == (ssize_t)text.length && fsync(fd) == 0;
    close(fd);
    ok = ok && rename(temporary.data, path.data) == 0;
    if (!ok) unlink(temporary.data);
    return ok;
}

// The class path's entries: jars are stamped into the identity (the runtime checks their size and
// time); a directory with files in it makes the dump fail, so it rules sharing out.
bool StampClassPath(const char* classPath, CHash& hash) {
    MyCString entry;
    for (const char* p = classPath;; ++p) {
        if (*p == ':' || *p == 0) {
            if (entry.length) {
                if (IsDirectory(entry.c_str())) {
                    DIR* d = opendir(entry.c_str());
                    int entries = 0;
                    if (d) {
                        while (readdir(d)) ++entries;
                        closedir(d);
                    }
                    if (entries > 2) {
                        Trace("cds: off: class path entry %s is a directory; archives hold classes of jar files only",
                              entry.c_str());
                        return false;
                    }
                }
                hash.AddText(entry.c_str());
                hash.AddFileStamp(entry.c_str());
            }
            entry.SetLength(0);
            if (*p == 0) return true;
        } else {
            entry.Append(*p);
        }
    }
}

void AtExitStartWriter(void*);

// --- The archive's use by the runtime --------------------------------------------------------------

// java.vm.info says "sharing" exactly when the runtime mapped an archive.
bool RuntimeIsSharing(JNIEnv* env, bool* known) {
    *known = false;
    jclass system = env->FindClass("java/lang/System");
    if (!system) {
        CJvmBridge::CheckException(env, false);
        return false;
    }
    jmethodID getProperty = env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    bool sharing = false;
    if (getProperty) {
        jstring key = env->NewStringUTF("java.vm.info");
        jstring value = key ? static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, key)) : nullptr;
        if (value) {
            const char* chars = env->GetStringUTFChars(value, nullptr);
            if (chars) {
                *known = true;
                sharing = strstr(chars, "sharing") != nullptr;
                env->ReleaseStringUTFChars(value, chars);
            }
            env->DeleteLocalRef(value);
        }
        if (key) env->DeleteLocalRef(key);
    }
    CJvmBridge::CheckException(env, false);
    env->DeleteLocalRef(system);
    return sharing;
}

}  // namespace

void PrepareClassDataSharing(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm) {
    MyCString mode = GetFirstSetting(settings, "cds");
    if (mode.IsEmpty() || mode.CompareToIgnoreCase(CStringRefT<char>("off")) == 0) return;
    if (mode.CompareToIgnoreCase(CStringRefT<char>("auto")) != 0) {
        Trace("cds: value \"%s\" not understood (auto or off): off", mode.c_str());
        return;
    }

    for (int i = 0; i < bridge.OptionCount(); ++i) {
        if (NamesSharing(bridge.Option(i))) {
            Trace("cds: off: the option %s already decides about sharing", bridge.Option(i));
            return;
        }
    }
    for (const char* name : kOptionVariables) {
        const char* value = getenv(name);
        if (!value || !*value) continue;
        if (NamesSharing(value)) {
            Trace("cds: off: %s already decides about sharing", name);
            return;
        }
        // Those options come before ours, so our quieting would silence the user's own logging.
        if (strstr(value, "-Xlog")) {
            Trace("cds: off: %s configures logging", name);
            return;
        }
    }

    CRuntimeFacts facts;
    if (!ReadRuntimeFacts(libjvm, facts)) {
        Trace("cds: off: no release file near %s tells the runtime's version", libjvm.data);
        return;
    }
    if (facts.major < kMinJava) {
        Trace("cds: off: the runtime at %s is Java %d; automatic archives need Java %d or later", facts.home.c_str(),
              facts.major, kMinJava);
        return;
    }
    bool aotLinking = facts.major >= kAotLinkingJava;
    Trace(
        "cds: Java %d runtime at %s, %s: static archive of the classes the first run loads, dumped after it "
        "by a background process%s",
        facts.major, facts.home.c_str(),
        facts.baseArchive ? "base archive beside libjvm.so" : "no base archive beside libjvm.so",
        aotLinking ? ", with ahead-of-time linked classes" : "");

    CHash where, identity;
    where.AddText(settings.exePath.c_str());
    where.AddText(libjvm.data);
    identity.AddText(kFormat);
    identity.AddNumber(aotLinking);
    identity.AddFileStamp(settings.exePath.c_str());
    identity.AddFileStamp(libjvm.data);
    identity.AddText(facts.release.c_str());
    identity.AddFileStamp(Joined(facts.home, "lib/modules").c_str());
    for (int i = 0; i < bridge.OptionCount(); ++i) {
        const char* option = bridge.Option(i);
        identity.AddText(option);
        if (strncmp(option, "-Djava.class.path=", 18) == 0 && !StampClassPath(option + 18, identity)) return;
    }
    for (const char* name : kOptionVariables) identity.AddText(getenv(name));

    MyCString dir = CacheDirectory();
    if (dir.IsEmpty()) return;

    CSharingRun& run = sharingRun;
    run.libjvm = libjvm;
    run.aotLinking = aotLinking;
    run.stem = dir;
    run.stem.Append('/');
    run.stem.Append(FileNamePart(settings.exePath));
    run.stem.Append('-');
    run.stem.Append(Hex(where.value));
    run.stem.Append('-');
    run.stem.Append(Hex(identity.value));
    run.archive = Joined(run.stem, ".jsa");
    const char* quiet = facts.major >= kAotTagJava ? kQuietCdsAot : kQuietCds;

    MyCString seal = Joined(run.stem, ".seal");
    if (IsRegularFile(run.archive.c_str(), nullptr)) {
        if (IsSealed(run.archive, seal)) {
            MyCString option("-XX:SharedArchiveFile=");
            option.Append(run.archive);
            bridge.AddOption(option.c_str());
            // The runtime applies -Xlog options in order: in front, the user's own logging of the same tags
            // still wins.
            bridge.PrependOption(quiet);
            run.mapping = true;
            Trace("cds: using archive %s", run.archive.c_str());
            return;
        }
        Trace("cds: %s is not the archive that was written: removed", run.archive.c_str());
        unlink(run.archive.c_str());
        unlink(seal.c_str());
    }
    if (IsRegularFile(Joined(run.stem, ".failed").c_str(), nullptr)) {
        Trace("cds: off: an earlier attempt at %s failed; a new executable or runtime tries again",
              run.archive.c_str());
        return;
    }

    // The runtime's own complaint about a list file it cannot open is not ours to quiet, so the file is
    // made here first: when that fails, the run goes without.
    MyCString list;
    list.Format("%s.%ld.list", run.stem.c_str(), (long)getpid());
    int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Trace("cds: off: cannot create the class list %s: %s", list.c_str(), strerror(errno));
        return;
    }
    close(fd);
    run.classList = list;
    for (int i = 0; i < bridge.OptionCount(); ++i)
        if (KeepForDump(bridge.Option(i))) run.dumpOptions.Add(bridge.Option(i));
    for (const char* name : kOptionVariables) {
        const char* value = getenv(name);
        if (!value) continue;
        MyCStringArray words;
        SplitWords(value, words);
        for (int i = 0; i < words.Count(); ++i)
            if (KeepForDump(words.Item(i))) run.dumpOptions.Add(words.Item(i));
    }
    MyCString option("-XX:DumpLoadedClassList=");
    option.Append(list);
    bridge.AddOption(option.c_str());
    bridge.PrependOption(quiet);
    run.recording = true;
    // Also reached through System.exit, which ends the process from inside the runtime.
    __cxa_atexit(AtExitStartWriter, nullptr, &__dso_handle);
    Trace("cds: no archive yet at %s: recording the class list in %s; the archive is written after exit",
          run.archive.c_str(), list.c_str());
}

void CheckClassDataSharing(CJvmBridge& bridge) {
    CSharingRun& run = sharingRun;
    run.started = true;
    if (!run.mapping || !bridge.env) return;
    bool known = false;
    bool sharing = RuntimeIsSharing(bridge.env, &known);
    if (!known) return;
    if (sharing) {
        Trace("cds: archive %s used", run.archive.c_str());
        return;
    }
    // A refused archive costs every later run the refusal; one more attempt, then no more.
    MyCString rejected = Joined(run.stem, ".rejected");
    bool again = IsRegularFile(rejected.c_str(), nullptr);
    unlink(run.archive.c_str());
    unlink(Joined(run.stem, ".seal").c_str());
    if (again) {
        Touch(Joined(run.stem, ".failed"));
        Trace("cds: archive %s rejected by the runtime again: removed, no more attempts", run.archive.c_str());
    } else {
        Touch(rejected);
        Trace("cds: archive %s rejected by the runtime: removed; the next run records a new one", run.archive.c_str());
    }
}

namespace {

// Started from the exit path, so that the writer costs the user's run one process start and nothing
// else. It inherits no descriptor but a pipe whose end we keep: the pipe reads end-of-file once this
// process has gone, and with it every buffered line of the class list has been written.
void AtExitStartWriter(void*) {
    CSharingRun& run = sharingRun;
    if (!run.recording) return;
    run.recording = false;
    if (!run.started) {
        unlink(run.classList.c_str());
        return;
    }
    int ends[2];
    if (pipe(ends) != 0) return;
    // Above the standard descriptors, so that the dup2 below always clears close-on-exec.
    int readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, 3);
    int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
    close(ends[0]);
    close(ends[1]);
    if (readEnd < 0 || writeEnd < 0) {
        if (readEnd >= 0) close(readEnd);
        if (writeEnd >= 0) close(writeEnd);
        return;
    }

    MyCStringArray args;
    args.Add("lvr-cds-writer");
    args.Add(kWriterFlag);
    args.Add(run.libjvm.c_str());
    args.Add(run.stem.c_str());
    args.Add(run.classList.c_str());
    args.Add(run.aotLinking ? "aot-linking" : "-");
    for (int i = 0; i < run.dumpOptions.Count(); ++i) args.Add(run.dumpOptions.Item(i));
    CBufferT<char*> argv;
    for (int i = 0; i < args.Count(); ++i) argv.Append(args.Item(i));
    argv.Append(nullptr);

    // The writer reads its options from its arguments alone.
    MyCStringArray variables;
    for (char** e = environ; *e; ++e) {
        bool drop = strncmp(*e, "LVR_CDS_WRITER=", 15) == 0;
        for (const char* name : kOptionVariables) {
            size_t n = strlen(name);
            if (strncmp(*e, name, n) == 0 && (*e)[n] == '=') drop = true;
        }
        if (!drop) variables.Add(*e);
    }
    variables.Add("LVR_CDS_WRITER=1");
    CBufferT<char*> envp;
    for (int i = 0; i < variables.Count(); ++i) envp.Append(variables.Item(i));
    envp.Append(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // With tracing, the writer's lines follow the run's own on standard error.
    if (!TraceEnabled()) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The running image, even when the file has been replaced since.
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data, envp.data);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(readEnd);
    if (rc != 0) {
        Trace("cds: the archive writer could not be started: %s", strerror(rc));
        unlink(run.classList.c_str());
        close(writeEnd);
        return;
    }
    Trace("cds: archive writer %ld started", (long)pid);
    // writeEnd stays open until this process ends.
}

bool ProcessIsGone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

// Files of this stem that no live process owns any more, and every file of another identity of the
// same executable and runtime.
void RemoveLeftovers(const MyCString& stem) {
    const char* slash = strrchr(stem.data, '/');
    MyCString dir(stem.data, (int)(slash - stem.data));
    MyCString name(slash + 1);
    // <name>-<where>-: the last 17 characters of the stem are "-<identity>".
    MyCString family(name.data, name.length - 16);
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, family.data, family.length) != 0) continue;
        MyCString path = dir;
        path.Append('/');
        path.Append(e->d_name);
        if (strncmp(e->d_name, name.data, name.length) != 0 || e->d_name[name.length] != '.') {
            Trace("cds: removing stale %s", path.c_str());
            unlink(path.c_str());
            continue;
        }
        const char* rest = e->d_name + name.length + 1;
        char* end = nullptr;
        long pid = strtol(rest, &end, 10);
        bool owned = strcmp(end, ".list") == 0 || strcmp(end, ".tmp") == 0 || strcmp(end, ".stmp") == 0;
        if (end != rest && owned && ProcessIsGone(pid)) unlink(path.c_str());
    }
    closedir(d);
}

// The dump itself, in a child, because the runtime ends the process when the dump is done.
int Dump(const char* libjvm, const MyCString& list, const MyCString& temporary, bool aotLinking, int optionCount,
         char** options) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        CJvmBridge bridge;
        for (int i = 0; i < optionCount; ++i) bridge.AddOption(options[i]);
        bridge.AddOption("-Xshare:dump");
        if (aotLinking) bridge.AddOption("-XX:+AOTClassLinking");
        MyCString option("-XX:SharedClassListFile=");
        option.Append(list);
        bridge.AddOption(option.c_str());
        option = "-XX:SharedArchiveFile=";
        option.Append(temporary);
        bridge.AddOption(option.c_str());
        int result = bridge.CreateJvm(libjvm);
        fflush(nullptr);
        _exit(result == 0 ? 0 : 100 + result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool IsArchiveWriterRequest(int argc, char** argv) {
    const char* gate = getenv(kWriterVariable);
    return argc >= 6 && gate && strcmp(gate, "1") == 0 && strcmp(argv[1], kWriterFlag) == 0;
}

int RunArchiveWriter(int argc, char** argv) {
    unsetenv(kWriterVariable);
    // Out of the user's session: no terminal signals, nothing that waits for us.
    setsid();
    closefrom(3);
    MyCString libjvm(argv[2]), stem(argv[3]), list(argv[4]);
    bool aotLinking = strcmp(argv[5], "aot-linking") == 0;

    // Until the recording run has ended: then its class list is complete.
    char ignored[64];
    for (;;) {
        ssize_t n = read(0, ignored, sizeof ignored);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    setpriority(PRIO_PROCESS, 0, 10);

    MyCString archive = Joined(stem, ".jsa");
    int lock = open(Joined(stem, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another writer dumps this archive already.
        Trace("cds: another process writes %s", archive.c_str());
        unlink(list.c_str());
        return 0;
    }
    int64_t listSize = 0;
    if (IsRegularFile(archive.c_str(), nullptr)) {
        Trace("cds: %s was written meanwhile", archive.c_str());
        unlink(list.c_str());
    } else if (!IsRegularFile(list.c_str(), &listSize) || listSize == 0) {
        // A runtime that ignored the request to list its classes cannot dump them either.
        Trace("cds: the class list %s is empty: no more attempts", list.c_str());
        Touch(Joined(stem, ".failed"));
        unlink(list.c_str());
    } else {
        MyCString temporary;
        temporary.Format("%s.%ld.tmp", stem.c_str(), (long)getpid());
        int status = Dump(libjvm.c_str(), list, temporary, aotLinking, argc - 6, argv + 6);
        unlink(list.c_str());
        bool complete = status == 0 && LooksLikeArchive(temporary.c_str());
        if (complete) {
            // On disk before it becomes visible: a crash must not leave a name on a hollow file.
            int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                complete = fsync(fd) == 0;
                close(fd);
            }
        }
        // The seal first: an archive without its seal is never offered, a seal without its archive
        // never matches.
        MyCString sealTemporary;
        sealTemporary.Format("%s.%ld.stmp", stem.c_str(), (long)getpid());
        complete = complete && WriteDurably(Joined(stem, ".seal"), sealTemporary, SealOf(temporary.c_str()));
        if (complete && rename(temporary.c_str(), archive.c_str()) == 0) {
            int64_t size = 0;
            IsRegularFile(archive.c_str(), &size);
            Trace("cds: archive %s created (%lld bytes)", archive.c_str(), (long long)size);
        } else {
            Trace("cds: dumping %s failed (status %d): no more attempts", archive.c_str(), status);
            unlink(temporary.c_str());
            Touch(Joined(stem, ".failed"));
        }
    }
    RemoveLeftovers(stem);
    close(lock);
    return 0;
}
