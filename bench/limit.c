/* The least an in-process launcher can do: load libjvm, create the VM with the given options, run the
 * main class, destroy the VM. No configuration, no search, no locale, no redirection; whatever it
 * costs is the floor that lvr's start-up is measured against.
 *
 *   lvr-limit LIBJVM MAINCLASS [VM-OPTION...] [-- ARG...]
 *
 * Exit status: 0 when main returned, 1 when an exception escaped it, 2 to 8 for the launcher's own
 * failures (the same numbers lvr uses). */
#include <dlfcn.h>
#include <jni.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef jint(JNICALL* CreateJavaVMFn)(JavaVM**, void**, void*);

static int Fail(int status, const char* what) {
    fprintf(stderr, "lvr-limit: %s\n", what);
    return status;
}

int main(int argc, char** argv) {
    if (argc < 3) return Fail(64, "usage: lvr-limit LIBJVM MAINCLASS [VM-OPTION...] [-- ARG...]");

    int optionCount = 0;
    while (3 + optionCount < argc && strcmp(argv[3 + optionCount], "--") != 0) ++optionCount;
    int argStart = 3 + optionCount + (3 + optionCount < argc ? 1 : 0);

    void* library = dlopen(argv[1], RTLD_LAZY);
    if (!library) return Fail(2, dlerror());
    CreateJavaVMFn create = (CreateJavaVMFn)dlsym(library, "JNI_CreateJavaVM");
    if (!create) return Fail(2, "no JNI_CreateJavaVM");

    JavaVMOption* options = (JavaVMOption*)calloc((size_t)optionCount + 1, sizeof(JavaVMOption));
    for (int i = 0; i < optionCount; ++i) options[i].optionString = argv[3 + i];
    JavaVMInitArgs init;
    init.version = JNI_VERSION_1_2;
    init.nOptions = optionCount;
    init.options = options;
    init.ignoreUnrecognized = JNI_TRUE;

    JavaVM* vm = NULL;
    JNIEnv* env = NULL;
    if (create(&vm, (void**)&env, &init) != JNI_OK) return Fail(4, "JNI_CreateJavaVM failed");
    free(options);

    char* className = strdup(argv[2]);
    for (char* p = className; *p; ++p)
        if (*p == '.') *p = '/';
    int status = 0;
    jclass mainClass = (*env)->FindClass(env, className);
    jmethodID mainMethod = NULL;
    if (!mainClass) {
        (*env)->ExceptionDescribe(env);
        status = 7;
    } else if (!(mainMethod = (*env)->GetStaticMethodID(env, mainClass, "main", "([Ljava/lang/String;)V"))) {
        (*env)->ExceptionDescribe(env);
        status = 8;
    } else {
        jclass stringClass = (*env)->FindClass(env, "java/lang/String");
        jobjectArray args = (*env)->NewObjectArray(env, argc - argStart, stringClass, NULL);
        for (int i = argStart; i < argc; ++i) {
            jstring s = (*env)->NewStringUTF(env, argv[i]);
            (*env)->SetObjectArrayElement(env, args, i - argStart, s);
            (*env)->DeleteLocalRef(env, s);
        }
        (*env)->CallStaticVoidMethod(env, mainClass, mainMethod, args);
        if ((*env)->ExceptionCheck(env)) {
            (*env)->ExceptionDescribe(env);
            status = 1;
        }
    }
    free(className);

    (*vm)->DetachCurrentThread(vm);
    (*vm)->DestroyJavaVM(vm);
    return status;
}
