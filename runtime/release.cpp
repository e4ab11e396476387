// A runtime's release file: what the runtime says about itself without being loaded. Only the two
// facts the search needs are kept, and only when they read as such a fact can: a file that is
// binary, cut short or simply wrong leaves them empty rather than half read.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "runtime/runtime.h"

namespace {

// Far beyond any real release file (a few KiB), small enough that a huge one costs nothing.
const int kReleaseLimit = 65536;

bool IsKeyByte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Both facts are short ASCII words; anything else in them means the line is not what it claims.
bool IsFactByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '"' && c != '\''; }

// KEY="value" or KEY=value; false for any other line, or a quote that does not close on it.
bool SplitLine(const char* line, int n, const char** key, int* keyLength, const char** value, int* valueLength) {
    int i = 0;
    while (i < n && IsKeyByte((unsigned char)line[i])) ++i;
    if (i == 0 || i >= n || line[i] != '=') return false;
    *key = line;
    *keyLength = i;
    const char* v = line + i + 1;
    int rest = n - i - 1;
    if (rest > 0 && (*v == '"' || *v == '\'')) {
        const char* close = (const char*)memchr(v + 1, *v, (size_t)(rest - 1));
        if (!close) return false;
        // Only blanks may follow the closing quote, as in the files the JDK writes.
        for (const char* p = close + 1; p < v + rest; ++p)
            if (*p != ' ' && *p != '\t') return false;
        *value = v + 1;
        *valueLength = (int)(close - v - 1);
        return true;
    }
    while (rest > 0 && (v[rest - 1] == ' ' || v[rest - 1] == '\t')) --rest;
    *value = v;
    *valueLength = rest;
    return true;
}

void TakeFact(MyCString& fact, bool& seen, const char* value, int n) {
    // The first line that names the key decides, right or wrong, as for every reader of the file.
    if (seen) return;
    seen = true;
    if (n <= 0) return;
    for (int i = 0; i < n; ++i)
        if (!IsFactByte((unsigned char)value[i])) return;
    fact.Assign(value, n);
}

// A number of up to nine digits at *p; more digits are read and counted as the largest such number.
int TakeNumber(const char*& p) {
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < 100000000)
            value = value * 10 + (*p - '0');
        else
            value = 999999999;
        ++p;
    }
    return (int)value;
}

}  // namespace

void ParseRuntimeRelease(const char* text, int n, CRuntimeRelease& release) {
    release.javaVersion.SetLength(0);
    release.osArch.SetLength(0);
    bool versionSeen = false, archSeen = false;
    if (!text || n <= 0) return;
    const char* end = text + n;
    for (const char* line = text; line < end;) {
        const char* lf = (const char*)memchr(line, '\n', (size_t)(end - line));
        const char* next = lf ? lf + 1 : end;
        int length = (int)((lf ? lf : end) - line);
        if (length > 0 && line[length - 1] == '\r') --length;
        const char *key, *value;
        int keyLength, valueLength;
        if (SplitLine(line, length, &key, &keyLength, &value, &valueLength)) {
            if (keyLength == 12 && memcmp(key, "JAVA_VERSION", 12) == 0)
                TakeFact(release.javaVersion, versionSeen, value, valueLength);
            else if (keyLength == 7 && memcmp(key, "OS_ARCH", 7) == 0)
                TakeFact(release.osArch, archSeen, value, valueLength);
        }
        line = next;
        if (versionSeen && archSeen) break;
    }
    // A version is a number first ("17.0.2", "1.8.0_392", "21-ea"); anything else says nothing.
    if (!release.javaVersion.IsEmpty() && !(release.javaVersion.data[0] >= '0' && release.javaVersion.data[0] <= '9'))
        release.javaVersion.SetLength(0);
}

