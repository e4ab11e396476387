// Source "i": the runtimes installed where distributions, vendors' packages and the usual tools put
// them. Each is judged by its release file alone, never by loading anything; the newest that fits
// the launcher's architecture and the configuration's bounds is taken.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "runtime/choice.h"
#include "runtime/runtime.h"

namespace {

// Debian, Ubuntu, Fedora, Arch, Alpine and vendors' .deb and .rpm packages; vendors' archives.
const char* const kSystemPlaces[] = {"/usr/lib/jvm/", "/usr/java/", "/opt/java/"};
// Below HOME: SDKMAN!, IntelliJ IDEA, Gradle's toolchains, asdf.
const char* const kUserPlaces[] = {".sdkman/candidates/java/", ".jdks/", ".gradle/jdks/", ".asdf/installs/java/"};

// strerror reads the C library's message catalogue: only for a trace that shows it.
const char* Reason(int error) { return TraceEnabled() ? strerror(error) : ""; }

const char* const* testPlaces = nullptr;
int testPlaceCount = 0;

struct CCandidate {
    int path;     // its real directory, in paths
    int version;  // its JAVA_VERSION, in versions
    int order;    // when it was found: the earlier place, then the earlier name, wins a tie
};

struct CFound {
    MyCStringArray paths;
    MyCStringArray versions;
    CBufferT<CCandidate> inside;   // within the bounds, of this architecture
    CBufferT<CCandidate> outside;  // of this architecture, outside the bounds
    CBufferT<uint64_t> ids;        // device and inode of every release file read, in pairs
    MyCStringArray seen;           // the name its runtime was met by, one for each pair
};

int CompareNames(const void* a, const void* b) { return strcmp(*(const char* const*)a, *(const char* const*)b); }

// Newest first; qsort is not stable, so the order found breaks ties.
MyCStringArray* sortedVersions = nullptr;
int CompareNewestFirst(const void* a, const void* b) {
    const CCandidate& x = *(const CCandidate*)a;
    const CCandidate& y = *(const CCandidate*)b;
    int c = CompareJavaVersions(sortedVersions->Item(y.version), sortedVersions->Item(x.version));
    return c != 0 ? c : x.order - y.order;
}

void SortNewestFirst(CBufferT<CCandidate>& list, CFound& found) {
    sortedVersions = &found.versions;
    if (list.length > 1) qsort(list.data, (size_t)list.length, sizeof(CCandidate), CompareNewestFirst);
    sortedVersions = nullptr;
}

// The entries of a place, sorted by name so that the result never depends on the listing's order.
bool ListPlace(const char* place, MyCStringArray& names) {
    OsFindEntry entry;
    OsFindHandle find = OsFindFirst(place, &entry);
    if (find == OS_INVALID_HANDLE) return false;
    MyCStringArray unsorted;
    do {
        // ".", "..", and what a package keeps beside its runtimes (Debian's .jinfo files).
        if (entry.name[0] != '.') unsorted.Add(entry.name);
    } while (OsFindNext(find, &entry) == 0);
    OsFindClose(find);
    CBufferT<const char*> order;
    for (int i = 0; i < unsorted.Count(); ++i) order.Append(unsorted.Item(i));
    if (order.length > 1) qsort(order.data, (size_t)order.length, sizeof(const char*), CompareNames);
    for (int i = 0; i < order.length; ++i) names.Add(order.data[i]);
    return true;
}

void Consider(const CRuntimeChoice& choice, const MyCString& entry, CFound& found) {
    MyCString name(entry);
    char real[PATH_MAX];
    if (TraceEnabled() && realpath(entry.data, real) && strcmp(real, entry.data) != 0) {
        name.Append(" (");
        name.Append(real);
        name.Append(")");
    }
    CRuntimeRelease release;
    uint64_t id[2];
    if (!ReadRuntimeRelease(entry.data, release, id)) {
        // A plain file beside the runtimes is no candidate at all; a loop of links ends here too.
        if (errno != ENOTDIR)
            Trace("installed runtime %s: %s, passed over", name.data,
                  errno == ENOENT ? "no release file" : Reason(errno));
        return;
    }
    // One runtime by two names (Debian's java-1.17.0-openjdk-amd64 and java-17-openjdk-amd64) has
    // one release file.
    for (int i = 0; i + 1 < found.ids.length; i += 2) {
        if (found.ids.data[i] == id[0] && found.ids.data[i + 1] == id[1]) {
            Trace("installed runtime %s: the same runtime as %s, passed over", name.data, found.seen.Item(i / 2));
            return;
        }
    }
    found.ids.Append(id[0]);
    found.ids.Append(id[1]);
    found.seen.Add(entry.data);
    if (release.javaVersion.IsEmpty()) {
        Trace("installed runtime %s: its release file names no JAVA_VERSION, passed over", name.data);
        return;
    }
    const char* arch = release.osArch.IsEmpty() ? "an architecture it does not name" : release.osArch.data;
    if (!release.osArch.IsEmpty() && !ReleaseArchIsOwn(release.osArch.data)) {
        Trace("installed runtime %s: Java %s for %s: another architecture, passed over", name.data,
              release.javaVersion.data, arch);
        return;
    }
    CCandidate candidate = {found.paths.Count(), found.versions.Count(), found.inside.length + found.outside.length};
    found.paths.Add(entry.data);
    found.versions.Add(release.javaVersion.data);
    if (!choice.VersionFits(release.javaVersion.data)) {
        Trace("installed runtime %s: Java %s for %s: outside minjre \"%s\" and maxjre \"%s\", passed over", name.data,
              release.javaVersion.data, arch, choice.minJre.data, choice.maxJre.data);
        found.outside.Append(candidate);
        return;
    }
    Trace("installed runtime %s: Java %s for %s: fits", name.data, release.javaVersion.data, arch);
    found.inside.Append(candidate);
}

void SearchPlace(const CRuntimeChoice& choice, const MyCString& place, CFound& found) {
    MyCStringArray names;
    if (!ListPlace(place.data, names)) {
        Trace("installed runtimes in %s: none (%s)", place.data, Reason(errno));
        return;
    }
    Trace("installed runtimes in %s: %d entries", place.data, names.Count());
    for (int i = 0; i < names.Count(); ++i) {
        MyCString entry(place);
        entry.Append(names.Item(i));
        Consider(choice, entry, found);
    }
}

// The places below HOME only when HOME is this user's own: root run with another user's HOME must not
// load a library that user put there.
bool UserPlacesAllowed(const char* home) {
    if (!home || home[0] != '/') {
        Trace("installed runtimes below HOME: HOME is %s, not searched", home ? "not an absolute path" : "not set");
        return false;
    }
    struct stat st;
    if (stat(home, &st) != 0) {
        Trace("installed runtimes below HOME %s: %s, not searched", home, Reason(errno));
        return false;
    }
    if (st.st_uid != geteuid()) {
        Trace("installed runtimes below HOME %s: owned by user %ld, not by the effective user %ld, not searched", home,
              (long)st.st_uid, (long)geteuid());
        return false;
    }
    return true;
}

// The version's feature number: 17 of "17.0.2", 8 of "1.8.0_392".
int FeatureVersion(const char* version) {
    int first = atoi(version);
    const char* dot = strchr(version, '.');
    return first == 1 && dot ? atoi(dot + 1) : first;
}

// The library of a runtime in its real directory, so that every name of one runtime leads to the same
// libjvm.so (and to the same class-data archive), looked for where a runtime of its version keeps
// it: lib/<variant>/ since Java 9, jre/lib/<arch>/<variant>/ in a Java 8 development kit and
// lib/<arch>/<variant>/ in its runtime. Only the candidates that are probed pay for any of it.
MyCString ProbeRealDirectory(CSettingsLoader& settings, const char* path, const char* version) {
    static const char* const kModern[] = {"lib/"};
    static const char* const kClassic[] = {"jre/lib/" LVR_ARCH_DIR "/", "lib/" LVR_ARCH_DIR "/"};
    char real[PATH_MAX];
    if (!realpath(path, real)) {
        Trace("installed runtime %s: %s, passed over", path, Reason(errno));
        return MyCString();
    }
    if (FeatureVersion(version) >= 9) return ProbeJvmLibraryAt(settings, real, kModern, 1);
    return ProbeJvmLibraryAt(settings, real, kClassic, 2);
}

bool IsVariant(const MyCString& libjvm, const MyCString& variant) {
    // What the probe returns for the variant: ".../<variant>/libjvm.so".
    int tail = variant.length + (int)sizeof "/libjvm.so" - 1;
    if (libjvm.length <= tail) return false;
    const char* at = libjvm.data + libjvm.length - tail;
    return at[-1] == '/' && memcmp(at, variant.data, (size_t)variant.length) == 0 &&
           strcmp(at + variant.length, "/libjvm.so") == 0;
}

}  // namespace

