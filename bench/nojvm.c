/* A stand-in libjvm.so whose VM creation fails at once. A launcher pointed at it does all of its own
 * start-up work (configuration, class path, runtime search, loading the library) and then exits with
 * status 4, so its own cost can be measured without a Java runtime, and failure paths can be tested. */
#include <jni.h>

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
    (void)args;
    *vm = 0;
    *env = 0;
    return JNI_ERR;
}
