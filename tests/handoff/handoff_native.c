/* What a native library loaded by the application sees of the launcher: the exported symbols, the
 * message table and the hand-off block named after the executable. Plain C, as such libraries are. */
#include <dlfcn.h>
#include <jni.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <unistd.h>

#include "handoff_collect.h"

/* Read straight out of the launcher's msgTable through dlsym, so the field order and types have to
   match the table's own rows; no compiler checks that. */
struct MsgRow {
    int32_t id;
    const char* text;
};

/* dlsym looks symbols up by their mangled C++ names, which encode class, method and parameter
   types. Renaming either callback or changing its parameters makes the report say "missing". */
static const char ENUM_COMMON[] = "_ZN15CSettingsLoader18EnumCommonCallbackEPvPKc";
static const char ENUM_COMMON_UTF8[] = "_ZN15CSettingsLoader22EnumCommonCallbackUtf8EPvPKc";

struct Report {
    char text[8192];
    size_t used;
};

/* vsnprintf returns the length the text would have had, so the advance is capped at what fitted.
   With used at 8190, two bytes remain: a ten-character text advances it by 1 to 8191, the newline
   is dropped and the terminator takes the last byte. */
static void Line(struct Report* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(r->text + r->used, sizeof r->text - r->used, format, args);
    va_end(args);
    if (n > 0) r->used += (size_t)n < sizeof r->text - r->used ? (size_t)n : sizeof r->text - r->used - 1;
    if (r->used + 1 < sizeof r->text) r->text[r->used++] = '\n';
    r->text[r->used] = 0;
}

/* If the link cannot be read the path becomes empty, ftok returns -1 and the name comes out as
   KEYSHMFFFFFFFF. */
static void VariableName(char* name, size_t size) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n < 0 ? 0 : n] = 0;
    snprintf(name, size, "KEYSHM%08X", (unsigned)ftok(path, 255));
}

JNIEXPORT jstring JNICALL Java_HandoffProbe_variableName(JNIEnv* env, jclass cls) {
    (void)cls;
    char name[32];
    VariableName(name, sizeof name);
    return (*env)->NewStringUTF(env, name);
}

/* One "key=value" line per finding; the test reads them back. */
JNIEXPORT jstring JNICALL Java_HandoffProbe_report(JNIEnv* env, jclass cls, jstring expandThis) {
    (void)cls;
    /* Static storage keeps the previous call's text, hence the reset before the first Line. */
    static struct Report r;
    r.used = 0;
    r.text[0] = 0;

    char name[32];
    VariableName(name, sizeof name);
    Line(&r, "variable=%s", name);
    const char* value = getenv(name);
    Line(&r, "value=%s", value ? value : "(unset)");
    /* The name every executable gets whose path the launcher could not examine. */
    const char* fallback = getenv("KEYSHMFFFFFFFF");
    Line(&r, "fallback=%s", fallback ? fallback : "(unset)");

    /* dlsym gives the address of the variable, so one dereference yields the pointer it holds. */
    void** pldr = (void**)dlsym(RTLD_DEFAULT, "pldr");
    Line(&r, "pldr=%s", !pldr ? "missing" : *pldr ? "set" : "null");

    /* Only a value that parses completely is taken as an address. */
    char* end = NULL;
    unsigned long address = value && *value ? strtoul(value, &end, 16) : 0;
    if (address && end && !*end) {
        /* These reads need the value to be an address mapped in this process; one inherited from
           another process could crash here. */
        void** words = (void**)(uintptr_t)address;
        Line(&r, "word0=%s", pldr && words[0] == *pldr ? "pldr" : "other");
        Line(&r, "word1=%s", words[1] && words[1] != words[0] ? "set" : "bad");
    } else {
        Line(&r, "word0=unparsed");
    }

    const struct MsgRow* table = (const struct MsgRow*)dlsym(RTLD_DEFAULT, "msgTable");
    if (table) {
        int rows = 0;
        /* Id 0 ends the table. The limit of 100 stops a table without that row, and the check
           after the loop tests it again before touching the row. */
        while (rows < 100 && table[rows].id != 0) {
            if (table[rows].id == 1) Line(&r, "msg1=%s", table[rows].text);
            ++rows;
        }
        Line(&r, "msgEnd=%s", rows < 100 && table[rows].text && !table[rows].text[0] ? "ok" : "bad");
    } else {
        Line(&r, "msgTable=missing");
    }

    const char* input = (*env)->GetStringUTFChars(env, expandThis, NULL);
    struct {
        const char* key;
        const char* symbol;
    } callbacks[] = {{"expand", ENUM_COMMON}, {"expandUtf8", ENUM_COMMON_UTF8}};
    for (size_t i = 0; i < sizeof callbacks / sizeof callbacks[0]; ++i) {
        EnumCallback callback = (EnumCallback)dlsym(RTLD_DEFAULT, callbacks[i].symbol);
        char collected[4096];
        if (!callback) {
            Line(&r, "%s=missing", callbacks[i].key);
        } else if (HandoffCollect(callback, input, collected, sizeof collected) == 2) {
            Line(&r, "%s=%s", callbacks[i].key, collected);
        } else {
            Line(&r, "%s=bad count", callbacks[i].key);
        }
    }
    (*env)->ReleaseStringUTFChars(env, expandThis, input);
    return (*env)->NewStringUTF(env, r.text);
}
