// The per-user configuration file: the one place where the user who runs an application installed by
// someone else can change it. Its text goes in front of the external and embedded texts, so that its
// first values win; the lists in which a later value wins take its lines last (EnumerateUserLast).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/trace.h"
#include "config/settings.h"

namespace {

// strerror reads the C library's message catalogue: only for a trace that shows it.
const char* Reason(int error) { return TraceEnabled() ? strerror(error) : ""; }

bool IsAbsoluteDirectory(const char* value) { return value && value[0] == '/'; }

// The file only when this user made it and no one else can change it: root started with another
// user's HOME must not run that user's options, and a file others may write is anybody's options.
bool ReadUserFile(const char* path, MyCString& content) {
    int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Trace("per-user configuration %s: %s", path, errno == ENOENT ? "absent" : Reason(errno));
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        Trace("per-user configuration %s: %s", path, Reason(errno));
    } else if (!S_ISREG(st.st_mode)) {
        Trace("per-user configuration %s: not a regular file, ignored", path);
    } else if (st.st_uid != geteuid()) {
        Trace("per-user configuration %s: owned by user %ld, not by the effective user %ld, ignored", path,
              (long)st.st_uid, (long)geteuid());
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Trace("per-user configuration %s: writable by others (mode %04o), ignored", path,
              (unsigned)(st.st_mode & 07777));
    } else if (st.st_size > INT32_MAX / 2) {
        Trace("per-user configuration %s: %lld bytes, too large, ignored", path, (long long)st.st_size);
    } else {
        ok = true;
    }
    if (!ok) {
        close(fd);
        return false;
    }
    // Read to its end rather than to the size fstat gave: a file that grows or shrinks meanwhile still
    // yields exactly what was read.
    char buffer[16384];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || content.length > INT32_MAX / 2) break;
        content.Append(buffer, (int)n);
    }
    close(fd);
    Trace("per-user configuration %s: read, %d bytes", path, (int)content.length);
    return true;
}

}  // namespace

MyCString UserSettingsPath(const char* exePath) {
    MyCString path;
    const char* slash = exePath ? strrchr(exePath, '/') : nullptr;
    const char* name = slash ? slash + 1 : exePath;
    if (!name || !*name) return path;
    // The XDG base directory rules: a relative XDG_CONFIG_HOME counts as not set.
    const char* config = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    if (IsAbsoluteDirectory(config)) {
        path.Assign(config);
    } else if (IsAbsoluteDirectory(home)) {
        path.Assign(home);
        if (path.data[path.length - 1] != '/') path.Append('/');
        path.Append(".config");
    } else {
        return path;
    }
    if (path.data[path.length - 1] != '/') path.Append('/');
    path.Append(name);
    path.Append('/');
    path.Append(name);
    path.Append(".cfg");
    return path;
}

void CSettingsLoader::LoadUserSettings() {
    MyCString path = UserSettingsPath(exePath.c_str());
    if (path.IsEmpty()) {
        Trace("per-user configuration: none, as neither XDG_CONFIG_HOME nor HOME is an absolute path");
        return;
    }
    MyCString content;
    if (!ReadUserFile(path.c_str(), content)) return;

    MyCString rest(data, length);
    SetLength(0);
    AppendText(content);
    // A zero byte would end the whole text for every reader, the external and embedded parts with it;
    // here it ends only this file's text.
    int kept = (int)strnlen(data, (size_t)length);
    if (kept < length) {
        Trace("per-user configuration %s: a zero byte ends its text after %d bytes", path.c_str(), kept);
        SetLength(kept);
    }
    if (length > 0) Append("\r\n", 2);
    userLength = length;
    externalLength += userLength;
    Append(rest.data, rest.length);
}

void CSettingsLoader::DropUserSettings() {
    if (userLength <= 0) return;
    memmove(data, data + userLength, (size_t)(length - userLength));
    externalLength -= userLength;
    SetLength(length - userLength);
    Trace("per-user configuration: left out (%d bytes)", (int)userLength);
    userLength = 0;
    IndexText();
}
