// Value expansion against a straightforward model of its rules: "%NAME%", "$NAME", "%%", "$$", the
// environment before the built-ins, replacement text never scanned again.
#include <ctype.h>
#include <locale.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "base/unicode.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace {

CSettingsLoader* settings;

bool IsNameByte(unsigned char c) { return isalnum(c) || c == '_'; }

std::string Model(const std::string& v, bool utf8) {
    std::string result;
    size_t n = v.size(), p = 0, q = 0;
    while (p < n) {
        size_t i = v.find_first_of("%$", p);
        if (i == std::string::npos) break;
        char introducer = v[i];
        p = i + 1;
        while (p < n && IsNameByte((unsigned char)v[p])) ++p;
        std::string name = v.substr(i + 1, p - i - 1), replacement;
        if (name.empty()) {
            if (p >= n || v[p] != introducer) continue;
            ++p;
            replacement = std::string(1, introducer);
        } else {
            if (introducer == '%') {
                if (p >= n || v[p] != '%') continue;
                ++p;
            }
            const char* found = getenv(name.c_str());
            if (!found) found = settings->GetBuiltinVariable(name.c_str());
            if (!found) continue;
            replacement = found;
            if (utf8 && HasHighByte(found, (int)replacement.size())) replacement = Str(LocalToUtf8(found));
        }
        result += v.substr(q, i - q) + replacement;
        q = p;
    }
    return result + v.substr(q);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setlocale(LC_ALL, "C.UTF-8");
    // Values with every kind of content: plain, with introducers of their own (which must not be
    // expanded again), with non-ASCII bytes (converted in UTF-8 mode) and empty.
    setenv("FZ", "x", 1);
    setenv("FZ_PCT", "%FZ%$FZ%%", 1);
    setenv("FZ_HIGH", "caf\xC3\xA9", 1);
    setenv("FZ_BAD", "\xFF\xFE", 1);
    setenv("FZ_EMPTY", "", 1);
    setenv("HOMEDRIVE", "C:", 1);
    setenv("HOMEPATH", "\\Users\\fz", 1);
    unsetenv("HOME");
    unsetenv("PWD");
    settings = new CSettingsLoader(false);
    settings->exePath.Assign("/opt/app/run");
    settings->appHome.Assign("/opt/app/");
    settings->workDir.Assign("/work/dir/");
    pldr = settings;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    for (bool utf8 : {false, true}) {
        MyCString expanded = ExpandVariables(My(value), utf8);
        FUZZ_CHECK(Str(expanded) == Model(value, utf8));
        if (value.find_first_of("%$") == std::string::npos) FUZZ_CHECK(Str(expanded) == value);
    }
    return 0;
}
