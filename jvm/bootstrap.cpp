#include <string.h>

#include "base/trace.h"
#include "base/unicode.h"
#include "jvm/jvm_bridge.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bits of java.lang.reflect.Modifier.
const jint MODIFIER_PRIVATE = 0x0002;
const jint MODIFIER_STATIC = 0x0008;
const jint MODIFIER_ABSTRACT = 0x0400;

const char* const MAIN_WITH_ARGS = "([Ljava/lang/String;)V";
const char* const MAIN_WITHOUT_ARGS = "()V";

// How main is called: on the class, or on an instance made by the constructor.
struct CMainEntry {
    jmethodID method;
    jmethodID constructor;  // null for a static main
    bool takesArgs;
};

// Local encoding to UTF-16, so every character reaches Java as itself.
jstring NewJavaString(JNIEnv* env, const char* text) {
    UnicodeString wide(text);
    UcsString units(wide.c_str());
    return env->NewString(reinterpret_cast<const jchar*>(units.c_str()), units.length);
}

bool IsInstanceOf(JNIEnv* env, jobject object, const char* className) {
    jclass c = env->FindClass(className);
    if (!c) {
        env->ExceptionClear();
        return false;
    }
    bool is = env->IsInstanceOf(object, c) == JNI_TRUE;
    env->DeleteLocalRef(c);
    return is;
}

// Calls an instance method without arguments that returns an int (or a boolean, as 0 or 1). False when
// it cannot be called; what it threw is printed.
bool CallIntGetter(JNIEnv* env, jobject target, const char* className, const char* name, bool isBoolean, jint& value) {
    jclass c = env->FindClass(className);
    jmethodID getter = c ? env->GetMethodID(c, name, isBoolean ? "()Z" : "()I") : nullptr;
    if (getter) value = isBoolean ? (jint)env->CallBooleanMethod(target, getter) : env->CallIntMethod(target, getter);
    bool called = !CJvmBridge::CheckException(env, true) && getter;
    if (c) env->DeleteLocalRef(c);
    return called;
}

// Whether the class's initialiser ran to its end. The lookup of a member makes the runtime initialise
// the class first, and a class whose initialiser failed refuses any further use with an error. (Names
// the runtime has never seen are refused before that, so the probe uses ones it always knows.)
bool IsInitialised(JNIEnv* env, jclass cls) {
    env->GetStaticFieldID(cls, "main", "I");
    jthrowable thrown = env->ExceptionOccurred();
    env->ExceptionClear();
    bool initialised = !thrown || IsInstanceOf(env, thrown, "java/lang/NoSuchFieldError");
    if (thrown) env->DeleteLocalRef(thrown);
    return initialised;
}

bool PreviewEnabled(JNIEnv* env) {
    jclass features = env->FindClass("jdk/internal/misc/PreviewFeatures");
    jmethodID isEnabled = features ? env->GetStaticMethodID(features, "isEnabled", "()Z") : nullptr;
    bool enabled = isEnabled && env->CallStaticBooleanMethod(features, isEnabled) == JNI_TRUE;
    CJvmBridge::CheckException(env, false);
    if (features) env->DeleteLocalRef(features);
    return enabled;
}

// The main method the runtime's own launcher would pick, as a java.lang.reflect.Method, or null. The
// JDK's launcher asks a finder of java.base; JDK 22 and later have MethodFinder, which knows what
// this runtime allows (instance and argument-less forms from JDK 25, before only with
// --enable-preview); JDK 21's MainMethodFinder is asked only with preview features enabled, since its
// launcher takes nothing else without them; older runtimes have neither. result is RUN_MAIN_EXCEPTION
// when the search itself threw (printed).
jobject AskRuntimeForMain(JNIEnv* env, jclass cls, int& result) {
    result = RUN_MAIN_NO_METHOD;
    jclass finder = env->FindClass("jdk/internal/misc/MethodFinder");
    if (!finder) {
        env->ExceptionClear();
        finder = env->FindClass("jdk/internal/misc/MainMethodFinder");
        if (!finder) {
            env->ExceptionClear();
            return nullptr;
        }
        if (!PreviewEnabled(env)) {
            env->DeleteLocalRef(finder);
            return nullptr;
        }
    }
    jmethodID find = env->GetStaticMethodID(finder, "findMainMethod", "(Ljava/lang/Class;)Ljava/lang/reflect/Method;");
    if (!find) {
        // A finder of another shape is no answer: the runtime's rule cannot be learnt from it.
        env->ExceptionClear();
        env->DeleteLocalRef(finder);
        return nullptr;
    }
    jobject method = env->CallStaticObjectMethod(finder, find, cls);
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown) {
        env->ExceptionClear();
        // JDK 21's finder says "none" by throwing.
        if (!IsInstanceOf(env, thrown, "java/lang/NoSuchMethodException")) {
            env->Throw(thrown);
            CJvmBridge::CheckException(env, true);
            result = RUN_MAIN_EXCEPTION;
        }
        env->DeleteLocalRef(thrown);
        method = nullptr;
    }
    env->DeleteLocalRef(finder);
    return method;
}

