// How big a stack the thread that runs main gets: what `java` gives it, so that -Xss means the same.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "jvm/jvm_bridge.h"

namespace {

// The JDK 1.1 argument record. Asked with this version, the runtime reports its default stack size for
// Java threads in javaStackSize, which is how the JDK's launcher sizes main's thread too. Later jni.h
// files no longer declare it; the layout is that of the JNI 1.1 specification.
struct CJdk11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    jint minHeapSize;
    jint maxHeapSize;
    jint verifyMode;
    char* classpath;
    jint(JNICALL* vfprintfHook)(FILE* fp, const char* format, va_list args);
    void(JNICALL* exitHook)(jint code);
    void(JNICALL* abortHook)(void);
    jint enableClassGC;
    jint enableVerboseGC;
    jint disableAsyncGC;
    jint verbose;
    jboolean debugging;
    jint debugPort;
};

typedef jint(JNICALL* GetDefaultArgsFunction)(void* args);

// Below this the runtime could not even start far enough to refuse a too small -Xss itself.
const uint64_t MIN_MAIN_STACK = 64 * 1024;

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

bool ParseStackSize(const char* text, uint64_t& bytes) {
    uint64_t n = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = (uint64_t)(*p - '0');
        if (n > (UINT64_MAX - digit) / 10) return false;
        n = n * 10 + digit;
    }
    int shift = 0;
    switch (*p) {
        case '\0':
            break;
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        case 't':
        case 'T':
            shift = 40;
            break;
        default:
            return false;
    }
    if (*p != '\0' && p[1] != '\0') return false;
    if (shift && n > (UINT64_MAX >> shift)) return false;
    bytes = n << shift;
    return true;
}

uint64_t CJvmBridge::MainStackSize() {
    // The runtime takes the last of its stack options, and -XX:ThreadStackSize counts in KiB. A
    // malformed value is left for the runtime to refuse.
    uint64_t size = 0;
    for (int i = 0; i < OptionCount(); ++i) {
        const char* option = Option(i);
        uint64_t value = 0;
        if (StartsWith(option, "-Xss")) {
            if (ParseStackSize(option + 4, value)) size = value;
        } else if (StartsWith(option, "-XX:ThreadStackSize=")) {
            if (ParseStackSize(option + 20, value) && value <= (UINT64_MAX >> 10)) size = value << 10;
        }
    }
    // 0 asks for the default, in the options as here.
    if (size > 0) return size < MIN_MAIN_STACK ? MIN_MAIN_STACK : size;

    GetDefaultArgsFunction getDefaults =
        library ? reinterpret_cast<GetDefaultArgsFunction>(OsGetSymbol(library, "JNI_GetDefaultJavaVMInitArgs"))
                : nullptr;
    if (!getDefaults) return 0;
    CJdk11InitArgs args;
    memset(&args, 0, sizeof args);
    args.version = JNI_VERSION_1_1;
    getDefaults(&args);  // refuses the version, but fills in the size all the same
    return args.javaStackSize > 0 ? (uint64_t)args.javaStackSize : 0;
}
