// lvr-pack's reading of a JAR manifest and what it carries into the embedded configuration. The
// input's first byte n gives the length of a configuration text that follows; the rest is the
// manifest. Every option carried must be one the runtime takes whole, and once the options are put
// in front of the configuration the launcher must read them first, in order, followed by exactly
// the configuration's own options.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/executable/layout.h"
#include "tools/executable/manifest.h"

using namespace lvrpack;

namespace {

bool NameChars(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
              c == '.'))
            return false;
    return true;
}

// "--add-opens=" or "--add-exports=" module "/" package "=ALL-UNNAMED", or the native access option.
bool WellFormed(const std::string& option) {
    if (option == "--enable-native-access=ALL-UNNAMED") return true;
    std::string rest;
    for (const char* prefix : {"--add-opens=", "--add-exports="})
        if (option.compare(0, strlen(prefix), prefix) == 0) rest = option.substr(strlen(prefix));
    const std::string suffix = "=ALL-UNNAMED";
    if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    rest.resize(rest.size() - suffix.size());
    size_t slash = rest.find('/');
    return slash != std::string::npos && NameChars(rest.substr(0, slash)) && NameChars(rest.substr(slash + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t n = data[0] < size - 1 ? data[0] : size - 1;
    std::string config((const char*)data + 1, n);
    std::string manifest((const char*)data + 1 + n, size - 1 - n);

    std::vector<CManifestHeader> headers = MainSection(manifest);
    for (const CManifestHeader& h : headers) {
        FUZZ_CHECK(!h.name.empty());
        FUZZ_CHECK(h.name.find(':') == std::string::npos);
        FUZZ_CHECK((h.name + h.value).find_first_of("\r\n") == std::string::npos);
    }
    CManifestPlan plan = PlanFromManifest(headers);
    for (size_t i = 0; i < plan.options.size(); ++i) {
        FUZZ_CHECK(WellFormed(plan.options[i].value));
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(plan.options[j].value != plan.options[i].value);
    }
    for (const std::string& w : plan.warnings)
        FUZZ_CHECK(w.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);

    // lvr-pack refuses a configuration with a zero byte before it gets here.
    if (config.find('\0') != std::string::npos) return 0;
    std::vector<std::string> own = FindSettings(config, "option");
    std::string ownSplash, packedSplash;
    bool splashConfigured = FindSetting(config, "splashimage", &ownSplash);
    std::string planned = plan.splashImage;
    std::string packed = config;
    AddManifestOptions(packed, plan);
    // The launcher reads back exactly the entry name the manifest gave, unless the configuration
    // names its own, which stays the one it reads.
    FUZZ_CHECK(FindSetting(packed, "splashimage", &packedSplash) == (splashConfigured || !plan.splashImage.empty()));
    FUZZ_CHECK(packedSplash == (splashConfigured ? ownSplash : plan.splashImage));
    FUZZ_CHECK(plan.splashImage.empty() || plan.splashImage == planned);
    std::vector<std::string> all = FindSettings(packed, "option");
    FUZZ_CHECK(all.size() == plan.options.size() + own.size());
    for (size_t i = 0; i < plan.options.size(); ++i) FUZZ_CHECK(all[i] == plan.options[i].value);
    for (size_t i = 0; i < own.size(); ++i) FUZZ_CHECK(all[plan.options.size() + i] == own[i]);
    std::string mainClass, packedMainClass;
    FUZZ_CHECK(FindSetting(config, "mainclass", &mainClass) == FindSetting(packed, "mainclass", &packedMainClass));
    FUZZ_CHECK(mainClass == packedMainClass);
    return 0;
}
