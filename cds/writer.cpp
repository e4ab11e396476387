#include "cds/writer.h"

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
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/cache.h"
#include "cds/cds.h"
#include "cds/dump.h"
#include "cds/facts.h"
#include "cds/identity.h"
#include "cds/jar.h"
#include "cds/options.h"
#include "cds/seal.h"
#include "cds/shipped.h"
#include "cds/trust.h"

extern char** environ;

namespace {

const char kWriterFlag[] = "--lvr-cds-writer";
// The writer's arguments before the dump options.
const int kFixedArguments = 7;

// Where the writer finds the cache directory it inherits.
const int kWriterDirectory = 3;

// More classes than any application loads, and a dump of them still takes seconds, not minutes.
const int kClassPathClassLimit = 50000;
const int kStartupListLimit = 1 << 20;

bool WriteAll(int fd, const char* data, int length) {
    while (length > 0) {
        ssize_t n = write(fd, data, (size_t)length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= (int)n;
    }
    return true;
}

// Writes the class list of an archive of the class path's classes into the open file fd: the runtime's
// own start-up list, then every class of the class path's JARs, the first of each name. False when
// there is no class to list; st receives the file's status.
bool WriteClassPathList(int fd, const CRuntimeFacts& facts, int optionCount, char** options, struct stat& st) {
    const char* classPath = nullptr;
    for (int i = 0; i < optionCount; ++i)
        if (strncmp(options[i], "-Djava.class.path=", 18) == 0) classPath = options[i] + 18;
    CClassNames names;
    MyCString entry;
    for (const char* p = classPath ? classPath : "";; ++p) {
        if (*p == ':' || *p == 0) {
            if (entry.length) AddJarClassNames(entry.c_str(), names, kClassPathClassLimit);
            entry.SetLength(0);
            if (*p == 0) break;
        } else {
            entry.Append(*p);
        }
    }
    if (names.count == 0) return false;
    MyCString startup(facts.home), text;
    startup.Append("lib/classlist");
    if (!OsReadSmallFile(startup.c_str(), kStartupListLimit, text)) text.SetLength(0);
    if (text.length && text.data[text.length - 1] != '\n') text.Append('\n');
    return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, text.data, text.length) &&
           WriteAll(fd, names.text.data, names.text.length) && fstat(fd, &st) == 0;
}

// True when the archive in place is the one made from a recorded class list, sealed for identity.
bool FinalArchiveInPlace(int dirFd, const MyCString& stem, uint64_t identity) {
    struct stat st;
    MyCString why;
    int fd = OpenTrustedFile(dirFd, StemFile(stem, ".jsa").c_str(), O_RDONLY, OWNER_USER, &st, why);
    if (fd < 0) return false;
    close(fd);
    struct stat sealStat;
    int sealFd = OpenTrustedFile(dirFd, StemFile(stem, ".seal").c_str(), O_RDONLY, OWNER_USER, &sealStat, why);
    if (sealFd < 0) return false;
    bool sealed = SealMatches(ReadSeal(sealFd), identity, st);
    close(sealFd);
    return sealed;
}

}  // namespace

const char kClassPathFailedSuffix[] = ".classpath.failed";

