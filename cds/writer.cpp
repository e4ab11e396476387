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
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/cache.h"
#include "cds/cds.h"
#include "cds/dump.h"
#include "cds/options.h"
#include "cds/seal.h"

extern char** environ;

namespace {

const char kWriterFlag[] = "--lvr-cds-writer";
const char kWriterVariable[] = "LVR_CDS_WRITER";

}  // namespace

// The writer costs the user's run one process start and nothing else. It inherits no descriptor but a
// pipe whose end we keep: the pipe reads end-of-file once this process has gone, and with it every
// buffered line of the class list has been written.
void StartArchiveWriter(CWriterRequest& request) {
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
    args.Add(request.libjvm.c_str());
    args.Add(request.stem.c_str());
    args.Add(request.classList.c_str());
    args.Add(request.aotLinking ? "aot-linking" : "-");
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
        unlink(request.classList.c_str());
        close(writeEnd);
        return;
    }
    Trace("cds: archive writer %ld started", (long)pid);
    // writeEnd stays open until this process ends.
}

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

    MyCString archive = StemFile(stem, ".jsa");
    int lock = open(StemFile(stem, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another writer dumps this archive already.
        Trace("cds: another process writes %s", archive.c_str());
        unlink(list.c_str());
        return 0;
    }
    int64_t listSize = OsRegularFileSize(list.c_str());
    if (OsRegularFileSize(archive.c_str()) >= 0) {
        Trace("cds: %s was written meanwhile", archive.c_str());
        unlink(list.c_str());
    } else if (listSize <= 0) {
        // A runtime that ignored the request to list its classes cannot dump them either.
        Trace("cds: the class list %s is empty: no more attempts", list.c_str());
        TouchMarker(StemFile(stem, ".failed"));
        unlink(list.c_str());
    } else {
        MyCString temporary;
        temporary.Format("%s.%ld.tmp", stem.c_str(), (long)getpid());
        int status = DumpArchive(libjvm.c_str(), list, temporary, aotLinking, argc - 6, argv + 6);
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
        MyCString seal = SealOf(temporary.c_str());
        complete = complete && OsWriteFileDurably(StemFile(stem, ".seal").c_str(), sealTemporary.c_str(), seal.c_str(),
                                                  seal.length);
        if (complete && rename(temporary.c_str(), archive.c_str()) == 0) {
            Trace("cds: archive %s created (%lld bytes)", archive.c_str(),
                  (long long)OsRegularFileSize(archive.c_str()));
        } else {
            Trace("cds: dumping %s failed (status %d): no more attempts", archive.c_str(), status);
            unlink(temporary.c_str());
            TouchMarker(StemFile(stem, ".failed"));
        }
    }
    RemoveLeftovers(stem);
    close(lock);
    return 0;
}
