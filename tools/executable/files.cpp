/*
 * Follows the classpath and libs lines of a configuration to the files they mean at pack time.
 * Each value is expanded, resolved to a path and tested; one that fails goes to skipped with its
 * reason instead of ending the run. What is found lands in jars, and what lies below appDir also
 * in relative, once per file.
 */
#include "tools/executable/files.h"

#include <ctype.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/io.h"
#include "tools/executable/layout.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

// A configured relative path as the launcher resolves it: below the application's directory when
// there, else below the working directory.
std::string ResolveAtPackTime(const std::string& path, const std::string& appDir) {
    // When neither place has a readable file, the path below appDir is returned, so the caller's
    // own test fails and its message names that place.
    if (path.empty() || path[0] == '/') return path;
    std::string below = appDir + "/" + path;
    if (access(below.c_str(), R_OK) == 0) return below;
    if (access(path.c_str(), R_OK) == 0) return path;
    return below;
}

bool IsLibraryName(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot);
    return strcasecmp(extension.c_str(), ".jar") == 0 || strcasecmp(extension.c_str(), ".zip") == 0;
}

}  // namespace

// Values are expanded when the application starts; at pack time only its own directory is known.
// Returns false when the value depends on anything else.
bool ExpandAtPackTime(const std::string& value, const std::string& appHome, std::string* out) {
    out->clear();
    size_t i = 0, n = value.size();
    while (i < n) {
        char c = value[i];
        if (c != '%' && c != '$') {
            *out += c;
            ++i;
            continue;
        }
        size_t p = i + 1;
        while (p < n && (isalnum((unsigned char)value[p]) || value[p] == '_')) ++p;
        std::string name = value.substr(i + 1, p - i - 1);
        // A doubled sign stands for one: "%%" gives "%" and "$$" gives "$". A lone one, as in "50%
        // off", is copied and the scan goes on behind it.
        if (name.empty()) {
            if (p < n && value[p] == c) {
                *out += c;
                i = p + 1;
            } else {
                *out += c;
                ++i;
            }
            continue;
        }
        // The percent form needs its closing sign: "%TEMP" without one is copied as plain text,
        // while "%TEMP%" and "$TEMP" are variables and end in false below.
        if (c == '%') {
            if (p >= n || value[p] != '%') {
                *out += value.substr(i, p - i);
                i = p;
                continue;
            }
            ++p;
        }
        // With appHome "/opt/app", "%APPLICATION_HOME%lib" becomes "/opt/app/lib". On false, out
        // holds the part expanded so far.
        if (strcasecmp(name.c_str(), "APPLICATION_HOME") != 0) return false;
        *out += appHome + "/";
        i = p;
    }
    return true;
}

CApplicationFiles FindApplicationFiles(const std::string& config, const std::string& jar, const std::string& appDir) {
    CApplicationFiles result;
    std::vector<std::string>& files = result.jars;
    files.push_back(jar);
    auto skip = [&](const char* key, const std::string& value, const std::string& why) {
        result.skipped.push_back({key, value, why});
    };
    for (const std::string& value : FindSettings(config, "classpath")) {
        size_t start = 0;
        // After the last entry start lies past the end, which stops the loop: "a:b" gives starts
        // 0, 2 and 4. Splitting comes before expansion, so a colon in appDir does not cut a path
        // in two.
        while (start <= value.size()) {
            size_t colon = value.find(':', start);
            if (colon == std::string::npos) colon = value.size();
            std::string entry = value.substr(start, colon - start), expanded;
            start = colon + 1;
            if (entry.empty()) continue;
            if (!ExpandAtPackTime(entry, appDir, &expanded)) {
                skip("classpath", entry, "depends on the environment it runs in");
                continue;
            }
            std::string path = ResolveAtPackTime(expanded, appDir);
            if (access(path.c_str(), R_OK) != 0) {
                skip("classpath", entry, "is not there (" + path + ")");
                continue;
            }
            files.push_back(path);
            // Whatever else lies there (earlier packages, files of other runs) is nothing a package
            // can tell from the application's own.
            std::error_code ec;
            // The comparison is by file and not by spelling, so a link to the directory is
            // recognised too. The entry stays in jars.
            if (fs::equivalent(path, appDir, ec))
                result.notCarried.push_back({"classpath", entry, "is the application's directory itself"});
        }
    }
    auto keep = [&](const std::string& path) {
        std::error_code ec;
        if (fs::equivalent(path, appDir, ec)) return;
        std::string prefix = appDir + "/";
        if (path.compare(0, prefix.size(), prefix) != 0) return;
        std::string relative = path.substr(prefix.size());
        // The added slashes let one search find ".." at the start, middle or end without catching
        // a name such as "a..b". It has to precede the normalizing, which would resolve
        // "lib/../a.jar" and hide the dots.
        if (("/" + relative + "/").find("/../") != std::string::npos) return;
        // One file however it is named: "./lib/a.jar", "lib//a.jar" and "lib/a.jar" are one entry.
        relative = fs::path(relative).lexically_normal().string();
        if (relative.size() > 1 && relative.back() == '/') relative.pop_back();
        if (std::find(result.relative.begin(), result.relative.end(), relative) == result.relative.end())
            result.relative.push_back(relative);
    };
    // files[0] is the application's own JAR and is passed over; the rest are classpath entries at
    // this point, as the libs files are added further down.
    for (size_t i = 1; i < files.size(); ++i) keep(files[i]);
    for (const std::string& value : FindSettings(config, "libs")) {
        std::string expanded;
        if (!ExpandAtPackTime(value, appDir, &expanded)) {
            skip("libs", value, "depends on the environment it runs in");
            continue;
        }
        std::string directory = ResolveAtPackTime(expanded, appDir);
        if (!IsDirectory(directory)) {
            skip("libs", value, "is not a directory (" + directory + ")");
            continue;
        }
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code statError;
            if (it->is_regular_file(statError) && IsLibraryName(it->path().filename().string()))
                found.push_back(it->path().string());
        }
        // Directory order is unspecified, so sorting keeps the result the same from run to run. It
        // applies within one libs directory; the order of the libs lines stays.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
        for (const std::string& path : found) keep(path);
    }
    return result;
}

}  // namespace lvrpack
