// The manifest is found in the central directory and read with pread, never mapped: a JAR that is cut
// short while a run starts costs that run the manifest, not a SIGBUS. Where the runtime's own reading
// would fail or follow nothing, this reading gives nothing too, so that no JAR is ever named that the
// loader would not have searched.
#include "cds/jar.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/inflate.h"

namespace {

enum {
    END_RECORD_SIZE = 22,
    DIRECTORY_HEADER_SIZE = 46,
    LOCAL_HEADER_SIZE = 30,
    MAX_ARCHIVE_COMMENT = 65535,
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    FLAG_ENCRYPTED = 1,
    // Manifests of signed JARs list every entry; a megabyte is far beyond any real one.
    MAX_MANIFEST = 1 << 20,
    WINDOW = 1 << 16,
    // The runtime reads a manifest line into 512 bytes, its line end included.
    MAX_LINE = 512,
    MAX_NAME = 70,
};

const char kManifestName[] = "META-INF/MANIFEST.MF";
const char kIndexName[] = "META-INF/INDEX.LIST";

uint32_t Get16(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8);
}

uint32_t Get32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

bool HasSignature(const char* p, char a, char b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

struct CJarFile {
    int fd = -1;
    int64_t size = 0;
    CBufferT<char> window;
    int64_t windowStart = 0;

    bool ReadAt(int64_t at, char* into, int32_t n) {
        while (n > 0) {
            ssize_t got = pread(fd, into, (size_t)n, (off_t)at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            into += got;
            at += got;
            n -= (int32_t)got;
        }
        return true;
    }

    // n bytes at at, through a window that a walk of the central directory reuses; null when they are
    // not all in the file.
    const char* At(int64_t at, int32_t n) {
        if (at < 0 || n < 0 || at + n > size) return nullptr;
        if (at >= windowStart && at + n <= windowStart + window.length) return window.data + (at - windowStart);
        int64_t want = n > WINDOW ? n : WINDOW;
        if (at + want > size) want = size - at;
        window.SetLength((int)want);
        windowStart = at;
        if (!ReadAt(at, window.data, (int32_t)want)) {
            window.SetLength(0);
            return nullptr;
        }
        return window.data;
    }
};

struct CEntry {
    bool found = false;
    uint32_t method = 0, flags = 0;
    int64_t compressed = 0, size = 0, local = 0;
};

// The end record, as the runtime's ZIP reader finds it: the last one whose comment ends the file or,
// with bytes after it, whose central directory starts where the record says.
// Most archives have no comment, so a short tail is read first.
bool FindEndRecord(CJarFile& jar, int64_t* record) {
    if (jar.size < END_RECORD_SIZE) return false;
    int64_t most = jar.size < END_RECORD_SIZE + MAX_ARCHIVE_COMMENT ? jar.size : END_RECORD_SIZE + MAX_ARCHIVE_COMMENT;
    int64_t tail = most < 1024 ? most : 1024;
    const char* bytes = jar.At(jar.size - tail, (int32_t)tail);
    if (!bytes) return false;
    for (int64_t q = tail - END_RECORD_SIZE; q >= 0; --q) {
        if (q == 0 && tail < most) {
            // Not in the short tail: the whole of it, from its far end again.
            tail = most;
            bytes = jar.At(jar.size - tail, (int32_t)tail);
            if (!bytes) return false;
            q = tail - END_RECORD_SIZE + 1;
            continue;
        }
        const char* p = bytes + q;
        if (!HasSignature(p, 5, 6)) continue;
        int64_t at = jar.size - tail + q;
        if (at + END_RECORD_SIZE + Get16(p + 20) == jar.size) {
            *record = at;
            return true;
        }
        int64_t directory = at - (int64_t)Get32(p + 12);
        char head[4];
        if (directory >= 0 && jar.ReadAt(directory, head, 4) && HasSignature(head, 1, 2)) {
            *record = at;
            return true;
        }
    }
    return false;
}

// JAR_UNREADABLE when the central directory cannot be walked; JAR_CLASS_PATH when the manifest was
// read into text (whatever it holds); JAR_PLAIN when there is none the loader would read.
// Where the central directory lies: false when it cannot be walked.
struct CDirectory {
    int64_t record = 0, start = 0, base = 0;
    uint32_t entries = 0;
};

bool FindDirectory(CJarFile& jar, CDirectory& dir) {
    if (!FindEndRecord(jar, &dir.record)) return false;
    const char* end = jar.At(dir.record, END_RECORD_SIZE);
    if (!end) return false;
    dir.entries = Get16(end + 10);
    int64_t directorySize = Get32(end + 12), directoryOffset = Get32(end + 16);
    // ZIP64 keeps the real values elsewhere; such an archive is left to the runtime alone.
    if (dir.entries == 0xffff || directorySize == 0xffffffffLL || directoryOffset == 0xffffffffLL) return false;
    dir.start = dir.record - directorySize;
    // Offsets count from the archive's first byte, wherever the archive lies in the file (an
    // executable carries its JAR at its end).
    dir.base = dir.start - directoryOffset;
    return dir.start >= 0 && dir.base >= 0;
}

CJarKind ReadManifest(CJarFile& jar, CBufferT<char>& text) {
    CDirectory dir;
    if (!FindDirectory(jar, dir)) return JAR_UNREADABLE;
    const int64_t record = dir.record, directory = dir.start, base = dir.base;
    const uint32_t entries = dir.entries;

    // As the runtime does: the standard name, else any case of it; the last of several.
    CEntry exact, folded;
    bool indexed = false;
    const int32_t manifestLength = (int32_t)sizeof kManifestName - 1, indexLength = (int32_t)sizeof kIndexName - 1;
    int64_t at = directory;
    for (uint32_t k = 0; k < entries; ++k) {
        const char* h = at + DIRECTORY_HEADER_SIZE <= record ? jar.At(at, DIRECTORY_HEADER_SIZE) : nullptr;
        if (!h || !HasSignature(h, 1, 2)) return JAR_UNREADABLE;
        int32_t nameLength = (int32_t)Get16(h + 28);
        int64_t total = DIRECTORY_HEADER_SIZE + (int64_t)nameLength + Get16(h + 30) + Get16(h + 32);
        if (at + total > record) return JAR_UNREADABLE;
        CEntry entry;
        entry.found = true;
        entry.flags = Get16(h + 8);
        entry.method = Get16(h + 10);
        entry.compressed = Get32(h + 20);
        entry.size = Get32(h + 24);
        entry.local = base + (int64_t)Get32(h + 42);
        if (nameLength == manifestLength || nameLength == indexLength) {
            const char* name = jar.At(at + DIRECTORY_HEADER_SIZE, nameLength);
            if (!name) return JAR_UNREADABLE;
            if (nameLength == indexLength && memcmp(name, kIndexName, (size_t)indexLength) == 0)
                indexed = true;
            else if (nameLength == manifestLength && memcmp(name, kManifestName, (size_t)manifestLength) == 0)
                exact = entry;
            else if (nameLength == manifestLength && SameIgnoringCase(name, kManifestName, (size_t)manifestLength))
                folded = entry;
        }
        at += total;
    }
    const CEntry& entry = exact.found ? exact : folded;
    // A JAR index makes the loader take the index instead of the Class-Path.
    if (indexed || !entry.found || (entry.flags & FLAG_ENCRYPTED) || entry.compressed > MAX_MANIFEST ||
        entry.size > MAX_MANIFEST)
        return JAR_PLAIN;

    char local[LOCAL_HEADER_SIZE];
    if (!jar.ReadAt(entry.local, local, LOCAL_HEADER_SIZE) || !HasSignature(local, 3, 4)) return JAR_PLAIN;
    int64_t data = entry.local + LOCAL_HEADER_SIZE + Get16(local + 26) + Get16(local + 28);
    if (data + entry.compressed > directory) return JAR_PLAIN;
    CBufferT<char> packed;
    packed.SetLength((int)entry.compressed);
    if (!jar.ReadAt(data, packed.data, (int32_t)entry.compressed)) return JAR_PLAIN;
    if (entry.method == METHOD_STORED) {
        if (entry.size != entry.compressed) return JAR_PLAIN;
        text.SetLength(0);
        text.Append(packed.data, packed.length);
        return JAR_CLASS_PATH;
    }
    if (entry.method != METHOD_DEFLATED) return JAR_PLAIN;
    text.SetLength((int)entry.size);
    int32_t produced = 0;
    bool ok = InflateRaw(reinterpret_cast<const unsigned char*>(packed.data), packed.length,
                         reinterpret_cast<unsigned char*>(text.data), text.length, &produced);
    return ok && produced == text.length ? JAR_CLASS_PATH : JAR_PLAIN;
}

// One line of a manifest: the bytes before its end (CR LF, LF or CR).
struct CLine {
    const char* text;
    int length;
};

// The next line at *at; false at the end of the text, and for a line the runtime would not take (too
// long, or not ended: the runtime's reader expects a line end after every line).
bool NextLine(const char* text, int length, int* at, CLine& line, bool* bad) {
    *bad = false;
    if (*at >= length) return false;
    int start = *at, p = start;
    while (p < length && text[p] != '\n' && text[p] != '\r') ++p;
    if (p >= length) {
        *bad = true;
        return false;
    }
    int next = p + 1;
    if (text[p] == '\r' && next < length && text[next] == '\n') ++next;
    if (next - start > MAX_LINE) {
        *bad = true;
        return false;
    }
    line.text = text + start;
    line.length = p - start;
    *at = next;
    return true;
}

bool ValidName(const char* name, int length) {
    if (length < 1 || length > MAX_NAME) return false;
    for (int i = 0; i < length; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The header lines of one section, up to the empty line that ends it or the end of the text. Keeps
// the last Class-Path value when classPath is given. False for a section the runtime rejects.
bool ReadSection(const char* text, int length, int* at, MyCString* classPath, bool* found) {
    static const char kClassPath[] = "Class-Path";
    const int classPathLength = (int)sizeof kClassPath - 1;
    MyCString value;
    bool inClassPath = false, haveHeader = false;
    CLine line;
    bool bad = false;
    while (NextLine(text, length, at, line, &bad)) {
        if (line.length == 0) break;
        if (line.text[0] == ' ') {
            if (!haveHeader) return false;
            if (inClassPath) value.Append(line.text + 1, line.length - 1);
            continue;
        }
        int colon = 0;
        while (colon < line.length && line.text[colon] != ':') ++colon;
        if (colon + 1 >= line.length || line.text[colon + 1] != ' ' || !ValidName(line.text, colon)) return false;
        if (inClassPath && classPath) {
            *classPath = value;
            *found = true;
        }
        haveHeader = true;
        inClassPath = colon == classPathLength && SameIgnoringCase(line.text, kClassPath, (size_t)classPathLength);
        value.SetLength(0);
        value.Append(line.text + colon + 2, line.length - colon - 2);
    }
    if (bad) return false;
    if (inClassPath && classPath) {
        *classPath = value;
        *found = true;
    }
    return true;
}

}  // namespace

bool ManifestClassPath(const char* text, int length, MyCString& value) {
    if (!text || length < 0) return false;
    int at = 0;
    bool found = false;
    MyCString classPath;
    if (!ReadSection(text, length, &at, &classPath, &found)) return false;
    // The rest is read as well, and a fault there loses the whole manifest. Each section starts with
    // its Name header after any number of empty lines.
    while (at < length) {
        CLine line;
        bool bad = false;
        int before = at;
        if (!NextLine(text, length, &at, line, &bad)) return false;
        if (line.length == 0) continue;
        if (line.length < 6 || !SameIgnoringCase(line.text, "name: ", 6)) return false;
        at = before;
        if (!ReadSection(text, length, &at, nullptr, &found)) return false;
    }
    if (!found) return false;
    value = classPath;
    return true;
}

namespace {

// Opened for reading when path is a regular file.
bool OpenJar(const char* path, CJarFile& jar) {
    // Non-blocking, so that a FIFO named on the class path cannot stall the start.
    jar.fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (jar.fd < 0) return false;
    struct stat st;
    if (fstat(jar.fd, &st) == 0 && S_ISREG(st.st_mode)) {
        jar.size = (int64_t)st.st_size;
        return true;
    }
    close(jar.fd);
    jar.fd = -1;
    return false;
}

bool EndsWith(const char* text, int length, const char* tail) {
    int n = (int)strlen(tail);
    return length >= n && memcmp(text + length - n, tail, (size_t)n) == 0;
}

}  // namespace

bool CClassNames::Add(const char* name, int length) {
    // FNV-1a; two names with the same 64-bit hash would cost one class its place in the archive.
    uint64_t key = 1469598103934665603ULL;
    for (int i = 0; i < length; ++i) key = (key ^ (unsigned char)name[i]) * 1099511628211ULL;
    key |= 1;  // 0 marks a free slot
    if ((count + 1) * 2 > slots.length) {
        CBufferT<uint64_t> old;
        old.Append(slots.data, slots.length);
        int size = slots.length ? slots.length * 2 : 1024;
        slots.SetLength(0);
        for (int i = 0; i < size; ++i) slots.Append(0);
        for (int i = 0; i < old.length; ++i)
            if (old.data[i]) Insert(old.data[i]);
    }
    if (!Insert(key)) return false;
    ++count;
    text.Append(name, length);
    text.Append('\n');
    return true;
}

bool CClassNames::Insert(uint64_t key) {
    int mask = slots.length - 1;
    for (int i = (int)(key & (uint64_t)mask);; i = (i + 1) & mask) {
        if (slots.data[i] == key) return false;
        if (!slots.data[i]) {
            slots.data[i] = key;
            return true;
        }
    }
}

bool AddJarClassNames(const char* path, CClassNames& names, int limit) {
    CJarFile jar;
    if (!OpenJar(path, jar)) return false;
    CDirectory dir;
    bool ok = FindDirectory(jar, dir);
    int64_t at = dir.start;
    for (uint32_t k = 0; ok && k < dir.entries && names.count < limit; ++k) {
        const char* h = at + DIRECTORY_HEADER_SIZE <= dir.record ? jar.At(at, DIRECTORY_HEADER_SIZE) : nullptr;
        if (!h || !HasSignature(h, 1, 2)) break;
        int32_t nameLength = (int32_t)Get16(h + 28);
        int64_t total = DIRECTORY_HEADER_SIZE + (int64_t)nameLength + Get16(h + 30) + Get16(h + 32);
        const char* name = at + total <= dir.record ? jar.At(at + DIRECTORY_HEADER_SIZE, nameLength) : nullptr;
        if (!name) break;
        at += total;
        if (!EndsWith(name, nameLength, ".class") || nameLength > 1000) continue;
        int length = nameLength - 6;
        int base = length;
        while (base > 0 && name[base - 1] != '/') --base;
        // Versions of a multi-release JAR and descriptors are no classes of their own. Names outside
        // printable ASCII (rare, and a byte sequence the dump might not take) are left to the list of
        // the run that records, as is any name a class list line could not hold.
        bool plain = length > base && !(length >= 9 && memcmp(name, "META-INF/", 9) == 0);
        for (int i = 0; plain && i < length; ++i) plain = name[i] > ' ' && name[i] < 0x7f;
        if (!plain || memchr(name + base, '-', (size_t)(length - base))) continue;
        names.Add(name, length);
    }
    close(jar.fd);
    return true;
}

CJarKind ReadJarClassPath(const char* path, MyCString& value) {
    CJarFile jar;
    if (!OpenJar(path, jar)) return JAR_UNREADABLE;
    CJarKind kind = JAR_UNREADABLE;
    CBufferT<char> text;
    {
        kind = ReadManifest(jar, text);
        if (kind == JAR_CLASS_PATH && !ManifestClassPath(text.data, text.length, value)) kind = JAR_PLAIN;
    }
    close(jar.fd);
    return kind;
}
