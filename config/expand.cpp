// Variable references in setting values, and the built-in variables of the live configuration.
#include <ctype.h>
#include <stdlib.h>
#include <strings.h>

#include "base/unicode.h"
#include "config/settings.h"

namespace {

bool IsNameByte(unsigned char c) { return isalnum(c) || c == '_'; }

}  // namespace

MyCString ExpandVariables(const MyCString& value, bool utf8) {
    MyCString result;
    const char* v = value.data;
    int n = v ? value.length : 0;
    int p = 0, q = 0;
    MyCString name;
    while (p < n) {
        int i = p;
        while (i < n && v[i] != '%' && v[i] != '$') ++i;
        if (i >= n) break;
        char introducer = v[i];
        p = i + 1;
        while (p < n && IsNameByte((unsigned char)v[p])) ++p;
        int nameLength = p - (i + 1);
        MyCString substituted;
        if (nameLength == 0) {
            if (p >= n || v[p] != introducer) continue;
            ++p;
            substituted.Append(introducer);
        } else {
            if (introducer == '%') {
                if (p >= n || v[p] != '%') continue;
                ++p;
            }
            name.Assign(v + i + 1, nameLength);
            const char* found = getenv(name.c_str());
            if (!found && pldr) found = pldr->GetBuiltinVariable(name.c_str());
            if (!found) continue;
            if (utf8 && HasHighByte(found, (int)strlen(found)))
                substituted = LocalToUtf8(found);
            else
                substituted.Assign(found);
        }
        result.Append(v + q, i - q);
        result.Append(substituted);
        q = p;
    }
    result.Append(v + q, n - q);
    return result;
}

const char* CSettingsLoader::GetBuiltinVariable(const char* name) {
    if (!name) return nullptr;
    if (strcasecmp(name, "APPLICATION_HOME") == 0) return appHome.c_str();
    if (strcasecmp(name, "PWD") == 0) return workDir.c_str();
    if (strcasecmp(name, "LVR_APP_PATH") == 0) return exePath.c_str();
    if (strcasecmp(name, "HOME") == 0) {
        static MyCString home;
        if (home.IsEmpty()) {
            const char* drive = getenv("HOMEDRIVE");
            const char* path = getenv("HOMEPATH");
            if (drive && path) {
                home.Assign(drive);
                home.Append(path);
            }
        }
        return home.c_str();
    }
    return nullptr;
}
