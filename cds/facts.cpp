#include "cds/facts.h"

#include <stdlib.h>
#include <string.h>

#include "base/os.h"

int ReleaseMajorVersion(const MyCString& release) {
    const char* at = strstr(release.data ? release.data : "", "JAVA_VERSION=\"");
    if (!at) return 0;
    at += strlen("JAVA_VERSION=\"");
    int first = atoi(at);
    // The old scheme counts the second field.
    if (first == 1) {
        const char* dot = strchr(at, '.');
        return dot ? atoi(dot + 1) : 0;
    }
    return first;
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
