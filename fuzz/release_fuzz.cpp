// A runtime's release file as the runtime search reads it: JAVA_VERSION and OS_ARCH against a model
// of the line rules, and the version order the search sorts by against a model of its fields. The
// file is read from disk too, through the read limit, so the cut at 64 KiB is held to the same model.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/runtime.h"

namespace {

struct Facts {
    std::string version, arch;
};

bool KeyByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// KEY=VALUE lines split at LF, one CR before it dropped. A value in quotes ends at the same quote,
// after which only blanks may follow; an unquoted one loses its trailing blanks. The first line
// naming a key decides; a value counts only when it is printable ASCII without blanks or quotes, and
// a version only when it starts with a digit.
Facts Model(const std::string& text) {
    Facts f;
    bool seenVersion = false, seenArch = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        start = lf == std::string::npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t k = 0;
        while (k < line.size() && KeyByte(line[k])) ++k;
        if (k == 0 || k >= line.size() || line[k] != '=') continue;
        std::string key = line.substr(0, k), value = line.substr(k + 1);
        if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
            size_t close = value.find(value[0], 1);
            if (close == std::string::npos) continue;
            if (value.find_first_not_of(" \t", close + 1) != std::string::npos) continue;
            value = value.substr(1, close - 1);
        } else {
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        }
        bool* seen = key == "JAVA_VERSION" ? &seenVersion : key == "OS_ARCH" ? &seenArch : nullptr;
        if (!seen || *seen) continue;
        *seen = true;
        bool clean = !value.empty();
        for (unsigned char c : value) clean = clean && c > 0x20 && c < 0x7F && c != '"' && c != '\'';
        if (clean) (key == "JAVA_VERSION" ? f.version : f.arch) = value;
    }
    if (!f.version.empty() && !(f.version[0] >= '0' && f.version[0] <= '9')) f.version.clear();
    return f;
}

// The leading numeric fields, separated by "." or "_", each capped at 999999999.
std::vector<int64_t> Fields(const std::string& v) {
    std::vector<int64_t> out;
    size_t i = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        int64_t n = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') n = std::min<int64_t>(n * 10 + (v[i++] - '0'), 999999999);
        out.push_back(n);
        if (i < v.size() && (v[i] == '.' || v[i] == '_'))
            ++i;
        else
            break;
    }
    return out;
}

int ModelCompare(const std::string& a, const std::string& b) {
    std::vector<int64_t> x = Fields(a), y = Fields(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        int64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

std::string Scratch() {
    static std::string dir = [] {
        char templ[] = "/tmp/lvr-release-fuzz.XXXXXX";
        return std::string(mkdtemp(templ) ? templ : "/tmp");
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CRuntimeRelease release;
    ParseRuntimeRelease(text.data(), (int)text.size(), release);
    Facts want = Model(text);
    FUZZ_CHECK(Str(release.javaVersion) == want.version);
    FUZZ_CHECK(Str(release.osArch) == want.arch);

    // Read from a file: the same facts, since no input here reaches the limit.
    std::string path = Scratch() + "/release";
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        CRuntimeRelease read;
        FUZZ_CHECK(ReadRuntimeRelease(Scratch().c_str(), read));
        FUZZ_CHECK(Str(read.javaVersion) == want.version && Str(read.osArch) == want.arch);
    }

    // Two versions out of the input (split at the first zero byte) order as their fields do.
    size_t zero = text.find('\0');
    std::string a = text.substr(0, zero), b = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    b = b.substr(0, b.find('\0'));
    int c = CompareJavaVersions(a.c_str(), b.c_str());
    FUZZ_CHECK(c == ModelCompare(a, b));
    FUZZ_CHECK(CompareJavaVersions(b.c_str(), a.c_str()) == -c);
    FUZZ_CHECK(CompareJavaVersions(a.c_str(), a.c_str()) == 0);
    return 0;
}