bool ReadRuntimeRelease(const char* directory, CRuntimeRelease& release, uint64_t* identity) {
    release.javaVersion.SetLength(0);
    release.osArch.SetLength(0);
    MyCString path(directory);
    if (path.length > 0 && path.data[path.length - 1] != '/') path.Append('/');
    path.Append("release");
    // Without blocking, so that a FIFO in its place gives nothing instead of a hang. Every installed
    // runtime the search lists costs these four calls, so they are all it costs.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = ENOENT;
        return false;
    }
    if (identity) {
        identity[0] = (uint64_t)st.st_dev;
        identity[1] = (uint64_t)st.st_ino;
    }
    // One read of a regular file gives all of it that the limit lets in; the files the JDK writes
    // fit the first buffer, so only a large one makes a block for itself.
    char first[4096];
    ssize_t n;
    do n = read(fd, first, sizeof first);
    while (n < 0 && errno == EINTR);
    if (n >= 0 && n < (ssize_t)sizeof first) {
        close(fd);
        ParseRuntimeRelease(first, (int)n, release);
        return true;
    }
    MyCString text;
    if (n > 0) {
        text.SetLength(kReleaseLimit + 1);
        memcpy(text.data, first, (size_t)n);
        ssize_t more;
        do more = read(fd, text.data + n, (size_t)(kReleaseLimit + 1 - n));
        while (more < 0 && errno == EINTR);
        n += more > 0 ? more : 0;
    }
    close(fd);
    text.SetLength(n > 0 ? (int)n : 0);
    if (text.length > kReleaseLimit) {
        // The line cut at the limit is not read as the value it might have been.
        int keep = kReleaseLimit;
        while (keep > 0 && text.data[keep - 1] != '\n') --keep;
        text.SetLength(keep);
    }
    ParseRuntimeRelease(text.data, text.length, release);
    return true;
}

bool ReadReleaseNearLibrary(const char* libjvm, CRuntimeRelease& release, MyCString* home) {
    MyCString up(libjvm);
    const char* slash = strrchr(up.c_str(), '/');
    up.SetLength(slash ? (int)(slash - up.data) + 1 : 0);
    // lib/<variant>/ since Java 9, jre/lib/<arch>/<variant>/ in a Java 8 development kit: at most four
    // levels up. By text, so "bin/../lib/server/" climbs back to the directory "bin/" is in.
    for (int level = 0; level < 4; ++level) {
        int cut = up.length - 1;
        while (cut > 0 && up.data[cut - 1] != '/') --cut;
        if (cut <= 0) return false;
        up.SetLength(cut);
        if (ReadRuntimeRelease(up.c_str(), release)) {
            if (home) *home = up;
            return true;
        }
    }
    return false;
}

bool ReleaseArchIsOwn(const char* osArch) {
    // The names the JDK's builds have written: the current ones, and those of Java 8 and before.
#if defined(__x86_64__)
    static const char* const kOwn[] = {"x86_64", "amd64"};
#elif defined(__i386__)
    static const char* const kOwn[] = {"x86", "i386", "i486", "i586", "i686"};
#elif defined(__aarch64__)
    static const char* const kOwn[] = {"aarch64", "arm64"};
#elif defined(__arm__)
    static const char* const kOwn[] = {"arm", "aarch32"};
#endif
    for (const char* name : kOwn)
        if (strcmp(osArch, name) == 0) return true;
    return false;
}

int CompareJavaVersions(const char* a, const char* b) {
    // Field by field, a missing field counting as 0: "17" and "17.0.0" are the same version, and the
    // old scheme's "1.8" sorts below every "9" and later as it should.
    for (;;) {
        bool moreA = *a >= '0' && *a <= '9', moreB = *b >= '0' && *b <= '9';
        if (!moreA && !moreB) return 0;
        int x = moreA ? TakeNumber(a) : 0, y = moreB ? TakeNumber(b) : 0;
        if (x != y) return x < y ? -1 : 1;
        // After a number, "." or "_" leads to the next field; anything else ends the version.
        if (moreA) a = (*a == '.' || *a == '_') ? a + 1 : "";
        if (moreB) b = (*b == '.' || *b == '_') ? b + 1 : "";
    }
}
