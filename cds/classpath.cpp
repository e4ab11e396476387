// The class path an archive is made for. What is put in must be exactly what the loader reaches by
// itself, never more: a JAR the loader would not search, named on the class path, would change where
// classes come from. So each step here follows the loader's own rules, and where this reading is not
// certain of them it adds nothing, which only leaves those classes out of the archive as before.
#include "cds/classpath.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "base/trace.h"
#include "base/unicode.h"
#include "cds/identity.h"
#include "cds/jar.h"
#include "jvm/jvm_bridge.h"

namespace {

// Far beyond any real application; a manifest chain longer than this is left to the loader.
const int kMaxAdded = 4096;
const int kMaxDepth = 64;
const char kClassPathOption[] = "-Djava.class.path=";
const int kClassPathOptionLength = (int)sizeof kClassPathOption - 1;

int ClassPathOptionIndex(CJvmBridge& bridge) {
    for (int i = bridge.OptionCount() - 1; i >= 0; --i)
        if (strncmp(bridge.Option(i), kClassPathOption, (size_t)kClassPathOptionLength) == 0) return i;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The directory part of path, with its "/".
MyCString DirectoryOf(const MyCString& path) {
    const char* slash = path.data ? strrchr(path.data, '/') : nullptr;
    return slash ? MyCString(path.data, (int)(slash - path.data) + 1) : MyCString("./");
}

// The paths the loader has reached so far, by text, as it tells its JARs apart by URL.
class CPathSet {
public:
    ~CPathSet() { slots.FreeData(); }
    bool Has(const char* path) const { return Find(path, Hash(path)) >= 0; }
    void Add(const char* path) {
        if (Has(path)) return;
        if ((paths.Count() + 1) * 2 > slots.length) Grow();
        paths.Add(path);
        Place(paths.Count() - 1);
    }

private:
    static uint64_t Hash(const char* path) {
        CHash hash;
        hash.AddText(path);
        return hash.value;
    }
    int Find(const char* path, uint64_t hash) const {
        if (slots.length == 0) return -1;
        for (int i = (int)(hash % (uint64_t)slots.length);; i = (i + 1) % slots.length) {
            int slot = slots.data[i];
            if (slot < 0) return -1;
            if (strcmp(paths.pool.data + paths.data[slot], path) == 0) return slot;
        }
    }
    void Place(int index) {
        const char* path = paths.pool.data + paths.data[index];
        int i = (int)(Hash(path) % (uint64_t)slots.length);
        while (slots.data[i] >= 0) i = (i + 1) % slots.length;
        slots.data[i] = index;
    }
    void Grow() {
        int size = slots.length ? slots.length * 2 : 64;
        slots.SetLength(size);
        for (int i = 0; i < size; ++i) slots.data[i] = -1;
        for (int k = 0; k < paths.Count(); ++k) Place(k);
    }

    MyCStringArray paths;
    CBufferT<int> slots;
};

struct CExpansion {
    MyCString out;
    CPathSet seen;
    int added = 0;
    bool tooMuch = false;
};

// The words of value, in order, each resolved against jarDir: appended after what came before, and
// followed into their own manifests before the next word, as the loader searches them.
void Follow(CExpansion& x, const MyCString& jarDir, const MyCString& value, int depth) {
    const char* p = value.data ? value.data : "";
    while (*p && !x.tooMuch) {
        while (IsBlank(*p)) ++p;
        const char* word = p;
        while (*p && !IsBlank(*p)) ++p;
        MyCString path;
        if (p == word || !ResolveClassPathWord(jarDir, word, (int)(p - word), path) || x.seen.Has(path.c_str()))
            continue;
        // A name ending in "/" is a directory of classes to the loader; anything else it opens as a JAR,
        // and what it cannot open it skips.
        bool directory = path.data[path.length - 1] == '/';
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) continue;
        MyCString inner;
        CJarKind kind = directory ? JAR_PLAIN : ReadJarClassPath(path.c_str(), inner);
        if (kind == JAR_UNREADABLE) continue;
        if (++x.added > kMaxAdded || depth > kMaxDepth) {
            x.tooMuch = true;
            return;
        }
        x.seen.Add(path.c_str());
        x.out.Append(':');
        x.out.Append(path);
        if (kind == JAR_CLASS_PATH) Follow(x, DirectoryOf(path), inner, depth + 1);
    }
}

}  // namespace

