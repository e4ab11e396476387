#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "jvm/jvm_bridge.h"
#include "runtime/choice.h"
#include "runtime/runtime.h"

namespace {

const char kDefaultOrder[] = "cbsie";

// The kernel gives up on lookups after 40 links as well; a longer chain is a loop in practice.
const int kMaxLinks = 40;

MyCString ReadSetting(CSettingsLoader& settings, const char* key) {
    return settings.GetSetting(MyCString(key), nullptr, nullptr, false, true);
}

MyCString ReadExpandedSetting(CSettingsLoader& settings, const char* key) {
    MyCString value = ReadSetting(settings, key);
    return ExpandVariables(value, false);
}

MyCString NormaliseOrder(const MyCString& configured, bool* defaulted) {
    MyCString order(configured);
    bool known = false;
    for (int i = 0; i < order.length; ++i) {
        char c = order.data[i];
        if (c >= 'A' && c <= 'Z') order.data[i] = (char)(c - 'A' + 'a');
        if (order.data[i] && strchr(kDefaultOrder, order.data[i])) known = true;
    }
    *defaulted = !known;
    if (!known) order = kDefaultOrder;
    return order;
}

// Says why a probed directory gave nothing, for the trace only.
void TraceMiss(const char* source, MyCString& directory) {
    if (!TraceEnabled()) return;
    Trace("%s %s: %s", source, directory.c_str(),
          OsIsReadable(directory.c_str()) ? "no libjvm.so found" : "not readable");
}

MyCString FromConfiguredLibrary(CSettingsLoader& settings) {
    MyCString value = ReadExpandedSetting(settings, "jvmdll");
    if (value.IsEmpty()) {
        Trace("jvmdll is not set");
        return MyCString();
    }
    MyCString path = ResolveRelativePath(settings, value);
    if (!OsIsReadable(path.c_str())) {
        Trace("jvmdll %s: not readable", path.c_str());
        return MyCString();
    }
    if (!OsIsRegularFile(path.c_str())) {
        Trace("jvmdll %s: not a regular file", path.c_str());
        return MyCString();
    }
    if (!IsLoadableByThisProcess(path.c_str())) {
        Trace("jvmdll %s: libjvm.so is for another architecture", path.c_str());
        return MyCString();
    }
    return path;
}

MyCString FromConfiguredDirectory(CSettingsLoader& settings) {
    MyCString value = ReadExpandedSetting(settings, "jre");
    if (value.IsEmpty()) value = "./jre/";
    MyCString directory = ResolveRelativePath(settings, value);
    MyCString found = ProbeJvmLibrary(settings, directory.c_str());
    if (found.IsEmpty()) TraceMiss("jre", directory);
    return found;
}

// First whitespace-delimited word of the stream; false when it does not fit in size bytes.
bool ReadFirstWord(FILE* in, char* word, size_t size) {
    int c;
    do c = getc(in);
    while (c != EOF && isspace(c));
    size_t n = 0;
    while (c != EOF && !isspace(c)) {
        if (n + 1 >= size) return false;
        word[n++] = (char)c;
        c = getc(in);
    }
    word[n] = 0;
    return true;
}

}  // namespace

MyCString FindRuntimeOnPath(CSettingsLoader& settings) {
    // The shell's own complaint about a missing "which" must not join the launcher's one-line message.
    FILE* which = popen("which java 2>/dev/null", "r");
    if (!which) {
        Trace("which java could not be started");
        return MyCString();
    }
    char path[PATH_MAX];
    bool fits = ReadFirstWord(which, path, sizeof path);
    pclose(which);
    if (!fits) {
        Trace("which java printed a path that is too long");
        return MyCString();
    }
    if (!path[0]) {
        Trace("which java printed nothing");
        return MyCString();
    }
    if (!strchr(path, '/')) {
        Trace("which java printed no path: %s", path);
        return MyCString();
    }

    char text[PATH_MAX];
    for (int followed = 0;; ++followed) {
        ssize_t n = readlink(path, text, sizeof text);
        if (n < 0) break;
        if (followed == kMaxLinks) {
            Trace("java %s: more than %d links", path, kMaxLinks);
            return MyCString();
        }
        if ((size_t)n >= sizeof text) {
            Trace("java %s: link text too long", path);
            return MyCString();
        }
        text[n] = 0;
        // A relative link text counts from the directory that holds the link.
        size_t keep = 0;
        if (text[0] != '/') {
            const char* slash = strrchr(path, '/');
            keep = slash ? (size_t)(slash - path) + 1 : 0;
        }
        if (keep + (size_t)n >= sizeof path) {
            Trace("java %s: link target too long", path);
            return MyCString();
        }
        memcpy(path + keep, text, (size_t)n + 1);
    }

    Trace("java on the search path: %s", path);
    MyCString directory(path);
    const char* slash = strrchr(path, '/');
    directory.SetLength((int)(slash - path) + 1);
    MyCString found = ProbeJvmLibrary(settings, directory.c_str());
    if (found.IsEmpty()) TraceMiss("java", directory);
    return found;
}

