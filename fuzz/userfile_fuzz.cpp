// The per-user file's loading: one input becomes the per-user file (written where the loader looks
// for it), an external and an embedded text. Loaded, the per-user text (normalised, up to its first
// zero byte) stands in front of the others exactly; first values come from it when it sets the key
// and are the others' otherwise; the lists that take it last give the others' values, then its own;
// embedded-only lookups never see it; dropping it gives back the text and lengths as they were.
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "fuzz_support.h"

namespace {

const char* const kKeys[] = {"disableexternal", "stdout",  "option", "property", "export", "argv",
                             "mainclass",       "message", "jre",    "k",        "vm"};

void Collect(void* context, const char* value) { static_cast<std::vector<std::string>*>(context)->push_back(value); }

std::vector<std::string> All(CSettingsLoader& s, const char* key) {
    std::vector<std::string> values;
    s.GetSetting(MyCString(key), Collect, &values, false, false);
    return values;
}

std::vector<std::string> UserLast(CSettingsLoader& s, const char* key) {
    std::vector<std::string> values;
    s.EnumerateUserLast(MyCString(key), Collect, &values, false);
    return values;
}

std::string First(CSettingsLoader& s, const char* key, bool embeddedOnly = false) {
    return Str(s.GetSetting(MyCString(key), nullptr, nullptr, embeddedOnly, false));
}

bool Sets(CSettingsLoader& s, const char* key) { return !All(s, key).empty(); }

const std::string& Home() {
    static std::string home = [] {
        char templ[] = "/tmp/lvr-userfile-fuzz.XXXXXX";
        std::string h = mkdtemp(templ) ? templ : "/tmp";
        mkdir((h + "/app").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", h.c_str(), 1);
        return h;
    }();
    return home;
}

// The external and embedded texts as loading leaves them before the per-user file.
void LoadOthers(CSettingsLoader& s, const std::string& external, const std::string& embedded) {
    s.exePath = "/opt/app/app";
    s.AppendText(My(external));
    if (s.length > 0) s.Append("\r\n", 2);
    s.externalLength = s.length;
    s.AppendText(My(embedded));
    s.IndexText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        setlocale(LC_ALL, "C.UTF-8");
        return true;
    }();
    (void)ready;
    if (size < 4) return 0;
    size_t userSize = data[0] | (data[1] << 8), externalSize = data[2] | (data[3] << 8);
    std::string rest(reinterpret_cast<const char*>(data) + 4, size - 4);
    userSize = std::min(userSize, rest.size());
    std::string user = rest.substr(0, userSize);
    rest = rest.substr(userSize);
    externalSize = std::min(externalSize, rest.size());
    std::string external = rest.substr(0, externalSize), embedded = rest.substr(externalSize);

    std::string path = Home() + "/app/app.cfg";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(user.data(), 1, user.size(), f);
    fclose(f);
    chmod(path.c_str(), 0600);

    CSettingsLoader others(false);
    LoadOthers(others, external, embedded);
    CSettingsLoader alone(false);
    alone.AppendText(My(user));
    alone.SetLength((int)strnlen(alone.c_str(), (size_t)alone.length));
    if (alone.length > 0) alone.Append("\r\n", 2);
    alone.IndexText();

    CSettingsLoader loaded(false);
    LoadOthers(loaded, external, embedded);
    loaded.LoadUserSettings();
    loaded.IndexText();

    FUZZ_CHECK(loaded.userLength == alone.length);
    FUZZ_CHECK(loaded.externalLength == others.externalLength + alone.length);
    FUZZ_CHECK(Str(loaded) == Str(alone) + Str(others));

    std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));
    // And the words the per-user text starts its first lines with.
    CLineReader reader(alone.c_str());
    MyCString line;
    for (int i = 0; i < 8 && reader.ReadLine(line); ++i) {
        int n = 0;
        while (n < line.length && (isalnum((unsigned char)line.data[n]) || line.data[n] == '_')) ++n;
        if (n > 0) keys.push_back(std::string(line.data, (size_t)n));
    }
    for (const std::string& k : keys) {
        const char* key = k.c_str();
        std::string first = Sets(alone, key) ? First(alone, key) : First(others, key);
        FUZZ_CHECK(First(loaded, key) == first);
        FUZZ_CHECK(First(loaded, key, true) == First(others, key, true));
        std::vector<std::string> last = All(others, key), mine = All(alone, key);
        last.insert(last.end(), mine.begin(), mine.end());
        FUZZ_CHECK(UserLast(loaded, key) == last);
        std::vector<std::string> inOrder = mine, theirs = All(others, key);
        inOrder.insert(inOrder.end(), theirs.begin(), theirs.end());
        FUZZ_CHECK(All(loaded, key) == inOrder);
    }

    loaded.DropUserSettings();
    FUZZ_CHECK(Str(loaded) == Str(others));
    FUZZ_CHECK(loaded.externalLength == others.externalLength && loaded.userLength == 0);
    for (const std::string& k : keys) FUZZ_CHECK(First(loaded, k.c_str()) == First(others, k.c_str()));
    return 0;
}
