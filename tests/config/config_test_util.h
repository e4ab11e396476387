// Locale switching for the configuration tests: C.UTF-8 is always there; others (Latin-1, GBK, Turkish)
// are compiled once per process with localedef into scratch directories.
#pragma once

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

namespace cfgtest {

/// Switches LC_ALL for the scope; ok() is false when the locale is not available.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name, const char* locpath = nullptr) {
        saved_ = setlocale(LC_ALL, nullptr);
        if (locpath) setenv("LOCPATH", locpath, 1);
        ok_ = name && setlocale(LC_ALL, name) != nullptr;
        if (locpath) unsetenv("LOCPATH");
    }
    ~ScopedLocale() { setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

/// Directory holding "en_US.ISO-8859-1", or empty when localedef cannot make it here.
inline const std::string& Latin1LocaleDir() {
    static std::string dir = [] {
        char templ[] = "/tmp/lvrcfg-locale.XXXXXX";
        if (!mkdtemp(templ)) return std::string();
        std::string d = templ;
        std::string cmd = "localedef -f ISO-8859-1 -i en_US " + d + "/en_US.ISO-8859-1 >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) return std::string();
        return d;
    }();
    return dir;
}

/// Directory holding the locale "SOURCE.CHARMAP" (for example "tr_TR.ISO-8859-9"), compiled once per
/// process, or empty when localedef cannot make it here.
inline std::string CompiledLocaleDir(const std::string& source, const std::string& charmap) {
    static std::map<std::string, std::string> made;
    std::string name = source + "." + charmap;
    auto known = made.find(name);
    if (known != made.end()) return known->second;
    std::string d;
    char templ[] = "/tmp/lvrcfg-locale.XXXXXX";
    if (mkdtemp(templ)) {
        d = templ;
        std::string cmd = "localedef -f " + charmap + " -i " + source + " " + d + "/" + name + " >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) d.clear();
    }
    made[name] = d;
    return d;
}

#define CFG_LATIN1_OR_SKIP(var)                                                        \
    cfgtest::ScopedLocale var("en_US.ISO-8859-1", cfgtest::Latin1LocaleDir().c_str()); \
    if (cfgtest::Latin1LocaleDir().empty() || !var.ok()) GTEST_SKIP() << "no Latin-1 locale (localedef)"

}  // namespace cfgtest