void UseInstalledRuntimePlaces(const char* const* places, int count) {
    testPlaces = places;
    testPlaceCount = places ? count : 0;
}

MyCString FindInstalledRuntime(CSettingsLoader& settings, CRuntimeChoice& choice) {
    CFound found;
    const char* const* system = testPlaces ? testPlaces : kSystemPlaces;
    int systemCount = testPlaces ? testPlaceCount : (int)(sizeof kSystemPlaces / sizeof kSystemPlaces[0]);
    for (int i = 0; i < systemCount; ++i) SearchPlace(choice, MyCString(system[i]), found);
    const char* home = getenv("HOME");
    if (UserPlacesAllowed(home)) {
        MyCString base(home);
        if (base.data[base.length - 1] != '/') base.Append('/');
        for (const char* place : kUserPlaces) {
            MyCString dir(base);
            dir.Append(place);
            SearchPlace(choice, dir, found);
        }
    }

    SortNewestFirst(found.inside, found);
    MyCString variant = GetVmVariant(settings);
    bool wantVariant = variant.length >= 2;
    MyCString first;
    int firstVersion = -1;
    for (int i = 0; i < found.inside.length; ++i) {
        const CCandidate& c = found.inside.data[i];
        MyCString libjvm = ProbeRealDirectory(settings, found.paths.Item(c.path), found.versions.Item(c.version));
        if (libjvm.IsEmpty()) {
            Trace("installed runtime %s: no libjvm.so for this architecture, passed over", found.paths.Item(c.path));
            continue;
        }
        // A runtime that has the configured VM comes before one that has not, newer or not.
        if (wantVariant && !IsVariant(libjvm, variant)) {
            Trace("installed runtime %s: no %s VM", found.paths.Item(c.path), variant.data);
            if (first.IsEmpty()) {
                first = libjvm;
                firstVersion = c.version;
            }
            continue;
        }
        Trace("installed runtime chosen: %s, Java %s, the newest that fits", found.paths.Item(c.path),
              found.versions.Item(c.version));
        return libjvm;
    }
    if (!first.IsEmpty()) {
        Trace("installed runtime chosen: Java %s, the newest that fits; none has a %s VM",
              found.versions.Item(firstVersion), variant.data);
        return first;
    }

    // Nothing fits: the newest of this architecture is what the check after start reports on, unless
    // an earlier source found one already.
    if (choice.fallback.IsEmpty() && found.outside.length > 0) {
        SortNewestFirst(found.outside, found);
        for (int i = 0; i < found.outside.length; ++i) {
            const CCandidate& c = found.outside.data[i];
            MyCString libjvm = ProbeRealDirectory(settings, found.paths.Item(c.path), found.versions.Item(c.version));
            if (libjvm.IsEmpty()) continue;
            choice.KeepOutside(libjvm, 'i');
            break;
        }
    }
    Trace("installed runtimes: none fits");
    return MyCString();
}

MyCString FindInstalledRuntime(CSettingsLoader& settings) {
    CRuntimeChoice choice(settings);
    return FindInstalledRuntime(settings, choice);
}
