#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/trace.h"
#include "base/unicode.h"
#include "jvm/jvm_bridge.h"

CJvmBridge* pjvm = nullptr;

namespace {

typedef jint(JNICALL* CreateJavaVMFunction)(JavaVM** vm, void** env, void* args);

// The runtime's daemon threads and the signal handlers it installed keep running code of the library
// after DestroyJavaVM has returned; unmapping it under them would crash the process on its way out.
// The flag sticks to the loaded object, so the extra reference can go right away.
void PinLibrary(const char* path) {
    void* pin = dlopen(path, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (pin) dlclose(pin);
}

}  // namespace

// Built from UTF-16, not from modified UTF-8, so characters above U+FFFF survive.
jstring NewJavaStringFromUtf8(JNIEnv* env, const char* utf8) {
    UnicodeStringFromUtf8 wide(utf8, (int)strlen(utf8));
    UcsString units(wide.c_str());
    return env->NewString(reinterpret_cast<const jchar*>(units.c_str()), units.length);
}

CJvmBridge::CJvmBridge() : library(nullptr), vm(nullptr), env(nullptr), exitHook(nullptr) {}

CJvmBridge::~CJvmBridge() { Teardown(); }

void CJvmBridge::AddOption(const char* option) {
    optionOffsets.Append(optionText.length);
    optionText.Append(option, (int)strlen(option));
    optionText.Append('\0');
}

void CJvmBridge::PrependOption(const char* option) {
    *optionOffsets.InsertGap(0, 1) = optionText.length;
    optionText.Append(option, (int)strlen(option));
    optionText.Append('\0');
}

void CJvmBridge::ReplaceOption(int i, const char* option) {
    // The old text stays in the pool unused: options are few and replaced rarely.
    optionOffsets.data[i] = optionText.length;
    optionText.Append(option, (int)strlen(option));
    optionText.Append('\0');
}

int CJvmBridge::LoadJvm(const char* libjvmPath) {
    Trace("loading runtime %s", libjvmPath);
    library = OsLoadLibrary(libjvmPath);
    if (!library) {
        const char* error = dlerror();
        if (!error) error = "";
        MyCString line(error);
        line.Append('\n');
        fflush(stderr);
        OsWriteStderr(line.c_str(), line.length);
        Trace("cannot load the runtime: %s", error);
        return 2;
    }
    if (!OsGetSymbol(library, "JNI_CreateJavaVM")) {
        Trace("no JNI_CreateJavaVM in %s", libjvmPath);
        return 2;
    }
    PinLibrary(libjvmPath);
    return 0;
}

int CJvmBridge::CreateJvm(const char* libjvmPath) {
    if (!library) {
        int loaded = LoadJvm(libjvmPath);
        if (loaded != 0) return loaded;
    }
    CreateJavaVMFunction create = reinterpret_cast<CreateJavaVMFunction>(OsGetSymbol(library, "JNI_CreateJavaVM"));
    if (!create) return 2;

    int count = optionOffsets.length;
    // One entry more, for the exit hook: never a block of zero elements, which calloc may give as null.
    JavaVMOption* options = static_cast<JavaVMOption*>(calloc((size_t)count + 1, sizeof(JavaVMOption)));
    if (!options) LvrOutOfMemory();
    char* text = optionText.Data();
    for (int i = 0; i < count; ++i) {
        options[i].optionString = text + optionOffsets.data[i];
        Trace("option %s", options[i].optionString);
    }
    // Not among the text options, which the class-data archive's identity is made of.
    if (exitHook) {
        options[count].optionString = const_cast<char*>("exit");
        options[count].extraInfo = reinterpret_cast<void*>(exitHook);
        Trace("option exit (the launcher's hook for the status the VM ends the process with)");
        ++count;
    }

    JavaVMInitArgs args;
    memset(&args, 0, sizeof args);
    args.version = JNI_VERSION_1_2;
    args.nOptions = count;
    args.options = options;
    args.ignoreUnrecognized = JNI_TRUE;

    JavaVM* created = nullptr;
    jint result = create(&created, reinterpret_cast<void**>(&env), &args);

    optionText.FreeData();
    optionOffsets.FreeData();
    free(options);

    if (result != JNI_OK) {
        env = nullptr;
        return 4;
    }
    // The signal dispatcher reads vm on a thread of its own.
    __atomic_store_n(&vm, created, __ATOMIC_RELEASE);
    return 0;
}

void CJvmBridge::DestroyJvm() {
    JavaVM* running = vm;
    if (!running) return;
    // Detached first, main's thread is seen to end (threads that join it go on) before the wait for
    // the remaining non-daemon threads begins, and an exception that escaped main reaches the
    // application's uncaught-exception handler (or the runtime's, which prints it) on its way out.
    // Detaching a thread that is not attached does nothing.
    running->DetachCurrentThread();
    running->DestroyJavaVM();
    __atomic_store_n(&vm, (JavaVM*)nullptr, __ATOMIC_RELEASE);
}

void CJvmBridge::Teardown() {
    DestroyJvm();
    if (library) {
        OsFreeLibrary(library);
        library = nullptr;
    }
}

bool CJvmBridge::CheckException(JNIEnv* env, bool describe) {
    if (!env || !env->ExceptionCheck()) return false;
    if (describe) env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

void CJvmBridge::SetProperty(JNIEnv* env, char* text) {
    const char* name = text;
    const char* value = "";
    char* equals = strchr(text, '=');
    if (equals) {
        *equals = '\0';
        value = equals + 1;
    }

    jclass system = env->FindClass("java/lang/System");
    jmethodID setProperty = system ? env->GetStaticMethodID(system, "setProperty",
                                                            "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
                                   : nullptr;
    if (!setProperty) {
        CheckException(env, false);
        if (system) env->DeleteLocalRef(system);
        return;
    }

    jstring nameString = NewJavaStringFromUtf8(env, name);
    jstring valueString = nameString ? NewJavaStringFromUtf8(env, value) : nullptr;
    if (valueString) {
        jobject previous = env->CallStaticObjectMethod(system, setProperty, nameString, valueString);
        if (previous) env->DeleteLocalRef(previous);
    }
    // An empty name (or a refusal by a security policy) throws; the next caller must not find it
    // pending.
    CheckException(env, false);

    if (valueString) env->DeleteLocalRef(valueString);
    if (nameString) env->DeleteLocalRef(nameString);
    env->DeleteLocalRef(system);
}

void CJvmBridge::ExitJvm(JNIEnv* env, int status) {
    jclass system = env->FindClass("java/lang/System");
    if (system) {
        jmethodID exit = env->GetStaticMethodID(system, "exit", "(I)V");
        if (exit) env->CallStaticVoidMethod(system, exit, (jint)status);
    }
    CheckException(env, false);
    if (system) env->DeleteLocalRef(system);
}
