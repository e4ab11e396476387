#include "cds/ship.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/cache.h"
#include "cds/cds.h"
#include "cds/classpath.h"
#include "cds/dump.h"
#include "cds/facts.h"
#include "cds/identity.h"
#include "cds/options.h"
#include "cds/seal.h"
#include "cds/shipped.h"
#include "cds/trust.h"
#include "config/settings.h"
#include "jvm/jvm_bridge.h"

namespace {

const int kMinJava = 13;
const int kAotLinkingJava = 24;

// Splits exePath into its directory and the names of the shipped files in it.
struct CShippedNames {
    MyCString dir, archive, seal;
    CShippedNames(const MyCString& exePath, bool aheadOfTime) {
        const char* path = exePath.data ? exePath.data : "";
        const char* slash = strrchr(path, '/');
        dir = slash ? MyCString(path, slash == path ? 1 : (int)(slash - path)) : MyCString(".");
        MyCString name(slash ? slash + 1 : path);
        archive = StemFile(name, aheadOfTime ? kShippedCacheSuffix : kShippedArchiveSuffix);
        seal = StemFile(name, kShippedSealSuffix);
    }
};

bool EndsWith(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

int Fail(const char* format, const char* a, const char* b = "") {
    fflush(stdout);
    fprintf(stderr, "lvr: cannot make the shipped class-data archive: ");
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
    return 1;
}

}  // namespace

int OpenShippedArchive(const MyCString& exePath, uint64_t identity, MyCString& archive, bool* aheadOfTime) {
    // A packer that could train the ahead-of-time cache made that instead of the archive.
    struct stat st;
    archive = StemFile(exePath, kShippedCacheSuffix);
    *aheadOfTime = lstat(archive.c_str(), &st) == 0;
    if (!*aheadOfTime) archive = StemFile(exePath, kShippedArchiveSuffix);
    if (!*aheadOfTime && lstat(archive.c_str(), &st) != 0) return -1;
    CShippedNames names(exePath, *aheadOfTime);
    MyCString why;
    int dirFd = OpenTrustedDirectory(names.dir.c_str(), OWNER_USER_OR_ROOT, why);
    if (dirFd < 0) {
        Trace("cds: the shipped archive %s is not used: its directory %s", archive.c_str(), why.c_str());
        return -1;
    }
    int fd = OpenTrustedFile(dirFd, names.archive.c_str(), O_RDONLY, OWNER_USER_OR_ROOT, &st, why);
    if (fd < 0) {
        Trace("cds: the shipped archive %s %s: not used", archive.c_str(), why.c_str());
        close(dirFd);
        return -1;
    }
    struct stat sealStat;
    int sealFd = OpenTrustedFile(dirFd, names.seal.c_str(), O_RDONLY, OWNER_USER_OR_ROOT, &sealStat, why);
    close(dirFd);
    if (sealFd < 0) {
        Trace("cds: the seal of the shipped archive %s %s: the archive is not used", archive.c_str(), why.c_str());
        close(fd);
        return -1;
    }
    bool sealed = LooksLikeArchive(fd, st) && SealMatches(ReadSeal(sealFd), identity, st);
    close(sealFd);
    if (!sealed) {
        Trace("cds: the shipped archive %s was not made for this executable, configuration and runtime: not used",
              archive.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

int WriteShippedArchive(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm, const char* list) {
    bool aheadOfTime = EndsWith(list, kShippedConfigurationSuffix);
    CShippedNames names(settings.exePath, aheadOfTime), other(settings.exePath, !aheadOfTime);
    MyCString archive = StemFile(settings.exePath, aheadOfTime ? kShippedCacheSuffix : kShippedArchiveSuffix);
    for (int i = 0; i < bridge.OptionCount(); ++i)
        if (NamesSharing(bridge.Option(i)))
            return Fail("the option %s already decides about sharing", bridge.Option(i));
    CRuntimeFacts facts;
    if (!ReadRuntimeFacts(libjvm, facts))
        return Fail("no release file near %s tells the runtime's version", libjvm.data);
    if (facts.major < kMinJava) return Fail("the runtime at %s is older than Java 13", facts.home.c_str());
    bool aotLinking = facts.major >= kAotLinkingJava;
    // As a run does: the archive is made for the class path with the JARs that manifests name.
    MyCString given;
    ExpandClassPathOption(bridge, given);
    uint64_t where = 0, identity = 0;
    if (!ArchiveIdentity(settings.exePath, settings.appHome, libjvm, facts, aotLinking, bridge, &where, &identity))
        return Fail("the class path of %s holds a directory of classes", settings.exePath.c_str());

    MyCString why;
    int dirFd = OpenTrustedDirectory(names.dir.c_str(), OWNER_USER_OR_ROOT, why);
    if (dirFd < 0)
        return Fail("the directory %s %s, so no run would use an archive there", names.dir.c_str(), why.c_str());
    int listFd = open(list, O_RDONLY | O_CLOEXEC);
    if (listFd < 0) {
        close(dirFd);
        return Fail("cannot read %s: %s", list, strerror(errno));
    }
    MyCStringArray dumpOptions;
    for (int i = 0; i < bridge.OptionCount(); ++i)
        if (KeepForDump(bridge.Option(i))) dumpOptions.Add(bridge.Option(i));
    CBufferT<char*> options;
    for (int i = 0; i < dumpOptions.Count(); ++i) options.Append(dumpOptions.Item(i));

    MyCString temporary, sealTemporary;
    temporary.Format("%s.%ld.tmp", names.archive.c_str(), (long)getpid());
    sealTemporary.Format("%s.%ld.tmp", names.seal.c_str(), (long)getpid());
    unlinkat(dirFd, temporary.c_str(), 0);
    MyCString output = StemFile(DescriptorPath(dirFd), "/");
    output.Append(temporary);
    int status = aheadOfTime ? CreateAheadOfTimeCache(libjvm.data, DescriptorPath(listFd), output, options.length,
                                                      options.data, !TraceEnabled())
                             : DumpArchive(libjvm.data, DescriptorPath(listFd), output, aotLinking, options.length,
                                           options.data, !TraceEnabled());
    close(listFd);
    struct stat st;
    int fd = status == 0 ? OpenTrustedFile(dirFd, temporary.c_str(), O_RDONLY, OWNER_USER, &st, why) : -1;
    // Readable by every user, as the executable is, and stamped in whole seconds, which is all a
    // package keeps of a time; on disk before it becomes visible.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    if (fd >= 0) times[1].tv_sec = st.st_mtim.tv_sec;
    bool complete = fd >= 0 && LooksLikeArchive(fd, st) && fchmod(fd, 0644) == 0 && futimens(fd, times) == 0 &&
                    fsync(fd) == 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    if (!complete) {
        unlinkat(dirFd, temporary.c_str(), 0);
        close(dirFd);
        MyCString code;
        code.Format("%d", status);
        return Fail("the runtime's dump ended with status %s%s", code.c_str(),
                    TraceEnabled() ? "" : " (LVR_TRACE=1 shows its messages)");
    }
    MyCString seal = SealText(SealOf(identity, st));
    bool sealed = OsWriteFileDurably(dirFd, names.seal.c_str(), sealTemporary.c_str(), seal.data, seal.length);
    int sealFd = sealed ? openat(dirFd, names.seal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    sealed = sealFd >= 0 && fchmod(sealFd, 0644) == 0;
    if (sealFd >= 0) close(sealFd);
    if (!sealed || renameat(dirFd, temporary.c_str(), dirFd, names.archive.c_str()) != 0) {
        int error = errno;
        unlinkat(dirFd, temporary.c_str(), 0);
        close(dirFd);
        return Fail("cannot put it in place as %s: %s", archive.c_str(), strerror(error));
    }
    // The seal is this one's now; the other kind, left from an earlier packing, would only be refused.
    unlinkat(dirFd, other.archive.c_str(), 0);
    close(dirFd);
    Trace("cds: shipped archive %s created (%lld bytes)", archive.c_str(), (long long)st.st_size);
    return 0;
}
