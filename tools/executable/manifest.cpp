#include "tools/executable/manifest.h"

#include <stdio.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <set>

#include "tools/executable/layout.h"
#include "tools/executable/zip.h"

namespace lvrpack {

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

// Attributes that `java -jar` acts on and the launcher cannot: what java does with each.
struct CUnsupported {
    const char* name;
    const char* effect;
};
const CUnsupported kUnsupported[] = {
    {"Launcher-Agent-Class",
     "java -jar starts this agent (its agentmain) before main; to start it packed, name it in a Premain-Class "
     "attribute as well (its premain runs instead) and add option=-javaagent:%LVR_APP_PATH% to the "
     "configuration"},
    {"JavaFX-Application-Class",
     "java -jar hands the start to the JavaFX launcher; a packed application calls its main class's main"},
};

// Bytes as a message can show them: control characters and DEL as \xNN, the rest as they are.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// String.trim() of the Java runtime: every byte up to and including space, at both ends.
std::string JavaTrim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (unsigned char)s[b] <= ' ') ++b;
    while (e > b && (unsigned char)s[e - 1] <= ' ') --e;
    return s.substr(b, e - b);
}

// A module or package name that can go into an option unchanged: dot-separated Java identifiers in
// ASCII. Anything else either names nothing the runtime has (java -jar then ignores it) or would
// need an encoding the launcher's option path does not promise to keep.
bool IsQualifiedName(const std::string& s) {
    bool start = true;
    for (unsigned char c : s) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (start) return false;
            start = true;
        } else if (letter || (digit && !start)) {
            start = false;
        } else {
            return false;
        }
    }
    return !start;
}

// The launcher expands $NAME and %NAME% in option values; "$$" gives back one "$". ("%" cannot
// occur in a qualified name.)
std::string EscapeForExpansion(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '$') out += '$';
    }
    return out;
}

// Options in order, each once however often the manifest repeats it.
class CPlanBuilder {
public:
    void AddOption(const char* attribute, const std::string& value) {
        if (seen_.insert(value).second) plan_.options.push_back({attribute, value});
    }
    // At most kMaxEntryWarnings entries of one attribute are named; the rest are counted.
    void SkipEntry(const char* attribute, const std::string& why) {
        if (++skipped_[attribute] <= kMaxEntryWarnings) plan_.warnings.push_back(why);
    }
    void Warn(const std::string& why) { plan_.warnings.push_back(why); }
    void Splash(const std::string& entry) { plan_.splashImage = entry; }
    CManifestPlan Finish() {
        for (const auto& s : skipped_)
            if (s.second > kMaxEntryWarnings)
                plan_.warnings.push_back(s.first + ": " + std::to_string(s.second - kMaxEntryWarnings) +
                                         " more entries not carried for the same reasons");
        return plan_;
    }

private:
    static const size_t kMaxEntryWarnings = 10;
    CManifestPlan plan_;
    std::set<std::string> seen_;
    std::map<std::string, size_t> skipped_;
};

// Add-Exports and Add-Opens: "<module>/<package>" entries separated by spaces, each opened or
// exported to all unnamed modules, the class path included, as java -jar does.
void PlanModuleAccess(CPlanBuilder& plan, const char* attribute, const char* option, const std::string& value) {
    size_t i = 0;
    while (i <= value.size()) {
        size_t space = value.find(' ', i);
        if (space == std::string::npos) space = value.size();
        std::string entry = JavaTrim(value.substr(i, space - i));
        i = space + 1;
        if (entry.empty()) continue;
        // java -jar splits the entry at "/", where trailing empty pieces do not count, and takes it
        // only when two pieces remain.
        std::string e = entry;
        while (!e.empty() && e.back() == '/') e.pop_back();
        size_t slash = e.find('/');
        std::string module = e.substr(0, slash);
        std::string package = slash == std::string::npos ? std::string() : e.substr(slash + 1);
        if (slash == std::string::npos || package.find('/') != std::string::npos) {
            plan.SkipEntry(attribute, std::string(attribute) + " entry \"" + Printable(entry) +
                                          "\" is not <module>/<package>, so java -jar ignores it; not carried");
            continue;
        }
        if (!IsQualifiedName(module) || !IsQualifiedName(package)) {
            plan.SkipEntry(attribute, std::string(attribute) + " entry \"" + Printable(entry) +
                                          "\" names no module and package that lvr-pack can carry (dot-separated "
                                          "Java names in ASCII); not carried");
            continue;
        }
        plan.AddOption(attribute, std::string(option) + EscapeForExpansion(module + "/" + package) + "=ALL-UNNAMED");
    }
}