namespace {

// Each variable is a candidate of its own: JAVA_HOME is tried when JRE_HOME's runtime is outside the
// bounds.
MyCString FromEnvironment(CSettingsLoader& settings, CRuntimeChoice& choice) {
    static const char* const kVariables[] = {"JRE_HOME", "JAVA_HOME"};
    for (const char* name : kVariables) {
        const char* value = getenv(name);
        if (!value) {
            Trace("%s is not set", name);
            continue;
        }
        if (!*value) {
            Trace("%s is empty", name);
            continue;
        }
        MyCString found = ProbeJvmLibrary(settings, value);
        if (found.IsEmpty()) {
            MyCString directory(value);
            TraceMiss(name, directory);
            continue;
        }
        if (choice.Accept(found, 'e')) return found;
    }
    return MyCString();
}

}  // namespace

CRuntimeChoice::CRuntimeChoice(CSettingsLoader& settings)
    : minJre(ReadSetting(settings, "minjre")), maxJre(ReadSetting(settings, "maxjre")), fallbackSource(0) {}

bool CRuntimeChoice::VersionFits(const char* version) const {
    if (!Bounded()) return true;
    return CheckVersionBounds(minJre.data ? minJre.data : "", version, maxJre.data ? maxJre.data : "") == 0;
}

void CRuntimeChoice::KeepOutside(const MyCString& libjvm, char source) {
    if (!fallback.IsEmpty()) return;
    fallback = libjvm;
    fallbackSource = source;
}

bool CRuntimeChoice::Accept(const MyCString& libjvm, char source) {
    if (!Bounded()) return true;
    CRuntimeRelease release;
    MyCString home;
    if (!ReadReleaseNearLibrary(libjvm.data, release, &home) || release.javaVersion.IsEmpty()) {
        // Unknown is not outside: the check after start decides.
        Trace("%s: no release file tells its version; the check after start decides", libjvm.data);
        return true;
    }
    if (VersionFits(release.javaVersion.data)) return true;
    Trace("passed over %s: its release file says Java %s, outside minjre \"%s\" and maxjre \"%s\"", libjvm.data,
          release.javaVersion.data, minJre.data, maxJre.data);
    KeepOutside(libjvm, source);
    return false;
}

MyCString FindRuntimeFromEnvironment(CSettingsLoader& settings) {
    CRuntimeChoice unbounded;
    return FromEnvironment(settings, unbounded);
}

MyCString FindJavaRuntime(CSettingsLoader& settings) {
    MyCString configured = ReadSetting(settings, "jre_order");
    bool defaulted = false;
    MyCString order = NormaliseOrder(configured, &defaulted);
    Trace("runtime search order: %s%s", order.c_str(), defaulted ? " (default)" : "");
    CRuntimeChoice choice(settings);

    for (int i = 0; i < order.length; ++i) {
        char letter = order.data[i];
        MyCString found;
        switch (letter) {
            case 'c':
                found = FromConfiguredLibrary(settings);
                break;
            case 'b':
                found = FromConfiguredDirectory(settings);
                break;
            case 's':
                found = FindRuntimeOnPath(settings);
                break;
            case 'e':
                found = FromEnvironment(settings, choice);
                break;
            case 'i':
                found = FindInstalledRuntime(settings, choice);
                break;
            default:
                Trace("jre_order letter '%c' names no source", letter);
                break;
        }
        // "e" and "i" have judged their candidates' versions themselves.
        if (!found.IsEmpty() && letter != 'e' && letter != 'i' && !choice.Accept(found, letter)) found.SetLength(0);
        if (!found.IsEmpty()) {
            Trace("runtime chosen (source %c): %s", letter, found.c_str());
            return found;
        }
    }
    if (!choice.fallback.IsEmpty()) {
        // Started anyway, so that the version message names the runtime there is, as it always has.
        Trace("no runtime within minjre \"%s\" and maxjre \"%s\"; the first one found is used", choice.minJre.data,
              choice.maxJre.data);
        Trace("runtime chosen (source %c): %s", choice.fallbackSource, choice.fallback.c_str());
        return choice.fallback;
    }
    Trace("no runtime found");
    return MyCString();
}
