/* A library that creates a "virtual machine" which knows no class at all, so the launch gets past
 * the creation and fails at the first Java call: reading java.version. Built with
 * LAUNCH_NO_CREATE it lacks the creation function altogether. Failure paths only. */
#include <jni.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef LAUNCH_NO_CREATE

static struct JNINativeInterface_ functions;
static struct JNIInvokeInterface_ invoke;
static JNIEnv env = &functions;
static JavaVM vm = &invoke;

/* Every slot the launch is not expected to use lands here, so a surprise shows as a status. */
static void JNICALL Unexpected(void) {
    static const char text[] = "fake runtime: unexpected JNI call\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    _exit(99);
}

static jclass JNICALL FindNoClass(JNIEnv* e, const char* name) {
    (void)e;
    (void)name;
    return NULL;
}
static jthrowable JNICALL NoException(JNIEnv* e) {
    (void)e;
    return NULL;
}
static jboolean JNICALL NoExceptionCheck(JNIEnv* e) {
    (void)e;
    return JNI_FALSE;
}
static void JNICALL Nothing(JNIEnv* e) { (void)e; }
static jint JNICALL Fine(JavaVM* v) {
    (void)v;
    return JNI_OK;
}

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** pvm, void** penv, void* args) {
    void (**slot)(void) = (void (**)(void)) & functions;
    size_t n = sizeof functions / sizeof *slot, i;
    (void)args;
    for (i = 0; i < n; ++i) slot[i] = Unexpected;
    slot = (void (**)(void)) & invoke;
    for (i = 0; i < sizeof invoke / sizeof *slot; ++i) slot[i] = Unexpected;
    functions.FindClass = FindNoClass;
    functions.ExceptionOccurred = NoException;
    functions.ExceptionCheck = NoExceptionCheck;
    functions.ExceptionClear = Nothing;
    functions.ExceptionDescribe = Nothing;
    invoke.DetachCurrentThread = Fine;
    invoke.DestroyJavaVM = Fine;
    *pvm = &vm;
    *penv = &env;
    return JNI_OK;
}

#else

int LaunchNoCreateFunction(void) { return 0; }

#endif
