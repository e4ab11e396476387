/* A runtime whose creation function reports what it was handed and then refuses, leaving junk in the
   out-parameters as a failing runtime may. Only for failure paths: it never makes a VM. */
#include <jni.h>
#include <stdio.h>

JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* args) {
    const JavaVMInitArgs* a = (const JavaVMInitArgs*)args;
    printf("refusing version=%x options=%d array=%s ignoreUnrecognized=%d\n", (unsigned)a->version, (int)a->nOptions,
           a->options ? "yes" : "no", (int)a->ignoreUnrecognized);
    for (int i = 0; i < a->nOptions; ++i)
        printf("refusing option[%d]=%s extraInfo=%s\n", i, a->options[i].optionString,
               a->options[i].extraInfo ? "set" : "null");
    fflush(stdout);
    *vm = (JavaVM*)16;
    *env = (void*)16;
    return JNI_ERR;
}
