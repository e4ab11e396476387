#include "tools/executable/classes.h"

#include <stdlib.h>
#include <string.h>

#include "tools/common/io.h"
#include "tools/executable/zip.h"

namespace lvrpack {

namespace {

// Class files of 45 (Java 1.1) and before all run on Java 8, the oldest runtime a package names.
const int kFirstMajor = 44;
// No class lvr packs is this large; a larger entry is skipped, not read into memory.
const size_t kMaxClass = 64u << 20;

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

CClassNeeds ClassNeeds(const std::vector<std::string>& jars) {
    CClassNeeds needs;
    for (const std::string& jar : jars) {
        try {
            CInputFile file(jar, "JAR");
            CZipArchive zip(file);
            for (const std::string& name : zip.EntryNames()) {
                if (!EndsWith(name, ".class") || name.compare(0, 9, "META-INF/") == 0) continue;
                std::string bytes;
                try {
                    if (!zip.ReadNamedEntry(name, kMaxClass, bytes)) continue;
                } catch (const CPackError&) {
                    continue;
                }
                if (bytes.size() < 10 || memcmp(bytes.data(), "\xCA\xFE\xBA\xBE", 4) != 0) continue;
                int major = ((unsigned char)bytes[6] << 8) | (unsigned char)bytes[7];
                if (major - kFirstMajor > needs.feature) needs.feature = major - kFirstMajor;
                // Class names in the constant pool are stored as they are written here.
                if (!needs.desktop &&
                    (bytes.find("java/awt/") != std::string::npos || bytes.find("javax/swing/") != std::string::npos))
                    needs.desktop = true;
                ++needs.classes;
            }
        } catch (const CPackError&) {
            continue;
        }
    }
    return needs;
}

int FeatureOfVersion(const std::string& value) {
    const char* p = value.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    int feature = atoi(p);
    if (feature == 1 && strncmp(p, "1.", 2) == 0) feature = atoi(p + 2);
    return feature > 0 ? feature : 0;
}

}  // namespace lvrpack