// The entry's name exactly as java -jar looks it up (nothing trimmed), as long as a configuration
// line can hold it.
void PlanSplash(CPlanBuilder& plan, const std::string& value) {
    const char* why = nullptr;
    if (value.empty())
        why = "is empty, so java -jar shows no splash screen either";
    else if (value.find('\0') != std::string::npos)
        why = "contains a zero byte, which a configuration line cannot hold";
    else if (value[0] == ' ')
        why = "starts with a blank, which a configuration line cannot hold";
    if (why)
        plan.Warn("SplashScreen-Image: \"" + Printable(value) + "\" " + why + "; not carried");
    else
        plan.Splash(value);
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::vector<CManifestHeader> MainSection(const std::string& manifest) {
    // Logical lines first (continuations joined), then each split at its first colon.
    std::vector<std::string> lines;
    bool inHeader = false;
    size_t i = 0, n = manifest.size();
    while (i < n) {
        size_t e = i;
        while (e < n && manifest[e] != '\r' && manifest[e] != '\n') ++e;
        std::string line = manifest.substr(i, e - i);
        if (e < n) e += (manifest[e] == '\r' && e + 1 < n && manifest[e + 1] == '\n') ? 2 : 1;
        i = e;
        if (line.empty()) break;
        if (line[0] == ' ') {
            if (inHeader) lines.back() += line.substr(1);
            continue;
        }
        lines.push_back(line);
        inHeader = true;
    }
    std::vector<CManifestHeader> headers;
    for (const std::string& line : lines) {
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        size_t value = colon + 1;
        if (value < line.size() && line[value] == ' ') ++value;
        headers.push_back({line.substr(0, colon), line.substr(value)});
    }
    return headers;
}

const std::string* FindHeader(const std::vector<CManifestHeader>& headers, const char* name) {
    // A repeated header counts with its last value, as the runtime reads it.
    const std::string* found = nullptr;
    for (const CManifestHeader& h : headers)
        if (strcasecmp(h.name.c_str(), name) == 0) found = &h.value;
    return found;
}

CManifestPlan PlanFromManifest(const std::vector<CManifestHeader>& headers) {
    CPlanBuilder plan;
    if (const std::string* v = FindHeader(headers, "Add-Exports"))
        PlanModuleAccess(plan, "Add-Exports", "--add-exports=", *v);
    if (const std::string* v = FindHeader(headers, "Add-Opens"))
        PlanModuleAccess(plan, "Add-Opens", "--add-opens=", *v);
    if (const std::string* v = FindHeader(headers, "Enable-Native-Access")) {
        // The one value java -jar accepts (from Java 22 on it refuses to start the JAR for any other,
        // earlier runtimes ignore the attribute); compared as java compares it, blanks included.
        if (*v == "ALL-UNNAMED")
            plan.AddOption("Enable-Native-Access", "--enable-native-access=ALL-UNNAMED");
        else
            plan.Warn("Enable-Native-Access: \"" + Printable(*v) +
                      "\" is not ALL-UNNAMED, the only value java -jar accepts; not carried");
    }
    if (const std::string* v = FindHeader(headers, "SplashScreen-Image")) PlanSplash(plan, *v);
    for (const CUnsupported& u : kUnsupported) {
        if (const std::string* v = FindHeader(headers, u.name))
            plan.Warn(std::string(u.name) + ": " + Printable(JavaTrim(*v)) + " is not applied: " + u.effect);
    }
    return plan.Finish();
}

void CheckSplashEntry(CManifestPlan& plan, const std::function<bool(const std::string&)>& hasEntry) {
    if (plan.splashImage.empty() || hasEntry(plan.splashImage)) return;
    plan.warnings.push_back("SplashScreen-Image: \"" + Printable(plan.splashImage) +
                            "\" names no entry of the JAR, so java -jar shows no splash screen either; not carried");
    plan.splashImage.clear();
}

void AddManifestOptions(std::string& config, CManifestPlan& plan) {
    bool marked = config.compare(0, 3, kUtf8Mark) == 0;
    if (!plan.splashImage.empty()) {
        std::string configured;
        if (FindSetting(config, "splashimage", &configured)) {
            plan.configuredSplash = configured;
            plan.splashImage.clear();
        } else if (!IsAscii(plan.splashImage) && !marked) {
            // The manifest is UTF-8; an unmarked configuration is read in the local encoding.
            if (IsAscii(config)) {
                config.insert(0, kUtf8Mark);
                marked = true;
            } else {
                plan.warnings.push_back("SplashScreen-Image: " + Printable(plan.splashImage) +
                                        " is UTF-8, but the configuration has no UTF-8 byte-order mark and is read "
                                        "in the local encoding; not carried");
                plan.splashImage.clear();
            }
        }
    }
    if (plan.options.empty() && plan.splashImage.empty()) return;
    std::string lines = "# from the JAR manifest, as java -jar applies it\n";
    for (const CManifestPlan::COption& o : plan.options) lines += "option=" + o.value + "\n";
    if (!plan.splashImage.empty()) lines += "splashimage=" + plan.splashImage + "\n";
    config.insert(marked ? 3 : 0, lines);
}

void ReportManifestPlan(const CManifestPlan& plan, const std::string& jar) {
    for (const CManifestPlan::COption& o : plan.options)
        printf("lvr-pack: from the %s attribute of %s's manifest: option=%s\n", o.attribute.c_str(), jar.c_str(),
               o.value.c_str());
    if (!plan.splashImage.empty())
        printf("lvr-pack: from the SplashScreen-Image attribute of %s's manifest: splashimage=%s\n", jar.c_str(),
               plan.splashImage.c_str());
    if (!plan.configuredSplash.empty())
        printf("lvr-pack: the configuration's splashimage=%s comes before the SplashScreen-Image of %s's manifest\n",
               plan.configuredSplash.c_str(), jar.c_str());
    fflush(stdout);
    for (const std::string& w : plan.warnings)
        fprintf(stderr, "lvr-pack: warning: the manifest of %s: %s\n", jar.c_str(), w.c_str());
}

void PrintManifestPlan(const CManifestPlan& plan, const std::string& config) {
    std::vector<std::string> configured = FindSettings(config, "option");
    for (const CManifestPlan::COption& o : plan.options) {
        bool carried = std::find(configured.begin(), configured.end(), o.value) != configured.end();
        printf("from the manifest (%s): option=%s, %s\n", o.attribute.c_str(), o.value.c_str(),
               carried ? "in the configuration" : "NOT in the configuration");
    }
    if (!plan.splashImage.empty()) {
        std::string configured;
        bool present = FindSetting(config, "splashimage", &configured);
        printf("from the manifest (SplashScreen-Image): splashimage=%s, %s\n", plan.splashImage.c_str(),
               !present                         ? "NOT in the configuration"
               : configured == plan.splashImage ? "in the configuration"
                                                : ("the configuration has splashimage=" + configured).c_str());
    }
    for (const std::string& w : plan.warnings) printf("from the manifest: %s\n", w.c_str());
}

void InspectManifest(const CInputFile& file, const std::string& config) {
    std::string manifest;
    CManifestPlan plan;
    try {
        CZipArchive zip(file);
        manifest = zip.ManifestText();
        plan = PlanFromManifest(MainSection(manifest));
        CheckSplashEntry(plan, [&](const std::string& name) { return zip.HasEntry(name); });
    } catch (const std::exception& e) {
        printf("note: the archive's manifest cannot be read (%s), so what it asks of java -jar is not shown\n",
               e.what());
        return;
    }
    PrintManifestPlan(plan, config);
}

}  // namespace lvrpack
