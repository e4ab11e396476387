#include "cds/cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/trust.h"

namespace {

bool ProcessIsGone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

// The nearest part of path that exists, by text: "/a/b/c" gives "/a/b" when only that is there.
bool NearestExisting(const MyCString& path, MyCString& existing, struct stat& st) {
    existing = path;
    while (existing.length > 1) {
        int cut = existing.length - 1;
        while (cut > 0 && existing.data[cut] != '/') --cut;
        existing.SetLength(cut > 0 ? cut : 1);
        if (stat(existing.c_str(), &st) == 0) return true;
    }
    return stat("/", &st) == 0;
}

}  // namespace

MyCString CacheDirectoryPath() {
    MyCString dir;
    const char* xdg = getenv("XDG_CACHE_HOME");
    const char* home = getenv("HOME");
    if (xdg && xdg[0] == '/') {
        dir = xdg;
    } else if (home && home[0] == '/') {
        dir = home;
        dir.Append("/.cache");
    } else {
        return dir;
    }
    dir.Append("/lvr");
    return dir;
}

bool OpenCacheDirectory(bool create, CCacheDirectory& cache) {
    MyCString dir = CacheDirectoryPath();
    if (dir.IsEmpty()) {
        if (create) Trace("cds: no cache directory: neither XDG_CACHE_HOME nor HOME is an absolute path");
        return false;
    }
    static const CPrivateDirectoryUse use = {"cds", "cache directory", "no archive is used or written there"};
    if (!OpenPrivateDirectory(dir, create, use, cache)) return false;
    // The runtime is handed paths in it, which must lead where the descriptor does.
    MyCString canonical, why;
    if (!ReachedOnlyByOwners(cache.fd, canonical, why)) {
        if (create) Trace("cds: off: the cache directory %s %s: %s", dir.c_str(), why.c_str(), use.without);
        close(cache.fd);
        cache.fd = -1;
        return false;
    }
    cache.path = canonical;
    return true;
}

bool OpenPrivateDirectory(MyCString dir, bool create, const CPrivateDirectoryUse& use, CCacheDirectory& out) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (!create) return false;
        // A directory made in another user's (root running with that user's HOME) would be root's, and
        // that user's own runs could use it no more.
        MyCString parent;
        if (NearestExisting(dir, parent, st) && st.st_uid != geteuid()) {
            Trace("%s: off: no %s %s is made in %s, which belongs to uid %ld, not to the effective user (uid %ld)",
                  use.trace, use.name, dir.c_str(), parent.c_str(), (long)st.st_uid, (long)geteuid());
            return false;
        }
        if (!OsMakeDirectories(dir.c_str(), 0700)) {
            Trace("%s: %s %s cannot be created: %s", use.trace, use.name, dir.c_str(), strerror(errno));
            return false;
        }
    }
    MyCString why;
    int fd = OpenTrustedDirectory(dir.c_str(), OWNER_USER, why);
    if (fd < 0) {
        if (create) Trace("%s: off: the %s %s %s: %s", use.trace, use.name, dir.c_str(), why.c_str(), use.without);
        return false;
    }
    if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        if (create) Trace("%s: %s %s is not writable", use.trace, use.name, dir.c_str());
        close(fd);
        return false;
    }
    out.path = dir;
    out.fd = fd;
    return true;
}

MyCString StemFile(const MyCString& stem, const char* suffix) {
    MyCString text(stem);
    text.Append(suffix);
    return text;
}

void TouchMarker(int dirFd, const char* name) {
    int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd >= 0) close(fd);
}

namespace {

bool IsHexDigits(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f'))) return false;
    return true;
}

// The process of a suffix "pid<pid>.<more>" (or, as before, "<pid>.<more>"); 0 for any other suffix.
long SuffixProcess(const char* suffix, bool older) {
    const char* p = suffix;
    if (strncmp(p, "pid", 3) == 0)
        p += 3;
    else if (!older)
        return 0;
    // Ten digits overflow a 32-bit long.
    int64_t value = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 10) value = value * 10 + (*p++ - '0');
    if (p == digits || *digits == '0' || value > 2147483647 || *p != '.' || p[1] == 0) return 0;
    return (long)value;
}