bool ResolveClassPathWord(const MyCString& jarDir, const char* word, int length, MyCString& path) {
    const char* p = word;
    const char* end = word + length;
    if (length >= 5 && strncasecmp(p, "file:", 5) == 0) {
        p += 5;
        // "file:///a" has an empty host; any other host is not a local file.
        if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
            if (end - p < 3 || p[2] != '/') return false;
            p += 2;
        }
        if (p >= end || *p != '/') return false;
    }
    MyCString decoded;
    for (; p < end; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c == '%') {
            int high = end - p >= 3 ? HexDigit(p[1]) : -1, low = high >= 0 ? HexDigit(p[2]) : -1;
            if (low < 0) return false;
            c = (unsigned char)(high * 16 + low);
            // ":" would split the entry in two on the class path.
            if (c == '/' || c == '.' || c == ':' || c < 0x20 || c > 0x7e) return false;
            p += 2;
        } else if (c == ':' || c == '?' || c == '#' || c == '\\' || c <= 0x20 || c > 0x7e) {
            return false;
        }
        decoded.Append((char)c);
    }
    if (decoded.IsEmpty()) return false;
    MyCString joined;
    if (decoded.data[0] != '/') joined = jarDir;
    joined.Append(decoded);

    // "." and ".." by text, as URLs resolve them (a link in the path is not followed first).
    CBufferT<int> starts;  // where each kept segment starts in path
    path.SetLength(0);
    bool directory = false;
    const char* q = joined.c_str();
    if (*q != '/') return false;
    while (*q == '/') {
        const char* segment = ++q;
        while (*q && *q != '/') ++q;
        int n = (int)(q - segment);
        directory = false;
        if (n == 1 && segment[0] == '.') {
            directory = true;
        } else if (n == 2 && segment[0] == '.' && segment[1] == '.') {
            if (starts.length == 0) return false;
            path.SetLength(starts.data[starts.length - 1]);
            starts.SetLength(starts.length - 1);
            directory = true;
        } else {
            starts.Append(path.length);
            path.Append('/');
            path.Append(segment, n);
        }
    }
    if (directory || path.IsEmpty()) path.Append('/');
    return true;
}

bool ExpandClassPath(const char* classPath, MyCString& expanded) {
    CExpansion x;
    const char* p = classPath ? classPath : "";
    for (;;) {
        const char* entry = p;
        while (*p && *p != ':') ++p;
        MyCString given(entry, (int)(p - entry));
        if (entry != classPath) x.out.Append(':');
        x.out.Append(given);
        if (!given.IsEmpty()) {
            // The loader names a class path entry by its real path, and resolves its manifest's words
            // against the real directory.
            char* real = realpath(given.c_str(), nullptr);
            struct stat st;
            MyCString value;
            if (real && !x.seen.Has(real) && stat(real, &st) == 0 && S_ISREG(st.st_mode)) {
                x.seen.Add(real);
                if (ReadJarClassPath(real, value) == JAR_CLASS_PATH) Follow(x, DirectoryOf(MyCString(real)), value, 1);
            } else if (real) {
                x.seen.Add(real);
            }
            free(real);
        }
        if (x.tooMuch) break;
        if (!*p) break;
        ++p;
    }
    if (x.added == 0 || x.tooMuch) {
        expanded = classPath ? classPath : "";
        return false;
    }
    expanded = x.out;
    return true;
}

bool ExpandClassPathOption(CJvmBridge& bridge, MyCString& given) {
    int index = ClassPathOptionIndex(bridge);
    if (index < 0) return false;
    MyCString classPath(bridge.Option(index) + kClassPathOptionLength);
    const char* text = classPath.c_str();
    // The property is given back as UTF-8; text the locale cannot turn into it exactly stays as it is.
    if (HasHighByte(text, classPath.length) && !Utf8ToLocal(LocalToUtf8(text).c_str()).Equals(text)) return false;
    MyCString expanded;
    if (!ExpandClassPath(text, expanded)) return false;
    Trace("cds: the class path with the JARs that manifests name: %s", expanded.c_str());
    MyCString option(kClassPathOption);
    option.Append(expanded);
    bridge.ReplaceOption(index, option.c_str());
    given = classPath;
    return true;
}

void RestoreClassPathOption(CJvmBridge& bridge, const MyCString& given) {
    int index = ClassPathOptionIndex(bridge);
    if (index < 0) return;
    MyCString option(kClassPathOption);
    option.Append(given);
    bridge.ReplaceOption(index, option.c_str());
}
