#include <string.h>

#include "base/unicode.h"
#include "jvm/jvm_bridge.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int CJvmBridge::RunMain(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                        char** extraArgs) {
    jclass cls = FindMainClass(mainClass);
    if (!cls) return RUN_MAIN_NO_CLASS;
    jmethodID mainMethod = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
    if (!mainMethod) {
        CheckException(env, true);
        env->DeleteLocalRef(cls);
        return RUN_MAIN_NO_METHOD;
    }

    // The pointers aim into configured's pool, which must not grow until the Java strings exist.
    CBufferT<char*> list;
    int configuredCount = 0;
    for (int i = 0; i < configured.Count(); ++i) configuredCount = SplitArguments(list, configured.Item(i));

    int result = RUN_MAIN_OK;
    jobjectArray javaArgs = BuildJavaArgs(configuredCount, list.Data(), count, args, extraCount, extraArgs);
    if (javaArgs) {
        env->CallStaticVoidMethod(cls, mainMethod, javaArgs);
        env->DeleteLocalRef(javaArgs);
    }
    // Whatever escaped main (or kept the array from being built) is printed by the runtime, with its
    // stack trace, as the JDK's own launcher does; the launch then ends with status 1.
    if (CheckException(env, true) || !javaArgs) result = RUN_MAIN_EXCEPTION;
    env->DeleteLocalRef(cls);
    return result;
}

jclass CJvmBridge::FindMainClass(const char* name) {
    MyCString internal(name);
    for (int i = 0; i < internal.length; ++i)
        if (internal.data[i] == '.') internal.data[i] = '/';
    jclass cls = env->FindClass(internal.c_str());
    if (!cls) CheckException(env, true);
    return cls;
}

jobjectArray CJvmBridge::BuildJavaArgs(int count1, char** args1, int count2, char** args2, int count3, char** args3) {
    const int counts[3] = {count1 > 0 ? count1 : 0, count2 > 0 ? count2 : 0, count3 > 0 ? count3 : 0};
    char** const lists[3] = {args1, args2, args3};

    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(counts[0] + counts[1] + counts[2], stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (!array) return nullptr;

    int index = 0;
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < counts[l]; ++i) {
            // Local encoding to UTF-16, so every character reaches Java as itself.
            UnicodeString wide(lists[l] ? lists[l][i] : nullptr);
            UcsString units(wide.c_str());
            jstring s = env->NewString(reinterpret_cast<const jchar*>(units.c_str()), units.length);
            if (!s) {
                env->DeleteLocalRef(array);
                return nullptr;
            }
            env->SetObjectArrayElement(array, index++, s);
            env->DeleteLocalRef(s);
        }
    }
    return array;
}

int SplitArguments(CBufferT<char*>& list, char* text) {
    const int length = (int)strlen(text);
    if (length == 0) return list.length;
    int r = 0, w = 0;
    bool quoted = false;
    for (;;) {
        while (IsBlank(text[r])) {
            text[w++] = '\0';
            ++r;
        }
        if (r >= length) break;
        list.Append(text + w);
        for (;;) {
            char c = text[r];
            if (c == '\0') break;
            if (!quoted && IsBlank(c)) break;
            if (c == '"') {
                quoted = !quoted;
                ++r;
            } else if (c == '\\' && !quoted) {
                if (text[r + 1] != '\0') {
                    text[w++] = text[r + 1];
                    r += 2;
                } else {
                    text[w++] = c;
                    ++r;
                }
            } else if (c == '\\') {
                if (text[r + 1] == '\\' || text[r + 1] == '"') {
                    text[w++] = text[r + 1];
                    r += 2;
                } else {
                    text[w++] = c;
                    ++r;
                }
            } else {
                text[w++] = c;
                ++r;
            }
        }
        if (text[r] == '\0') break;
    }
    text[w] = '\0';
    return list.length;
}