// The checks the JDK's launcher makes before it instantiates the main class for an instance main.
bool CanInstantiate(JNIEnv* env, jclass cls, jmethodID& constructor) {
    jint modifiers = 0, member = 0, constructorModifiers = 0;
    if (!CallIntGetter(env, cls, "java/lang/Class", "getModifiers", false, modifiers) ||
        !CallIntGetter(env, cls, "java/lang/Class", "isMemberClass", true, member))
        return false;
    if (modifiers & MODIFIER_ABSTRACT) {
        Trace("the main class is abstract");
        return false;
    }
    if (member && !(modifiers & MODIFIER_STATIC)) {
        Trace("the main class is an inner class, not static");
        return false;
    }
    constructor = env->GetMethodID(cls, "<init>", MAIN_WITHOUT_ARGS);
    jobject reflected = constructor ? env->ToReflectedMethod(cls, constructor, JNI_FALSE) : nullptr;
    bool usable =
        reflected &&
        CallIntGetter(env, reflected, "java/lang/reflect/Member", "getModifiers", false, constructorModifiers) &&
        !(constructorModifiers & MODIFIER_PRIVATE);
    CJvmBridge::CheckException(env, false);
    if (reflected) env->DeleteLocalRef(reflected);
    if (!usable) Trace("the main class has no constructor without parameters that is not private");
    return usable;
}

// A static main(String[]) first, whatever its access, as lvr has always run it (`java` wants it public).
// Where there is none, the runtime's own rules decide. RUN_MAIN_NO_METHOD when `java` would refuse the
// class as well.
int FindMainMethod(JNIEnv* env, jclass cls, CMainEntry& entry) {
    entry.method = env->GetStaticMethodID(cls, "main", MAIN_WITH_ARGS);
    entry.constructor = nullptr;
    entry.takesArgs = true;
    if (entry.method) return RUN_MAIN_OK;
    jthrowable missing = env->ExceptionOccurred();
    env->ExceptionClear();
    // The lookup ran the class's initialiser first, as for `java`; what that threw is the error.
    if (!IsInitialised(env, cls)) {
        if (missing) {
            env->Throw(missing);
            CJvmBridge::CheckException(env, true);
            env->DeleteLocalRef(missing);
        }
        return RUN_MAIN_EXCEPTION;
    }

    int result = RUN_MAIN_NO_METHOD;
    jobject method = AskRuntimeForMain(env, cls, result);
    jint modifiers = 0, parameters = 0;
    if (method && CallIntGetter(env, method, "java/lang/reflect/Member", "getModifiers", false, modifiers) &&
        CallIntGetter(env, method, "java/lang/reflect/Method", "getParameterCount", false, parameters)) {
        entry.takesArgs = parameters != 0;
        const char* signature = entry.takesArgs ? MAIN_WITH_ARGS : MAIN_WITHOUT_ARGS;
        bool isStatic = (modifiers & MODIFIER_STATIC) != 0;
        Trace("the runtime picks %s main(%s)", isStatic ? "static" : "instance", entry.takesArgs ? "String[]" : "");
        if (isStatic) {
            entry.method = env->GetStaticMethodID(cls, "main", signature);
        } else if (CanInstantiate(env, cls, entry.constructor)) {
            entry.method = env->GetMethodID(cls, "main", signature);
        }
        if (entry.method) {
            result = RUN_MAIN_OK;
        } else if (CJvmBridge::CheckException(env, true)) {
            result = RUN_MAIN_EXCEPTION;
        }
    } else if (method) {
        result = RUN_MAIN_EXCEPTION;
    } else if (result == RUN_MAIN_NO_METHOD && missing) {
        // No form at all: the runtime's word for it, as for a class without main on any runtime.
        env->Throw(missing);
        CJvmBridge::CheckException(env, true);
    }
    if (method) env->DeleteLocalRef(method);
    if (missing) env->DeleteLocalRef(missing);
    return result;
}

}  // namespace