// What became of an older stem's lock: held by this writer until its files are gone, held by another
// (its files stay), or never made.
enum { LOCK_BUSY = -1, LOCK_NONE = -2 };

int TakeOlderLock(CCacheDirectory& cache, const MyCString& stem) {
    int fd = openat(cache.fd, StemFile(stem, ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? LOCK_NONE : LOCK_BUSY;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        Trace("cds: %s/%s is being written: its files stay", cache.path.c_str(), stem.data);
        return LOCK_BUSY;
    }
    return fd;
}

}  // namespace

CCacheEntry ClassifyCacheEntry(const char* name, const MyCString& stem) {
    CCacheEntry entry;
    // stem: <name>-<where> (the family of this executable and runtime), then "-<installed>-<variant>".
    if (stem.length < 35) return entry;
    const int family = stem.length - 33;
    if (strncmp(name, stem.data, (size_t)family) != 0) return entry;
    const char* rest = name + family;
    const char* suffix;
    if (IsHexDigits(rest, 16) && rest[16] == '-' && IsHexDigits(rest + 17, 16) && rest[33] == '.') {
        bool sameInstalled = memcmp(rest, stem.data + family, 16) == 0;
        bool sameVariant = memcmp(rest + 17, stem.data + family + 17, 16) == 0;
        if (sameInstalled && !sameVariant) return entry;
        entry.kind = sameInstalled ? CCacheEntry::OWN : CCacheEntry::OLDER;
        suffix = rest + 34;
    } else if (IsHexDigits(rest, 16) && rest[16] == '.') {
        // <name>-<where>-<identity>: how every file was named before the installed part existed.
        entry.kind = CCacheEntry::OLDER;
        suffix = rest + 17;
    } else {
        return entry;
    }
    entry.stem = MyCString(name, (int)(suffix - 1 - name));
    entry.pid = SuffixProcess(suffix, entry.kind == CCacheEntry::OLDER);
    entry.lock = strcmp(suffix, "lock") == 0;
    return entry;
}

void RemoveLeftovers(CCacheDirectory& cache, const MyCString& stem) {
    // The names first: removing entries while the directory is read may skip some.
    MyCStringArray names;
    int listing = dup(cache.fd);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return;
    }
    rewinddir(d);
    while (struct dirent* e = readdir(d))
        if (ClassifyCacheEntry(e->d_name, stem).kind != CCacheEntry::OTHER) names.Add(e->d_name);
    closedir(d);

    MyCStringArray olderStems;
    CBufferT<int> olderLocks;
    for (int i = 0; i < names.Count(); ++i) {
        const char* name = names.Item(i);
        CCacheEntry entry = ClassifyCacheEntry(name, stem);
        if (entry.kind == CCacheEntry::OLDER) {
            int k = 0;
            while (k < olderStems.Count() && strcmp(olderStems.Item(k), entry.stem.c_str()) != 0) ++k;
            if (k == olderStems.Count()) {
                olderStems.Add(entry.stem.c_str());
                olderLocks.Append(TakeOlderLock(cache, entry.stem));
            }
            if (olderLocks.data[k] == LOCK_BUSY || entry.lock) continue;
        }
        // A process's class list or temporary file goes only once that process has ended.
        if (entry.pid ? !ProcessIsGone(entry.pid) : entry.kind != CCacheEntry::OLDER) continue;
        Trace("cds: removing stale %s/%s", cache.path.c_str(), name);
        unlinkat(cache.fd, name, 0);
    }
    // The locks last, while they are held: a writer that comes now finds the lock taken, or no lock.
    for (int k = 0; k < olderStems.Count(); ++k) {
        if (olderLocks.data[k] < 0) continue;
        unlinkat(cache.fd, StemFile(MyCString(olderStems.Item(k)), ".lock").c_str(), 0);
        close(olderLocks.data[k]);
    }
}
