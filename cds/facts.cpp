#include "cds/facts.h"

#include <string.h>

#include "base/os.h"

namespace {

// A number of at most four digits at p (a feature version has two or three), or -1.
int TakeVersionNumber(const char* p, const char* end, const char** after) {
    int value = 0, digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (++digits > 4) return -1;
        value = value * 10 + (*p++ - '0');
    }
    *after = p;
    return digits ? value : -1;
}

}  // namespace

// The line JAVA_VERSION="17.0.2" (or "1.8.0_292", where the old scheme counts the second field); the
// first such line counts, as for the shell that reads the file.
int ReleaseMajorVersion(const MyCString& release) {
    static const char kKey[] = "JAVA_VERSION=\"";
    const int keyLength = (int)sizeof kKey - 1;
    const char* text = release.data ? release.data : "";
    const char* end = text + release.length;
    for (const char* line = text; line < end;) {
        const char* next = (const char*)memchr(line, '\n', (size_t)(end - line));
        next = next ? next + 1 : end;
        if (next - line > keyLength && memcmp(line, kKey, (size_t)keyLength) == 0) {
            const char* after = nullptr;
            int first = TakeVersionNumber(line + keyLength, next, &after);
            if (first == 1 && after < next && *after == '.') first = TakeVersionNumber(after + 1, next, &after);
            return first > 0 ? first : 0;
        }
        line = next;
    }
    return 0;
}

// lib/<variant>/ in a current runtime, jre/lib/<arch>/<variant>/ in an old one.
bool ReadRuntimeFacts(const MyCString& libjvm, CRuntimeFacts& facts) {
    MyCString dir(libjvm);
    const char* slash = strrchr(dir.c_str(), '/');
    dir.SetLength(slash ? (int)(slash - dir.data) + 1 : 0);
    MyCString archive(dir);
    archive.Append("classes.jsa");
    facts.baseArchive = OsRegularFileSize(archive.c_str()) >= 0;
    MyCString up(dir);
    for (int level = 0; level < 4; ++level) {
        // One directory up, by text: "/a/lib/server/" gives "/a/lib/".
        int cut = up.length - 1;
        while (cut > 0 && up.data[cut - 1] != '/') --cut;
        if (cut <= 0) return false;
        up.SetLength(cut);
        MyCString release(up);
        release.Append("release");
        if (OsRegularFileSize(release.c_str()) >= 0) {
            facts.home = up;
            OsReadSmallFile(release.c_str(), 65536, facts.release);
            facts.major = ReleaseMajorVersion(facts.release);
            return true;
        }
    }
    return false;
}
