/* What an application's own native code may do: open a file without close-on-exec. */
#include <fcntl.h>
#include <jni.h>

JNIEXPORT jint JNICALL Java_RestartApp_openPlain(JNIEnv* env, jclass cls, jstring path) {
    (void)cls;
    const char* p = (*env)->GetStringUTFChars(env, path, NULL);
    int fd = p ? open(p, O_RDONLY) : -1;
    if (p) (*env)->ReleaseStringUTFChars(env, path, p);
    return fd;
}