int CJvmBridge::RunMain(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                        char** extraArgs) {
    int result = RUN_MAIN_OK;
    jclass cls = FindMainClass(mainClass, result);
    if (!cls) return result;
    CMainEntry entry;
    result = FindMainMethod(env, cls, entry);
    if (result != RUN_MAIN_OK) {
        env->DeleteLocalRef(cls);
        return result;
    }

    // The pointers aim into configured's pool, which must not grow until the Java strings exist.
    CBufferT<char*> list;
    int configuredCount = 0;
    for (int i = 0; i < configured.Count(); ++i) configuredCount = SplitArguments(list, configured.Item(i));

    jobjectArray javaArgs = BuildJavaArgs(configuredCount, list.Data(), count, args, extraCount, extraArgs);
    jobject instance = javaArgs && entry.constructor ? env->NewObject(cls, entry.constructor) : nullptr;
    bool called = javaArgs && (!entry.constructor || instance);
    if (called && !instance) {
        if (entry.takesArgs) {
            env->CallStaticVoidMethod(cls, entry.method, javaArgs);
        } else {
            env->CallStaticVoidMethod(cls, entry.method);
        }
    } else if (called) {
        if (entry.takesArgs) {
            env->CallVoidMethod(instance, entry.method, javaArgs);
        } else {
            env->CallVoidMethod(instance, entry.method);
        }
    }
    if (!called) {
        // The application never started: what stopped it (its constructor, or the array) is printed
        // here, as the JDK's launcher prints it, and no handler of the application's is asked.
        CheckException(env, true);
        result = RUN_MAIN_EXCEPTION;
    } else if (env->ExceptionCheck()) {
        // Left pending for DestroyJvm: leaving the VM with it hands it to the thread's uncaught-exception
        // handler, so an application's own handler sees it as under `java`. Until then only calls that
        // are allowed with an exception pending (deleting local references) may follow.
        result = RUN_MAIN_EXCEPTION;
    }
    if (instance) env->DeleteLocalRef(instance);
    if (javaArgs) env->DeleteLocalRef(javaArgs);
    env->DeleteLocalRef(cls);
    return result;
}

jclass CJvmBridge::FindMainClass(const char* name, int& result) {
    result = RUN_MAIN_NO_CLASS;
    // Loaded as the JDK's launcher loads it: by the system class loader, not yet initialised, so that
    // "not there" is told apart from an initialiser that fails (whatever that throws).
    jclass classClass = env->FindClass("java/lang/Class");
    jclass loaderClass = classClass ? env->FindClass("java/lang/ClassLoader") : nullptr;
    jmethodID forName = loaderClass
                            ? env->GetStaticMethodID(classClass, "forName",
                                                     "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;")
                            : nullptr;
    jmethodID systemLoader =
        forName ? env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
    MyCString binaryName(name);
    for (int i = 0; i < binaryName.length; ++i)
        if (binaryName.data[i] == '/') binaryName.data[i] = '.';
    jstring javaName = systemLoader ? NewJavaString(env, binaryName.c_str()) : nullptr;
    jobject loader = javaName ? env->CallStaticObjectMethod(loaderClass, systemLoader) : nullptr;
    jclass cls = nullptr;
    if (loader && !env->ExceptionCheck())
        cls = static_cast<jclass>(env->CallStaticObjectMethod(classClass, forName, javaName, JNI_FALSE, loader));

    jthrowable thrown = env->ExceptionOccurred();
    if (thrown) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        // The launcher of the JDK calls these two "could not find or load"; anything else is an error
        // of a class that is there (a bad class file, an unsupported version, ...).
        if (!IsInstanceOf(env, thrown, "java/lang/ClassNotFoundException") &&
            !IsInstanceOf(env, thrown, "java/lang/NoClassDefFoundError"))
            result = RUN_MAIN_EXCEPTION;
        env->DeleteLocalRef(thrown);
        cls = nullptr;
    }
    if (loader) env->DeleteLocalRef(loader);
    if (javaName) env->DeleteLocalRef(javaName);
    if (loaderClass) env->DeleteLocalRef(loaderClass);
    if (classClass) env->DeleteLocalRef(classClass);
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
            jstring s = NewJavaString(env, lists[l] ? lists[l][i] : nullptr);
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

MyCString JavaCommand(const char* mainClass, MyCStringArray& configured, int count, char** args, int extraCount,
                      char** extraArgs) {
    MyCString command(mainClass);
    for (int i = 0; i < command.length; ++i)
        if (command.data[i] == '/') command.data[i] = '.';
    // The words are split from copies: main's own split rewrites the configured texts later.
    MyCStringArray copies;
    for (int i = 0; i < configured.Count(); ++i) copies.Add(configured.Item(i));
    CBufferT<char*> words;
    for (int i = 0; i < copies.Count(); ++i) SplitArguments(words, copies.Item(i));
    for (int i = 0; i < words.length; ++i) {
        command.Append(' ');
        command.Append(words.data[i]);
    }
    char** const lists[2] = {args, extraArgs};
    const int counts[2] = {count, extraCount};
    for (int l = 0; l < 2; ++l) {
        for (int i = 0; i < counts[l]; ++i) {
            command.Append(' ');
            command.Append(lists[l] && lists[l][i] ? lists[l][i] : "");
        }
    }
    return command;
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
