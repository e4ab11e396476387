#include "cds/cache.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"

namespace {

bool ProcessIsGone(long pid) { return pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

}  // namespace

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
    MyCString dir = StemFile(base, "/lvr");
    // Mode 0700 for what is created, as the XDG base directory rules ask.
    if (!OsMakeDirectories(dir.c_str(), 0700)) {
        Trace("cds: cache directory %s cannot be created: %s", dir.c_str(), strerror(errno));
        return MyCString();
    }
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        Trace("cds: cache directory %s is not writable", dir.c_str());
        return MyCString();
    }
    return dir;
}

MyCString StemFile(const MyCString& stem, const char* suffix) {
    MyCString text(stem);
    text.Append(suffix);
    return text;
}

void TouchMarker(const MyCString& path) {
    int fd = open(path.data ? path.data : "", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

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
