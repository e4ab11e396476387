// Message texts: the exported built-in table, the overrides from the "message" setting, and the one
// way a user-supplied template is filled in.
#include <stdio.h>

#include "config/settings.h"
#include "launcher/launch.h"

extern const MsgTableEntry msgTable[] = {
    {1, "Java Runtime Environment not found."},
    {2, "Java Runtime Environment not valid."},
    {3, "Java Virtual Machine initialize failed."},
    {4, "Java Virtual Machine starts failed."},
    {5, "Can not get the virtual machine version."},
    {6, "Java virtual machine version %s is too low, require %s or higher."},
    {7, "The main startup class could not be found."},
    {8, "The main startup class is not valid, main method missing."},
    {10, "Error"},
    {0x111, "Service '%s' installed successfully."},
    {0x112, "Service '%s' install failed, "},
    {0x113, "Service '%s' uninstalled successfully."},
    {0x114, "Service '%s' uninstall failed, "},
    {0x115, "the requested access was denied."},
    {0x116, "the service name already exists."},
    {0x117, "service is marked for delete at next startup."},
    {0x118, "the service already exists."},
    {0x119, "error occurs."},
    {0x11A, "service does not exist."},
    {0x400, "Service type application.\n\nUse /install to install service."},
    {0, ""},
};

namespace {

// Native code in the process may have patched the table; never walk further than this.
const int MSG_TABLE_MAX_ROWS = 100;

struct MsgOverride {
    uint32_t id;
    uint32_t index;
};

struct CMessageCache {
    CBufferT<MsgOverride> pairs;
    MyCStringArray texts;
};

void FillCache(CMessageCache& cache) {
    // Without a configuration there is nothing to override; the closing pair still marks the cache
    // as filled.
    if (pldr) {
        MyCStringArray values;
        GetAllSettings(*pldr, "message", values);
        for (int i = 0; i < values.Count(); ++i) {
            const char* value = values.Item(i);
            const char* eq = strchr(value, '=');
            if (!eq) continue;
            MyCString number(value, (int)(eq - value));
            // 64 bits on both builds, so an oversized number is skipped alike on i386 and x86_64.
            long long id = strtoll(number.c_str(), nullptr, 10);
            if (id <= 0 || id > INT32_MAX) continue;
            MyCString text = UnescapeMessageText(eq + 1);
            MsgOverride pair = {(uint32_t)id, (uint32_t)cache.texts.Count()};
            cache.pairs.Append(pair);
            cache.texts.Add(text.c_str());
        }
    }
    MsgOverride end = {0, 0};
    cache.pairs.Append(end);
}

}  // namespace

MyCString GetMessageText(int id) {
    static CMessageCache cache;
    if (cache.pairs.length == 0) FillCache(cache);

    for (int i = 0; i < cache.pairs.length; ++i) {
        const MsgOverride& pair = cache.pairs.data[i];
        if (pair.id == 0) break;
        if ((int)pair.id == id && (int)pair.index < cache.texts.Count()) return MyCString(cache.texts.Item(pair.index));
    }
    for (int i = 0; i < MSG_TABLE_MAX_ROWS && msgTable[i].id != 0; ++i) {
        if (msgTable[i].id == id) return MyCString(msgTable[i].text);
    }
    char digits[16];
    snprintf(digits, sizeof digits, "%d", id);
    return MyCString(digits);
}

MyCString UnescapeMessageText(const char* text) {
    MyCString result;
    if (!text) return result;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\') {
            result.Append(*p);
            continue;
        }
        char next = *++p;
        if (next == 0) break;
        switch (next) {
            case 'n':
                result.Append('\n');
                break;
            case 'r':
                result.Append('\r');
                break;
            case 't':
                result.Append('\t');
                break;
            default:
                result.Append(next);
        }
    }
    return result;
}

MyCString FormatMessageTemplate(const char* templ, const char* const* args, int argCount) {
    // The template may be user text: it is never handed to printf, and only "%s" and "%%" mean
    // anything, so a stray "%n" or "%d" is shown rather than obeyed.
    MyCString result;
    if (!templ) return result;
    int next = 0;
    for (const char* p = templ; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < argCount && args && args[next]) result.Append(args[next]);
            ++next;
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            result.Append('%');
            ++p;
        } else {
            result.Append(*p);
        }
    }
    return result;
}
