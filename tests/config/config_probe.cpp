// Test tool: a generated executable made from the configuration sources alone. It loads its own
// configuration as the launcher does and prints what the loader read, one line per request:
//   first KEY | embedded KEY | all KEY | last KEY | utf8all KEY | fields | text | indexed | drop
// ("last": every value with the per-user file's last; "drop": the per-user file's text removed)
// Values are printed between brackets, bytes outside printable ASCII as \xHH.
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "config/settings.h"

namespace {

void PrintEscaped(const char* text, int n) {
    putchar('[');
    for (int i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F && c != '\\')
            putchar(c);
        else
            printf("\\x%02X", c);
    }
    putchar(']');
}

void PrintValue(const char* label, const char* key, MyCString& value) {
    printf("%s %s=", label, key);
    PrintEscaped(value.c_str(), value.length);
    putchar('\n');
}

void PrintAll(const char* label, const char* key, MyCStringArray& values) {
    printf("%s %s=%d", label, key, values.Count());
    for (int i = 0; i < values.Count(); ++i) {
        putchar(' ');
        PrintEscaped(values.Item(i), (int)strlen(values.Item(i)));
    }
    putchar('\n');
}

}  // namespace

int main(int argc, char** argv) {
    setlocale(LC_ALL, "");
    CSettingsLoader settings(true);
    pldr = &settings;
    for (int i = 1; i < argc; ++i) {
        const char* request = argv[i];
        const char* key = i + 1 < argc ? argv[i + 1] : "";
        if (strcmp(request, "first") == 0 || strcmp(request, "embedded") == 0) {
            MyCString value = GetFirstSetting(settings, key, request[0] == 'e');
            PrintValue(request, key, value);
            ++i;
        } else if (strcmp(request, "all") == 0) {
            MyCStringArray values;
            GetAllSettings(settings, key, values);
            PrintAll(request, key, values);
            ++i;
        } else if (strcmp(request, "last") == 0) {
            MyCStringArray values;
            GetAllSettingsUserLast(settings, key, values);
            PrintAll(request, key, values);
            ++i;
        } else if (strcmp(request, "drop") == 0) {
            settings.DropUserSettings();
        } else if (strcmp(request, "utf8all") == 0) {
            MyCStringArray values;
            settings.GetSetting(MyCString(key), CSettingsLoader::EnumCommonCallbackUtf8, &values, false, false);
            PrintAll(request, key, values);
            ++i;
        } else if (strcmp(request, "fields") == 0) {
            printf("exePath=%s\nappHome=%s\nworkDir=%s\nexternalLength=%d\npayloadOffset=%d\nuserLength=%d\n",
                   settings.exePath.c_str(), settings.appHome.c_str(), settings.workDir.c_str(),
                   (int)settings.externalLength, (int)settings.payloadOffset, (int)settings.userLength);
        } else if (strcmp(request, "indexed") == 0) {
            // Whether the index matches the text as loading left it, before any lookup could rebuild it.
            printf("indexed=%s\n", settings.index.Fits(settings.length, settings.externalLength) ? "yes" : "no");
        } else if (strcmp(request, "text") == 0) {
            printf("text=");
            PrintEscaped(settings.c_str(), settings.length);
            putchar('\n');
        } else {
            fprintf(stderr, "config_probe: unknown request %s\n", request);
            return 2;
        }
    }
    pldr = nullptr;
    return 0;
}
