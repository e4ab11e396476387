#include "cds/identity.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base/os.h"
#include "base/trace.h"
#include "cds/facts.h"
#include "cds/options.h"
#include "cds/shipped.h"
#include "jvm/jvm_bridge.h"

namespace {

// Bumped whenever what goes into an archive changes. Part of the installed stamp: a new launcher is a
// new executable, whose older archives are dead.
const char kFormat[] = "lvr-cds-3";

// text with every occurrence of the application's directory written as "${APP}/".
MyCString Relocated(const MyCString& text, const MyCString& appHome) {
    MyCString out;
    const char* p = text.data ? text.data : "";
    while (const char* at = strstr(p, appHome.data)) {
        out.Append(p, (int)(at - p));
        out.Append("${APP}/");
        p = at + appHome.length;
    }
    out.Append(p);
    return out;
}

// The class path's entries: jars are stamped into the identity (the runtime checks their size and
// time); a directory with files in it makes the dump fail, so it rules sharing out.
bool StampClassPath(const char* classPath, const MyCString* appHome, CHash& hash) {
    MyCString entry;
    for (const char* p = classPath;; ++p) {
        if (*p == ':' || *p == 0) {
            if (entry.length) {
                if (OsIsDirectory(entry.c_str())) {
                    DIR* d = opendir(entry.c_str());
                    int entries = 0;
                    if (d) {
                        while (readdir(d)) ++entries;
                        closedir(d);
                    }
                    if (entries > 2) {
                        Trace("cds: off: class path entry %s is a directory; archives hold classes of jar files only",
                              entry.c_str());
                        return false;
                    }
                }
                hash.AddText(appHome ? Relocated(entry, *appHome).data : entry.data);
                hash.AddFileStamp(entry.c_str());
            }
            entry.SetLength(0);
            if (*p == 0) return true;
        } else {
            entry.Append(*p);
        }
    }
}

// The runtime's library by its real path: a runtime found through PATH ("X/bin/../lib/server") and
// through JAVA_HOME ("X/lib/server"), or through a link such as /usr/lib/jvm/default-java, is one
// runtime with one archive. Only the identity takes it; the runtime is loaded by the path it was found by.
MyCString CanonicalLibrary(const MyCString& libjvm) {
    char real[PATH_MAX];
    return libjvm.data && realpath(libjvm.data, real) ? MyCString(real) : libjvm;
}

}  // namespace

void CHash::Add(const void* bytes, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) value = (value ^ p[i]) * 1099511628211ULL;
}

void CHash::AddText(const char* text) { Add(text ? text : "", text ? strlen(text) + 1 : 1); }

void CHash::AddNumber(int64_t n) { Add(&n, sizeof n); }

void CHash::AddFileStamp(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        AddNumber(-1);
        return;
    }
    AddNumber((int64_t)st.st_size);
    AddNumber((int64_t)st.st_mtim.tv_sec);
    AddNumber((int64_t)st.st_mtim.tv_nsec);
}

MyCString Hex(uint64_t value) {
    MyCString text;
    text.Format("%016llx", (unsigned long long)value);
    return text;
}

uint64_t InstalledStamp(const MyCString& exePath, const MyCString& libjvm, const CRuntimeFacts& facts) {
    CHash hash;
    hash.AddText(kFormat);
    hash.AddFileStamp(exePath.data);
    hash.AddFileStamp(libjvm.data);
    hash.AddText(facts.release.data);
    MyCString modules(facts.home);
    modules.Append("lib/modules");
    hash.AddFileStamp(modules.c_str());
    return hash.value;
}

uint64_t CArchiveIdentity::Sealed() const {
    CHash hash;
    hash.AddNumber((int64_t)installed);
    hash.AddNumber((int64_t)variant);
    return hash.value;
}

MyCString CArchiveIdentity::Stem(const MyCString& exePath) const {
    MyCString stem = FileNamePart(exePath);
    stem.Append('-');
    stem.Append(Hex(where));
    stem.Append('-');
    stem.Append(Hex(installed));
    stem.Append('-');
    stem.Append(Hex(variant));
    return stem;
}

bool ParseStem(const MyCString& stem, uint64_t* installed, uint64_t* variant) {
    // "-" and sixteen digits, twice, at the end.
    if (stem.length < 34) return false;
    const char* tail = stem.data + stem.length - 34;
    uint64_t parts[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        const char* p = tail + part * 17;
        if (*p != '-') return false;
        for (int i = 1; i <= 16; ++i) {
            char c = p[i];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            parts[part] = parts[part] << 4 | (uint64_t)digit;
        }
    }
    *installed = parts[0];
    *variant = parts[1];
    return true;
}

bool ArchiveIdentity(const MyCString& exePath, const MyCString& appHome, const MyCString& libjvm,
                     const CRuntimeFacts& facts, bool aotLinking, CJvmBridge& bridge, CArchiveIdentity& identity) {
    CHash place, variant;
    const MyCString runtime = CanonicalLibrary(libjvm);
    place.AddText(exePath.data);
    place.AddText(runtime.data);
    bool relocatable = RuntimeRelocatesArchives(facts.major) && appHome.length > 1;
    variant.AddNumber(aotLinking);
    variant.AddNumber(relocatable);
    variant.AddText(relocatable ? Relocated(exePath, appHome).data : exePath.data);
    variant.AddText(relocatable ? Relocated(runtime, appHome).data : runtime.data);
    for (int i = 0; i < bridge.OptionCount(); ++i) {
        const char* option = bridge.Option(i);
        variant.AddText(relocatable ? Relocated(MyCString(option), appHome).data : option);
        if (strncmp(option, "-Djava.class.path=", 18) == 0 &&
            !StampClassPath(option + 18, relocatable ? &appHome : nullptr, variant))
            return false;
    }
    for (const char* name : kOptionVariables) variant.AddText(getenv(name));
    identity.where = place.value;
    identity.installed = InstalledStamp(exePath, libjvm, facts);
    identity.variant = variant.value;
    return true;
}

MyCString FileNamePart(const MyCString& exePath) {
    const char* slash = strrchr(exePath.data ? exePath.data : "", '/');
    const char* name = slash ? slash + 1 : (exePath.data ? exePath.data : "");
    MyCString part;
    for (const char* p = name; *p && part.length < 32; ++p) {
        char c = *p;
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        part.Append(safe ? c : '_');
    }
    if (part.IsEmpty()) part = "app";
    return part;
}
