#include "cds/cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
    return OpenPrivateDirectory(dir, create, use, cache);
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

CCacheEntry ClassifyCacheEntry(const char* name, const MyCString& stem, long* pid) {
    *pid = 0;
    // <name>-<where>-: the last 17 characters of the stem are "-<identity>".
    if (stem.length < 17) return ENTRY_OTHER;
    size_t family = (size_t)stem.length - 16;
    if (strncmp(name, stem.data, family) != 0) return ENTRY_OTHER;
    if (strncmp(name, stem.data, (size_t)stem.length) != 0 || name[stem.length] != '.') return ENTRY_STALE;
    const char* rest = name + stem.length + 1;
    const char* end = rest;
    long value = 0;
    while (*end >= '0' && *end <= '9' && end - rest < 10) value = value * 10 + (*end++ - '0');
    bool owned = strcmp(end, ".list") == 0 || strcmp(end, ".tmp") == 0 || strcmp(end, ".stmp") == 0;
    if (end == rest || !owned || *rest == '0' || value > 2147483647L) return ENTRY_OWN;
    *pid = value;
    return ENTRY_PROCESS;
}

void RemoveLeftovers(CCacheDirectory& cache, const MyCString& stem) {
    int listing = dup(cache.fd);
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) close(listing);
        return;
    }
    rewinddir(d);
    while (struct dirent* e = readdir(d)) {
        long pid = 0;
        CCacheEntry entry = ClassifyCacheEntry(e->d_name, stem, &pid);
        if (entry == ENTRY_STALE) {
            Trace("cds: removing stale %s/%s", cache.path.c_str(), e->d_name);
            unlinkat(cache.fd, e->d_name, 0);
        } else if (entry == ENTRY_PROCESS && ProcessIsGone(pid)) {
            unlinkat(cache.fd, e->d_name, 0);
        }
    }
    closedir(d);
}