// The writer costs the user's run one process start and nothing else. It inherits no descriptor but the
// cache directory and a pipe whose end we keep: the pipe reads end-of-file once this process has gone,
// and with it every buffered line of the class list has been written.
void StartArchiveWriter(CWriterRequest& request) {
    int ends[2];
    if (pipe(ends) != 0) return;
    // Above the descriptors the writer gets, so that the dup2 below always clears close-on-exec.
    int readEnd = fcntl(ends[0], F_DUPFD_CLOEXEC, kWriterDirectory + 1);
    int writeEnd = fcntl(ends[1], F_DUPFD_CLOEXEC, kWriterDirectory + 1);
    int directory = fcntl(request.cache.fd, F_DUPFD_CLOEXEC, kWriterDirectory + 1);
    close(ends[0]);
    close(ends[1]);
    if (readEnd < 0 || writeEnd < 0 || directory < 0) {
        int opened[3] = {readEnd, writeEnd, directory};
        for (int fd : opened)
            if (fd >= 0) close(fd);
        return;
    }

    MyCString stemPath = StemFile(request.cache.path, "/");
    stemPath.Append(request.stem);
    MyCStringArray args;
    args.Add("lvr-cds-writer");
    args.Add(kWriterFlag);
    args.Add(request.libjvm.c_str());
    args.Add(stemPath.c_str());
    args.Add(request.classList.c_str());
    args.Add(request.aotLinking ? (request.classPath ? "aot-linking,class-path" : "aot-linking")
                                : (request.classPath ? "class-path" : "-"));
    args.Add(request.exePath.c_str());
    for (int i = 0; i < request.dumpOptions.Count(); ++i) args.Add(request.dumpOptions.Item(i));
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
    posix_spawn_file_actions_adddup2(&actions, directory, kWriterDirectory);
    posix_spawnattr_t attributes;
    OsInitSpawnAttributes(&attributes, 0);
    pid_t pid = 0;
    // The running image, even when the file has been replaced since.
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv.data, envp.data);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(readEnd);
    close(directory);
    if (rc != 0) {
        Trace("cds: the archive writer could not be started: %s", strerror(rc));
        unlinkat(request.cache.fd, request.classList.c_str(), 0);
        close(writeEnd);
        return;
    }
    Trace("cds: archive writer %ld started", (long)pid);
    // writeEnd stays open until this process ends.
}

bool IsArchiveWriterRequest(int argc, char** argv) {
    const char* gate = getenv(kWriterVariable);
    return argc >= kFixedArguments && gate && strcmp(gate, "1") == 0 && strcmp(argv[1], kWriterFlag) == 0;
}

