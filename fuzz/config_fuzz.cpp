// The configuration text: one input becomes an external and an embedded source, appended with each
// byte-order mark (and none), then every key the launcher knows is looked up in every mode, and the keys
// the text itself sets give the same values as a walk over every line.
#include <locale.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace {

const char* const kKeys[] = {"disableexternal", "forcecwd", "stderr", "stdout", "export",    "option",
                             "property",        "minjre",   "maxjre", "argv",   "mainclass", "message",
                             "jre_order",       "jvmdll",   "jre",    "vm",     "classpath", "libs"};

const std::string kMarks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

// Checks the values of an enumerating lookup as they are delivered, against the values a walk gives,
// without keeping copies: most lookups are of keys the text does not set, and each copy would be an
// allocation the sanitizers record.
struct CExpect {
    const std::vector<std::string>* want;
    size_t n;
    bool same;
};

void Expect(void* context, const char* value) {
    CExpect& e = *static_cast<CExpect*>(context);
    e.same = e.same && e.n < e.want->size() && (*e.want)[e.n] == value;
    ++e.n;
}

// Where no walk gives the values: counts them, keeps the first, checks that a value delivered in the
// local encoding reads back as itself, and hands each to one of the launcher's collecting callbacks,
// which see exactly what a lookup of their own would give them.
struct CTally {
    bool toLocal;
    EnumCallback collect;
    MyCStringArray* collected;
    int n;
    std::string first;
};

void Tally(void* context, const char* value) {
    CTally& t = *static_cast<CTally*>(context);
    if (t.n++ == 0) t.first = value;
    if (t.toLocal) {
        // Delivered in the local encoding (UTF-8 here), which the C library reads back as is.
        MyCString back = LocalToUtf8(value);
        FUZZ_CHECK(strcmp(back.c_str(), value) == 0 && back.length == (int)strlen(value));
    }
    if (t.collect) t.collect(t.collected, value);
}

bool Same(const MyCString& value, const std::string& s) {
    return (size_t)value.length == s.size() && (s.empty() || memcmp(value.data, s.data(), s.size()) == 0);
}

int CountLines(const char* text) {
    CLineReader reader(text);
    MyCString line;
    int n = 0;
    while (reader.ReadLine(line)) {
        FUZZ_CHECK((int)strlen(line.c_str()) == line.length);  // a line never spans a zero byte
        ++n;
    }
    return n;
}

// The lines a reader started where a lookup starts sees, each as ReadLine copies it.
std::vector<std::string> LinesFrom(const char* text) {
    CLineReader reader(text);
    MyCString line;
    std::vector<std::string> lines;
    while (reader.ReadLine(line)) lines.push_back(Str(line));
    return lines;
}

// A key's values as the line grammar gives them, and as a lookup in the local encoding delivers them.
// Most values are ASCII, which the conversion leaves alone, so the second list is made only when a
// value has a byte it converts.
struct CValues {
    std::vector<std::string> utf8, local;
    bool converted = false;
    const std::vector<std::string>& In(bool toLocal) const { return toLocal && converted ? local : utf8; }
};

// Every line matched anew, as the line grammar defines the lookup: what the index must reproduce.
void Walk(const std::vector<std::string>& lines, const MyCString& key, MyCString& value, CValues& values) {
    values.utf8.clear();
    values.converted = false;
    for (const auto& line : lines)
        if (MatchSettingLine(line.data(), (int)line.size(), key.data, key.length, value)) {
            values.utf8.push_back(Str(value));
            values.converted = values.converted || HasHighByte(value.data, value.length);
        }
    if (!values.converted) return;
    values.local.clear();
    for (const auto& v : values.utf8)
        values.local.push_back(HasHighByte(v.data(), (int)v.size()) ? Str(Utf8ToLocal(v.data(), (int)v.size())) : v);
}

// The walk reads the lines once for each start and matches every key against all of them; the index
// and its chains are what the lookups use. The whole text's lines and values do not depend on where
// the embedded part starts, so a second call for the same text takes them from wholeModel.
using Model = std::vector<CValues>;

void CompareWithWalk(CSettingsLoader& settings, const std::vector<std::string>& keys, Model& wholeModel) {
    const char* text = settings.data;
    int skip = settings.externalLength;
    const char* embedded = text ? text + (skip < 0 ? 0 : skip > settings.length ? settings.length : skip) : text;
    const bool modelled = !wholeModel.empty();
    std::vector<std::string> lines[2];
    if (!modelled) {
        lines[0] = LinesFrom(text);
        wholeModel.resize(keys.size());
    }
    lines[1] = LinesFrom(embedded);
    MyCString value;
    CValues embeddedModel;
    for (size_t n = 0; n < keys.size(); ++n) {
        MyCString k = My(keys[n]);
        for (int embeddedOnly = 0; embeddedOnly < 2; ++embeddedOnly) {
            const CValues* want = &wholeModel[n];
            if (embeddedOnly) {
                Walk(lines[1], k, value, embeddedModel);
                want = &embeddedModel;
            } else if (!modelled) {
                Walk(lines[0], k, value, wholeModel[n]);
            }
            for (int toLocal = 0; toLocal < 2; ++toLocal) {
                const std::vector<std::string>& values = want->In(toLocal);
                CExpect expect = {&values, 0, true};
                MyCString none = settings.GetSetting(k, Expect, &expect, embeddedOnly, toLocal);
                FUZZ_CHECK(expect.same && expect.n == values.size() && none.length == 0);
                MyCString first = settings.GetSetting(k, nullptr, nullptr, embeddedOnly, toLocal);
                FUZZ_CHECK(values.empty() ? first.length == 0 : Same(first, values[0]));
            }
        }
    }
}

