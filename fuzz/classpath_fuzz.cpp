// What class-data sharing reads of the class path's JARs, which the application's packer or anyone who
// sets CLASSPATH may have made: the first byte picks the part. 0: a manifest text, whose Class-Path
// value, when there is one, is what a Class-Path header holds, without line ends. 1: a Class-Path word,
// resolved below /d/, which must name a local path without "." or ".." segments, in printable ASCII
// without ":".
// 2: a whole file read as a JAR, through a descriptor: its manifest's Class-Path keeps the rules of 0,
// and the class names listed from it are lines of printable ASCII without blanks, each once.
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>

#include "cds/classpath.h"
#include "cds/jar.h"
#include "fuzz_support.h"

namespace {

void CheckValue(const MyCString& value) {
    std::string v = Str(value);
    FUZZ_CHECK(v.find('\n') == std::string::npos && v.find('\r') == std::string::npos);
}

void CheckPath(const std::string& path) {
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    // ":" would split the class path entry.
    for (char c : path) FUZZ_CHECK(c >= 0x20 && c <= 0x7e && c != ':');
    std::string segments = path + "/";
    FUZZ_CHECK(segments.find("/./") == std::string::npos && segments.find("/../") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    int length = (int)size - 1;
    switch (data[0] % 3) {
        case 0: {
            // An exactly sized copy, so that a read past its end is caught.
            std::string copy(text, (size_t)length);
            char* bytes = length ? new char[(size_t)length] : nullptr;
            if (length) memcpy(bytes, copy.data(), (size_t)length);
            MyCString value;
            if (ManifestClassPath(bytes, length, value)) {
                CheckValue(value);
                std::string lower;
                for (char c : copy) lower += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                FUZZ_CHECK(lower.find("class-path: ") != std::string::npos);
            }
            delete[] bytes;
            break;
        }
        case 1: {
            char* word = length ? new char[(size_t)length] : nullptr;
            if (length) memcpy(word, text, (size_t)length);
            MyCString path;
            if (ResolveClassPathWord(MyCString("/d/"), word ? word : "", length, path)) CheckPath(Str(path));
            delete[] word;
            break;
        }
        default: {
            int fd = memfd_create("jar", MFD_CLOEXEC);
            if (fd < 0) abort();
            if (length && write(fd, text, (size_t)length) != (ssize_t)length) abort();
            std::string path = "/proc/self/fd/" + std::to_string(fd);
            MyCString value;
            if (ReadJarClassPath(path.c_str(), value) == JAR_CLASS_PATH) CheckValue(value);
            CClassNames names;
            AddJarClassNames(path.c_str(), names, 1000);
            AddJarClassNames(path.c_str(), names, 1000);
            std::string list(names.text.data ? names.text.data : "", (size_t)names.text.length), line;
            std::set<std::string> seen;
            int lines = 0;
            for (char c : list) {
                if (c != '\n') {
                    FUZZ_CHECK(c > ' ' && c < 0x7f);
                    line += c;
                    continue;
                }
                FUZZ_CHECK(!line.empty() && seen.insert(line).second);
                line.clear();
                ++lines;
            }
            FUZZ_CHECK(line.empty() && lines == names.count && names.count <= 1000);
            close(fd);
            break;
        }
    }
    return 0;
}
