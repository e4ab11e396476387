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

// What a run of this executable would compute as the archive's identity, and facts of its runtime;
// false, with why set, when such a run would use no archive at all.
bool RunIdentity(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm, CRuntimeFacts& facts,
                 uint64_t* identity, MyCString& why) {
    for (int i = 0; i < bridge.OptionCount(); ++i)
        if (NamesSharing(bridge.Option(i))) {
            why.Format("the option %s already decides about sharing", bridge.Option(i));
            return false;
        }
    if (!ReadRuntimeFacts(libjvm, facts)) {
        why.Format("no release file near %s tells the runtime's version", libjvm.data);
        return false;
    }
    if (facts.major < kMinJava) {
        why.Format("the runtime at %s is older than Java 13", facts.home.c_str());
        return false;
    }
    // As a run does: the archive is made for the class path with the JARs that manifests name.
    MyCString given;
    ExpandClassPathOption(bridge, given);
    CArchiveIdentity id;
    if (!ArchiveIdentity(settings.exePath, settings.appHome, libjvm, facts, facts.major >= kAotLinkingJava, bridge,
                         id)) {
        why.Format("the class path of %s holds a directory of classes", settings.exePath.c_str());
        return false;
    }
    *identity = id.Sealed();
    return true;
}

int Fail(const char* format, const char* a, const char* b = "") {
    fflush(stdout);
    fprintf(stderr, "lvr: cannot make the shipped class-data archive: ");
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
    return 1;
}

}  // namespace

bool OpenShippedArchive(const MyCString& exePath, uint64_t identity, MyCString& archive, bool* aheadOfTime,
                        MyCString& whyNot) {
    whyNot.SetLength(0);
    // A packer that could train the ahead-of-time cache made that instead of the archive.
    struct stat st;
    archive = StemFile(exePath, kShippedCacheSuffix);
    *aheadOfTime = lstat(archive.c_str(), &st) == 0;
    if (!*aheadOfTime) archive = StemFile(exePath, kShippedArchiveSuffix);
    if (!*aheadOfTime && lstat(archive.c_str(), &st) != 0) return false;
    CShippedNames names(exePath, *aheadOfTime);
    MyCString why, dir;
    int dirFd = OpenTrustedDirectory(names.dir.c_str(), OWNER_USER_OR_ROOT, why);
    if (dirFd >= 0 && !ReachedOnlyByOwners(dirFd, dir, why)) {
        close(dirFd);
        dirFd = -1;
    }
    if (dirFd < 0) {
        whyNot.Format("the shipped archive %s is not used: its directory %s", archive.c_str(), why.c_str());
        return false;
    }
    int fd = OpenTrustedFile(dirFd, names.archive.c_str(), O_RDONLY, OWNER_USER_OR_ROOT, &st, why);
    if (fd < 0) {
        whyNot.Format("the shipped archive %s %s: not used", archive.c_str(), why.c_str());
        close(dirFd);
        return false;
    }
    struct stat sealStat;
    int sealFd = OpenTrustedFile(dirFd, names.seal.c_str(), O_RDONLY, OWNER_USER_OR_ROOT, &sealStat, why);
    close(dirFd);
    if (sealFd < 0) {
        whyNot.Format("the seal of the shipped archive %s %s: the archive is not used", archive.c_str(), why.c_str());
        close(fd);
        return false;
    }
    bool sealed = LooksLikeArchive(fd, st) && SealMatches(ReadSeal(sealFd), identity, st);
    close(sealFd);
    close(fd);
    if (!sealed) {
        whyNot.Format("the shipped archive %s was not made for this executable, configuration and runtime: not used",
                      archive.c_str());
        return false;
    }
    archive = StemFile(dir, "/");
    archive.Append(names.archive);
    return true;
}

int WriteShippedArchive(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm, const char* list) {
    bool aheadOfTime = list != kCheckFlag && EndsWith(list, kShippedConfigurationSuffix), found = false;
    CShippedNames names(settings.exePath, aheadOfTime), other(settings.exePath, !aheadOfTime);
    MyCString archive = StemFile(settings.exePath, aheadOfTime ? kShippedCacheSuffix : kShippedArchiveSuffix), why;
    CRuntimeFacts facts;
    uint64_t identity = 0;
    bool known = RunIdentity(settings, bridge, libjvm, facts, &identity, why);
    if (list == kCheckFlag) {
        MyCString path;
        if (known && OpenShippedArchive(settings.exePath, identity, path, &found, why)) return 0;
        if (known && why.IsEmpty()) why = "there is none";
        fflush(stdout);
        fprintf(stderr, "lvr: the shipped class-data archive of %s would not be used: %s\n", settings.exePath.c_str(),
                why.c_str());
        return 1;
    }
    if (!known) return Fail("%s", why.c_str());
    bool aotLinking = facts.major >= kAotLinkingJava;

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
    // Readable by every user, as the executable is, and stamped with the executable's time in whole
    // seconds: a package keeps no more of a time, and a reproducible build, which fixes every time in
    // its tree (SOURCE_DATE_EPOCH), has fixed this one too before the seal records it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
    struct stat exe;
    if (fd >= 0) times[1].tv_sec = stat(settings.exePath.c_str(), &exe) == 0 ? exe.st_mtim.tv_sec : st.st_mtim.tv_sec;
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
    // What a run will check, checked once: an archive no run would map is no success.
    MyCString path;
    if (!OpenShippedArchive(settings.exePath, identity, path, &found, why)) return Fail("%s", why.c_str());
    Trace("cds: shipped archive %s created (%lld bytes)", archive.c_str(), (long long)st.st_size);
    return 0;
}