// Keys taken from the text: the start of every line (up to its first "=" or space), so that the keys
// the text sets are looked up, in whatever case and with whatever bytes they have.
std::vector<std::string> KeysOf(const CSettingsLoader& settings) {
    std::vector<std::string> keys = {"", "k", "K", "option"};
    CLineReader reader(settings.data);
    MyCString line;
    while (keys.size() < 12 && reader.ReadLine(line)) {
        std::string l = Str(line);
        size_t start = l.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        size_t end = l.find_first_of("= ", start);
        keys.push_back(l.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return keys;
}

// Converting text without a mark as one piece: what the piecewise conversion must give.
std::string ConvertedWhole(const std::string& source) {
    UnicodeString wide(source.data(), (int)source.size());
    Utf8String utf8(wide.c_str());
    return Str(utf8);
}

bool StartsWithMark(const std::string& source) {
    for (const auto& mark : kMarks)
        if (!mark.empty() && source.compare(0, mark.size(), mark) == 0) return true;
    return false;
}

void LookUpEverything(CSettingsLoader& settings) {
    // Only the lines before a zero byte count, so each start has its own number of lines.
    const int lines[2] = {CountLines(settings.data), CountLines(settings.data + settings.externalLength)};
    static MyCString keys[sizeof kKeys / sizeof kKeys[0]];
    // The collecting callbacks expand through pldr; they must digest whatever the text holds, each with
    // the encoding the launcher pairs it with. The arrays keep their blocks from key to key.
    static MyCStringArray collected[2];
    for (size_t n = 0; n < sizeof kKeys / sizeof kKeys[0]; ++n) {
        MyCString& k = keys[n];
        if (k.length == 0) k.Assign(kKeys[n]);
        collected[0].Clear();
        collected[1].Clear();
        for (int mode = 0; mode < 4; ++mode) {
            bool embeddedOnly = mode & 1, toLocal = mode & 2;
            CTally tally = {toLocal, nullptr, nullptr, 0, std::string()};
            if (!embeddedOnly) {
                tally.collect = toLocal ? CSettingsLoader::EnumCommonCallback : CSettingsLoader::EnumCommonCallbackUtf8;
                tally.collected = &collected[toLocal];
            }
            MyCString none = settings.GetSetting(k, Tally, &tally, embeddedOnly, toLocal);
            FUZZ_CHECK(none.length == 0);
            FUZZ_CHECK(tally.n <= lines[embeddedOnly]);
            MyCString first = settings.GetSetting(k, nullptr, nullptr, embeddedOnly, toLocal);
            FUZZ_CHECK(tally.n == 0 ? first.length == 0 : Same(first, tally.first));
        }
        FUZZ_CHECK(collected[0].Count() == collected[1].Count());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte: where the input splits into the external and the embedded source.
    size_t split = size > 1 ? data[0] % size : 0;
    std::string external(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    std::string embedded(reinterpret_cast<const char*>(data + (split > 0 ? split : 1)), size - (split > 0 ? split : 1));

    // The texts already looked up, with where their embedded part starts: lookups are a function of
    // the two, so a mark that leaves the text as another mark did (plain UTF-8 with and without the
    // UTF-8 mark) is not looked up twice.
    std::vector<std::pair<std::string, int32_t>> seen;
    for (const auto& mark : kMarks) {
        CSettingsLoader settings(false);
        settings.exePath.Assign("/opt/app/run");
        settings.appHome.Assign("/opt/app/");
        settings.workDir.Assign("/work/");
        pldr = &settings;

        // As loading does it: the external text, CR LF when it gave anything, then the embedded one.
        if (!external.empty()) settings.AppendText(My(mark + external));
        if (settings.length > 0) settings.Append("\r\n", 2);
        settings.externalLength = settings.length;
        settings.AppendText(My(mark + embedded));

        if (mark.empty() && !StartsWithMark(external) && !StartsWithMark(embedded)) {
            std::string whole = external.empty() ? std::string() : ConvertedWhole(external);
            if (!whole.empty()) whole += "\r\n";
            FUZZ_CHECK(Str(settings) == whole + ConvertedWhole(embedded));
        } else if (mark == "\xEF\xBB\xBF") {
            std::string whole = external.empty() ? embedded : external + "\r\n" + embedded;
            FUZZ_CHECK(Str(settings) == whole);  // UTF-8 with a mark is taken byte for byte
        } else if (!mark.empty()) {
            // UTF-16 comes out as the launcher's own UTF-8, which decodes back without a "?" of its own.
            std::string text = Str(settings);
            UnicodeStringFromUtf8 wide(text.data(), (int)text.size());
            Utf8String again(wide.c_str());
            FUZZ_CHECK(Str(again) == text.substr(0, strlen(text.c_str())));
        }
        std::pair<std::string, int32_t> text(Str(settings), settings.externalLength);
        bool again = false;
        for (const auto& t : seen) again = again || t == text;
        if (again) {
            pldr = nullptr;
            continue;
        }
        seen.push_back(text);
        LookUpEverything(settings);
        // The text's own bytes reach the index through these two; UTF-16 only changes what they are.
        if (mark.empty() || mark == "\xEF\xBB\xBF") {
            std::vector<std::string> keys = KeysOf(settings);
            Model whole;
            CompareWithWalk(settings, keys, whole);
            // Wherever the embedded part starts, even inside a line or outside the text (the same start
            // again would repeat every lookup).
            int32_t loaded = settings.externalLength;
            settings.externalLength = settings.length > 0 ? (int32_t)(data[0] * 7919u % (settings.length + 3)) - 1 : 0;
            if (settings.externalLength != loaded) CompareWithWalk(settings, keys, whole);
        }
        pldr = nullptr;
    }
    return 0;
}
