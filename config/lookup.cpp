// Setting lookup, external part first. The index leads a lookup to the lines that can set its key;
// each is still checked with the line grammar, and values are converted and delivered as they are read.
#include <string.h>

#include "base/unicode.h"
#include "config/settings.h"

namespace {

// Converts and delivers one value; true when the lookup is done (first value wanted).
bool Deliver(MyCString& value, EnumCallback callback, void* context, bool toLocal) {
    if (toLocal && HasHighByte(value.data, value.length)) {
        // Converted into the value's own block: a lookup makes no string beyond the one it returns.
        UnicodeStringFromUtf8 wide(value.data, value.length);
        WideToLocal(value, wide.c_str());
    }
    if (!callback) return true;
    callback(context, value.c_str());
    return false;
}

int32_t EmbeddedStart(int32_t externalLength, int32_t length) {
    if (externalLength < 0) return 0;
    return externalLength > length ? length : externalLength;
}

}  // namespace

void CSettingsLoader::SetLength(int n) {
    if (n != length) index.built = false;
    CStringBufT<char>::SetLength(n);
}

void CSettingsLoader::IndexText() {
    int32_t boundary = EmbeddedStart(externalLength, length);
    if (!index.Fits(length, boundary)) index.Build(data, length, boundary);
}

MyCString CSettingsLoader::GetSetting(const MyCString& key, EnumCallback callback, void* context, bool embeddedOnly,
                                      bool toLocal) {
    const char* k = key.data ? key.data : "";
    int keyLength = key.data ? key.length : 0;
    MyCString value;
    IndexText();
    int32_t first;
    if (index.FindChain(data, k, keyLength, &first)) {
        int32_t begin = embeddedOnly ? index.embeddedBegin : 0;
        int32_t end = embeddedOnly ? index.embeddedEnd : index.wholeEnd;
        for (int32_t e = first; e >= 0; e = index.lines.data[e].next) {
            if (e < begin) continue;
            if (e >= end) break;
            // The line (from its word on) ends where the line reader would end it.
            const char* line = data + index.lines.data[e].key;
            if (!MatchSettingLine(line, (int)strcspn(line, "\r\n"), k, keyLength, value)) continue;
            if (Deliver(value, callback, context, toLocal)) return value;
        }
        value.SetLength(0);
        return value;
    }
    // Any other key, or a locale with odd case folding: every line of the text, as the grammar has it.
    const char* text = data;
    if (text && embeddedOnly) text += EmbeddedStart(externalLength, length);
    CLineReader reader(text);
    const char* line;
    int n;
    while (reader.NextLine(line, n)) {
        if (!MatchSettingLine(line, n, k, keyLength, value)) continue;
        if (Deliver(value, callback, context, toLocal)) return value;
    }
    value.SetLength(0);
    return value;
}

void CSettingsLoader::EnumerateUserLast(const MyCString& key, EnumCallback callback, void* context, bool toLocal) {
    int32_t user = userLength < 0 ? 0 : userLength > length ? length : userLength;
    if (user == 0 || !callback) {
        GetSetting(key, callback, context, false, toLocal);
        return;
    }
    const char* k = key.data ? key.data : "";
    int keyLength = key.data ? key.length : 0;
    MyCString value;
    IndexText();
    // Two passes over the same lines a whole-text lookup visits: the others' first, then the user's.
    int32_t first;
    if (index.FindChain(data, k, keyLength, &first)) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t e = first; e >= 0 && e < index.wholeEnd; e = index.lines.data[e].next) {
                if ((index.lines.data[e].key < user) != (pass == 1)) continue;
                const char* line = data + index.lines.data[e].key;
                if (MatchSettingLine(line, (int)strcspn(line, "\r\n"), k, keyLength, value))
                    Deliver(value, callback, context, toLocal);
            }
        }
        return;
    }
    for (int pass = 0; pass < 2; ++pass) {
        CLineReader reader(data);
        const char* line;
        int n;
        while (reader.NextLine(line, n)) {
            if ((line - data < user) != (pass == 1)) continue;
            if (MatchSettingLine(line, n, k, keyLength, value)) Deliver(value, callback, context, toLocal);
        }
    }
}

void CSettingsLoader::EnumCommonCallback(void* context, const char* value) {
    MyCString expanded = ExpandVariables(MyCString(value), false);
    static_cast<MyCStringArray*>(context)->Add(expanded.c_str());
}

void CSettingsLoader::EnumCommonCallbackUtf8(void* context, const char* value) {
    MyCString expanded = ExpandVariables(MyCString(value), true);
    static_cast<MyCStringArray*>(context)->Add(expanded.c_str());
}

MyCString GetFirstSetting(CSettingsLoader& settings, const char* key, bool embeddedOnly) {
    return settings.GetSetting(MyCString(key), nullptr, nullptr, embeddedOnly, true);
}

void GetAllSettings(CSettingsLoader& settings, const char* key, MyCStringArray& values) {
    settings.GetSetting(MyCString(key), CSettingsLoader::EnumCommonCallback, &values, false, true);
}

void GetAllSettingsUserLast(CSettingsLoader& settings, const char* key, MyCStringArray& values) {
    settings.EnumerateUserLast(MyCString(key), CSettingsLoader::EnumCommonCallback, &values, true);
}