int RunArchiveWriter(int argc, char** argv) {
    unsetenv(kWriterVariable);
    // Out of the user's session: no terminal signals, nothing that waits for us.
    setsid();
    closefrom(kWriterDirectory + 1);
    MyCString libjvm(argv[2]), stemPath(argv[3]), list(argv[4]), exePath(argv[6]);
    bool aotLinking = strncmp(argv[5], "aot-linking", 11) == 0;
    const char* slash = strrchr(stemPath.c_str(), '/');
    CArchiveIdentity identity;
    if (!slash || strchr(list.c_str(), '/') || !ParseStem(MyCString(slash + 1), &identity.installed, &identity.variant))
        return 2;
    CCacheDirectory cache;
    cache.path = MyCString(stemPath.data, (int)(slash - stemPath.data));
    cache.fd = kWriterDirectory;
    MyCString stem(slash + 1);
    // Without a recorded list: the class path's classes, an archive that the next run maps while it
    // records, and that the archive of its list replaces.
    const bool fromClassPath = strstr(argv[5], "class-path") != nullptr;

    // Until the recording run has ended: then its class list is complete.
    char ignored[64];
    for (;;) {
        ssize_t n = read(0, ignored, sizeof ignored);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    setpriority(PRIO_PROCESS, 0, 10);

    // The directory may have been handed to someone else since the run checked it.
    struct stat st;
    MyCString why = fstat(cache.fd, &st) == 0 ? DistrustOf(st, true, OWNER_USER) : MyCString(strerror(errno));
    if (!why.IsEmpty()) {
        Trace("cds: the cache directory %s %s now: no archive is written there", cache.path.c_str(), why.c_str());
        return 0;
    }

    MyCString archiveName = StemFile(stem, ".jsa"), archive = StemFile(stemPath, ".jsa");
    // An archive for an executable or runtime replaced since the run would be dead when made, and the
    // files it would count as older are the current ones.
    CRuntimeFacts facts;
    if (!ReadRuntimeFacts(libjvm, facts) || InstalledStamp(exePath, libjvm, facts) != identity.installed) {
        Trace("cds: the executable or the runtime has been replaced since the run: %s is not written", archive.c_str());
        unlinkat(cache.fd, list.c_str(), 0);
        return 0;
    }
    int lock = OpenTrustedFile(cache.fd, StemFile(stem, ".lock").c_str(), O_RDWR | O_CREAT, OWNER_USER, &st, why);
    if (lock < 0) {
        Trace("cds: the lock %s.lock %s: no archive is written", stemPath.c_str(), why.c_str());
        unlinkat(cache.fd, list.c_str(), 0);
        return 0;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        Trace("cds: another process writes %s", archive.c_str());
        unlinkat(cache.fd, list.c_str(), 0);
        close(lock);
        return 0;
    }
    const uint64_t sealed = fromClassPath ? ProvisionalIdentity(identity.Sealed()) : identity.Sealed();
    int listFd = -1;
    bool made = false;
    if (fstatat(cache.fd, archiveName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (fromClassPath || FinalArchiveInPlace(cache.fd, stem, identity.Sealed()))) {
        Trace("cds: %s was written meanwhile", archive.c_str());
    } else if ((listFd = OpenTrustedFile(cache.fd, list.c_str(), fromClassPath ? O_RDWR : O_RDONLY, OWNER_USER, &st,
                                         why)) < 0) {
        Trace("cds: the class list %s/%s %s: not used", cache.path.c_str(), list.c_str(), why.c_str());
    } else if (fromClassPath &&
               !WriteClassPathList(listFd, facts, argc - kFixedArguments, argv + kFixedArguments, st)) {
        Trace("cds: no class of the class path to archive in %s: the next run records its class list", archive.c_str());
        TouchMarker(cache.fd, StemFile(stem, kClassPathFailedSuffix).c_str());
    } else if (st.st_size == 0) {
        // A runtime that ignored the request to list its classes cannot dump them either.
        Trace("cds: the class list %s/%s is empty: no more attempts", cache.path.c_str(), list.c_str());
        TouchMarker(cache.fd, StemFile(stem, ".failed").c_str());
    } else {
        MyCString temporary, sealTemporary;
        temporary.Format("%s.pid%ld.tmp", stem.c_str(), (long)getpid());
        sealTemporary.Format("%s.pid%ld.stmp", stem.c_str(), (long)getpid());
        // The runtime writes through the directory this process holds, and reads exactly the list checked.
        MyCString output = StemFile(DescriptorPath(cache.fd), "/");
        output.Append(temporary);
        // Classes of the class path that cannot be loaded alone are left out with a warning, which is
        // no news. Not linked ahead of time: the runtime loads every class of such an archive at start,
        // so the next run would record all of them, and the archive made from its list would make
        // every later start load them too (Clojure, Java 25: 5,700 classes instead of 3,000).
        int status = DumpArchive(libjvm.c_str(), DescriptorPath(listFd), output, aotLinking && !fromClassPath,
                                 argc - kFixedArguments, argv + kFixedArguments, fromClassPath);
        int fd = status == 0 ? OpenTrustedFile(cache.fd, temporary.c_str(), O_RDONLY, OWNER_USER, &st, why) : -1;
        // On disk before it becomes visible: a crash must not leave a name on a hollow file.
        bool complete = fd >= 0 && LooksLikeArchive(fd, st) && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        // The seal first: an archive without its seal is never offered, a seal without its archive
        // never matches.
        MyCString seal = SealText(SealOf(sealed, st));
        // The archive it replaces goes before the new seal comes: no run may see the one with the other's.
        if (complete && !fromClassPath) unlinkat(cache.fd, archiveName.c_str(), 0);
        complete = complete && OsWriteFileDurably(cache.fd, StemFile(stem, ".seal").c_str(), sealTemporary.c_str(),
                                                  seal.data, seal.length);
        if (complete && renameat(cache.fd, temporary.c_str(), cache.fd, archiveName.c_str()) == 0) {
            Trace("cds: archive %s created (%lld bytes)%s", archive.c_str(), (long long)st.st_size,
                  fromClassPath ? ", of the class path's classes" : "");
            made = true;
        } else if (fromClassPath) {
            Trace("cds: dumping %s of the class path's classes failed (status %d): the next run records its class list",
                  archive.c_str(), status);
            unlinkat(cache.fd, temporary.c_str(), 0);
            TouchMarker(cache.fd, StemFile(stem, kClassPathFailedSuffix).c_str());
        } else {
            Trace("cds: dumping %s failed (status %d): no more attempts", archive.c_str(), status);
            unlinkat(cache.fd, temporary.c_str(), 0);
            TouchMarker(cache.fd, StemFile(stem, ".failed").c_str());
        }
    }
    if (listFd >= 0) close(listFd);
    unlinkat(cache.fd, list.c_str(), 0);
    // Only the writer that made the archive tidies up: the others met a finished archive, a failed dump
    // or another writer at work.
    if (made) RemoveLeftovers(cache, stem);
    close(lock);
    return 0;
}
