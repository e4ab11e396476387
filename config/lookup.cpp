// Setting lookup: every read walks the configuration text anew, external part first.
#include "base/unicode.h"
#include "config/settings.h"

MyCString CSettingsLoader::GetSetting(const MyCString& key, EnumCallback callback, void* context, bool embeddedOnly,
                                      bool toLocal) {
    const char* text = data;
    if (text && embeddedOnly) {
        int skip = externalLength;
        if (skip < 0) skip = 0;
        if (skip > length) skip = length;
        text += skip;
    }
    CLineReader reader(text);
    MyCString line;
    MyCString value;
    while (reader.ReadLine(line)) {
        if (!MatchSettingLine(line.data, line.length, key.data ? key.data : "", key.length, value)) continue;
        if (toLocal && HasHighByte(value.data, value.length)) value = Utf8ToLocal(value.data, value.length);
        if (!callback) return value;
        callback(context, value.c_str());
    }
    return MyCString();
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
