// What class-data sharing reads back from files others may have written: seals, the names in the cache
// directory (markers, lists, temporaries, another variant's or an older installation's files), and the
// version in a runtime's release file. Each is compared with a model of its rule, and a seal read back
// must be exactly the text a writer makes of it.
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "cds/cache.h"
#include "cds/facts.h"
#include "cds/identity.h"
#include "cds/seal.h"
#include "fuzz_support.h"

namespace {

// Digits only, no leading zero but "0", at most 19 of them and within int64_t.
bool ModelNumber(const std::string& s, int64_t* value) {
    if (s.empty() || s.size() > 19 || (s[0] == '0' && s.size() > 1)) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > (uint64_t)INT64_MAX) return false;
    *value = (int64_t)v;
    return true;
}

// "lvr-seal 2 " + 16 lower-case hex digits + " " + three numbers separated by blanks + "\n", nothing else.
bool ModelSeal(const std::string& text, CSeal* seal) {
    const std::string prefix = "lvr-seal 2 ";
    if (text.compare(0, prefix.size(), prefix) != 0 || text.size() < prefix.size() + 17 || text.back() != '\n')
        return false;
    std::string hex = text.substr(prefix.size(), 16);
    uint64_t identity = 0;
    for (char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        identity = identity * 16 + (uint64_t)(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (text[prefix.size() + 16] != ' ') return false;
    std::string rest = text.substr(prefix.size() + 17, text.size() - prefix.size() - 18);
    size_t a = rest.find(' '), b = a == std::string::npos ? a : rest.find(' ', a + 1);
    if (b == std::string::npos || rest.find(' ', b + 1) != std::string::npos) return false;
    CSeal s;
    s.identity = identity;
    if (!ModelNumber(rest.substr(0, a), &s.size) || !ModelNumber(rest.substr(a + 1, b - a - 1), &s.seconds) ||
        !ModelNumber(rest.substr(b + 1), &s.nanoseconds))
        return false;
    *seal = s;
    return true;
}

bool SameSeal(const CSeal& a, const CSeal& b) {
    return a.identity == b.identity && a.size == b.size && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

// The first line that starts with JAVA_VERSION=" counts; its first number (1 to 4 digits), or for
// "1.x" the second; 0 for anything else.
int ModelMajor(const std::string& text) {
    const std::string key = "JAVA_VERSION=\"";
    size_t line = 0;
    while (line < text.size()) {
        size_t end = text.find('\n', line);
        std::string l = text.substr(line, end == std::string::npos ? std::string::npos : end - line + 1);
        if (l.size() > key.size() && l.compare(0, key.size(), key) == 0) {
            auto number = [&](size_t at, size_t* after) {
                size_t p = at;
                while (p < l.size() && l[p] >= '0' && l[p] <= '9') ++p;
                *after = p;
                if (p == at || p - at > 4) return -1;
                return std::stoi(l.substr(at, p - at));
            };
            size_t after = 0;
            int first = number(key.size(), &after);
            if (first == 1 && after < l.size() && l[after] == '.') first = number(after + 1, &after);
            return first > 0 ? first : 0;
        }
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return 0;
}

bool IsLowerHex(const std::string& s, size_t at, size_t n) {
    if (s.size() < at + n) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

// The process of a suffix: "pid" (or, for the files of an older stem, nothing) then 1 to 10 digits
// without a leading zero, at most INT_MAX, a dot and at least one more character.
long ModelPid(const std::string& suffix, bool older) {
    size_t at = suffix.compare(0, 3, "pid") == 0 ? 3 : older ? 0 : std::string::npos;
    if (at == std::string::npos) return 0;
    size_t end = at;
    while (end < suffix.size() && suffix[end] >= '0' && suffix[end] <= '9') ++end;
    if (end == at || end - at > 10 || suffix[at] == '0' || end + 1 >= suffix.size() || suffix[end] != '.') return 0;
    long long value = std::stoll(suffix.substr(at, end - at));
    return value > INT_MAX ? 0 : (long)value;
}

// stem is <family>-<installed>-<variant>, the last two sixteen digits each. A name of the same family
// is the stem's own (same installed and variant), another variant's (same installed: left alone), an
// older installation's (another installed), or of the form before the installed part (one number).
CCacheEntry ModelEntry(const std::string& name, const std::string& stem) {
    CCacheEntry entry;
    if (stem.size() < 35) return entry;
    size_t family = stem.size() - 33;
    if (name.compare(0, family, stem, 0, family) != 0) return entry;
    size_t suffix;
    if (IsLowerHex(name, family, 16) && name.size() > family + 33 && name[family + 16] == '-' &&
        IsLowerHex(name, family + 17, 16) && name[family + 33] == '.') {
        bool sameInstalled = name.compare(family, 16, stem, family, 16) == 0;
        bool sameVariant = name.compare(family + 17, 16, stem, family + 17, 16) == 0;
        if (sameInstalled && !sameVariant) return entry;
        entry.kind = sameInstalled ? CCacheEntry::OWN : CCacheEntry::OLDER;
        suffix = family + 34;
    } else if (IsLowerHex(name, family, 16) && name.size() > family + 16 && name[family + 16] == '.') {
        entry.kind = CCacheEntry::OLDER;
        suffix = family + 17;
    } else {
        return entry;
    }
    entry.stem = My(name.substr(0, suffix - 1));
    entry.pid = ModelPid(name.substr(suffix), entry.kind == CCacheEntry::OLDER);
    entry.lock = name.substr(suffix) == "lock";
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);

    // The seal: what is read back is either exactly a writer's text or nothing.
    CSeal parsed;
    CSeal model;
    bool ok = ParseSeal(input.data(), (int)input.size(), parsed);
    FUZZ_CHECK(ok == ModelSeal(input, &model));
    if (ok) {
        FUZZ_CHECK(SameSeal(parsed, model));
        FUZZ_CHECK(Str(SealText(parsed)) == input);
    }
    // Any seal a writer could make reads back as itself.
    if (size >= 32) {
        CSeal made;
        memcpy(&made.identity, data, 8);
        memcpy(&made.size, data + 8, 8);
        memcpy(&made.seconds, data + 16, 8);
        memcpy(&made.nanoseconds, data + 24, 8);
        made.size &= INT64_MAX;
        made.seconds &= INT64_MAX;
        made.nanoseconds &= INT64_MAX;
        MyCString text = SealText(made);
        CSeal back;
        FUZZ_CHECK(ParseSeal(text.data, text.length, back) && SameSeal(back, made));
        // One byte more or less is no seal.
        FUZZ_CHECK(!ParseSeal(text.data, text.length - 1, back));
    }

    // The release file's version.
    FUZZ_CHECK(ReleaseMajorVersion(My(input)) == ModelMajor(input));

    // A name in the cache directory, against a stem: the input split at its first zero byte; a file
    // name holds neither "/" nor a zero byte.
    size_t zero = input.find('\0');
    std::string stem = input.substr(0, zero);
    std::string name = zero == std::string::npos ? "" : input.substr(zero + 1);
    if (name.find('\0') == std::string::npos && name.find('/') == std::string::npos) {
        CCacheEntry entry = ClassifyCacheEntry(name.c_str(), My(stem)), model = ModelEntry(name, stem);
        FUZZ_CHECK(entry.kind == model.kind);
        FUZZ_CHECK(Str(entry.stem) == Str(model.stem));
        FUZZ_CHECK(entry.pid == model.pid && entry.pid >= 0 && entry.pid <= INT_MAX);
        FUZZ_CHECK(entry.lock == model.lock);
        // A file is only ever of a stem of the same family, and its name starts with that stem.
        FUZZ_CHECK(entry.kind == CCacheEntry::OTHER || name.compare(0, entry.stem.length, Str(entry.stem)) == 0);
    }

    // The executable's name as it goes into the cache's file names.
    MyCString part = FileNamePart(My(input));
    FUZZ_CHECK(part.length > 0 && part.length <= 32);
    for (int i = 0; i < part.length; ++i) {
        char c = part.data[i];
        FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                   c == '-');
    }
    return 0;
}
