#include "instance/listener.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "base/trace.h"
#include "instance/endpoint.h"
#include "instance/message.h"
#include "jvm/jvm_bridge.h"

// The answer to a run that connects while the instance is ending: try again, the next run to come may
// be the instance already.
extern const char kInstanceEnding[INSTANCE_REPLY_SIZE + 1];
const char kInstanceEnding[INSTANCE_REPLY_SIZE + 1] = "EX";

namespace {

// What may wait behind a handler that has not returned. Past it the listener takes nothing more, so
// later runs wait for their answer and, once the bounded wait is over, start on their own.
const size_t kQueueLimit = 4 * (size_t)INSTANCE_BODY_LIMIT;
// A connected run writes its message at once; one that stalls must not hold up the runs behind it.
const int kMessageMs = 2000;

const char kHandlerSignature[] = "(Ljava/lang/String;[Ljava/lang/String;)V";
const char kThreadName[] = "lvr-instance-handler";

struct CQueued {
    CQueued* next = nullptr;
    size_t bytes = 0;
    MyCStringArray strings;  // the working directory, then the arguments
};

pthread_mutex_t queueLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t queueReady = PTHREAD_COND_INITIALIZER;
pthread_cond_t queueRoom = PTHREAD_COND_INITIALIZER;
CQueued* head = nullptr;
CQueued* tail = nullptr;
size_t queuedBytes = 0;
bool stopping = false;
int listening = -1;

struct CHandler {
    JavaVM* vm = nullptr;
    MyCString className;  // with slashes, as FindClass takes it
    MyCString method;
    jclass cls = nullptr;  // a global reference once found
    jmethodID id = nullptr;
};

// Made when the handler's thread starts; never destroyed, since that thread may still be running while
// the statics go at exit.
CHandler* called = nullptr;

bool Reply(int fd, const char* reply) {
    return send(fd, reply, INSTANCE_REPLY_SIZE, MSG_NOSIGNAL | MSG_DONTWAIT) == INSTANCE_REPLY_SIZE;
}

// One connection: the peer's user, then the whole message by the deadline, then the answer.
void Serve(int fd) {
    long uid = PeerUid(fd);
    if (uid != (long)geteuid()) {
        // Not a word to a stranger, not even a refusal.
        Trace("instance: a connection of uid %ld refused: not the effective user (uid %ld)", uid, (long)geteuid());
        return;
    }
    int64_t deadline = MonotonicMs() + kMessageMs;
    unsigned char header[INSTANCE_HEADER_SIZE];
    size_t got = ReadFully(fd, header, sizeof header, deadline);
    if (got < sizeof header) {
        Trace("instance: a message that ends after %lu bytes dropped", (unsigned long)got);
        return;
    }
    uint32_t count = 0, length = 0;
    MyCString why;
    if (!ReadInstanceHeader(header, &count, &length, why)) {
        Trace("instance: a message refused: %s", why.c_str());
        Reply(fd, kInstanceRefused);
        return;
    }
    CBufferT<unsigned char> body;
    body.SetLength((int)length);
    got = ReadFully(fd, body.data, length, deadline);
    if (got < length) {
        Trace("instance: a message that ends after %lu of its %lu bytes dropped",
              (unsigned long)(INSTANCE_HEADER_SIZE + got), (unsigned long)(INSTANCE_HEADER_SIZE + length));
        return;
    }
    CQueued* message = new CQueued;
    if (!DecodeInstanceBody(body.data, length, count, message->strings, why)) {
        Trace("instance: a message refused: %s", why.c_str());
        Reply(fd, kInstanceRefused);
        delete message;
        return;
    }
    message->bytes = length;

    // Answered under the lock, so that a message is queued exactly when its run was told so.
    pthread_mutex_lock(&queueLock);
    if (stopping) {
        Reply(fd, kInstanceEnding);
        delete message;
    } else if (!Reply(fd, kInstanceAccepted)) {
        Trace("instance: the run that sent a message did not wait for the answer: dropped");
        delete message;
    } else {
        Trace("instance: a message with %d argument(s) taken", message->strings.Count() - 1);
        if (tail)
            tail->next = message;
        else
            head = message;
        tail = message;
        queuedBytes += message->bytes;
        pthread_cond_signal(&queueReady);
    }
    pthread_mutex_unlock(&queueLock);
}

void* Listen(void*) {
    for (;;) {
        pthread_mutex_lock(&queueLock);
        while (queuedBytes >= kQueueLimit && !stopping) pthread_cond_wait(&queueRoom, &queueLock);
        pthread_mutex_unlock(&queueLock);
        int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for a moment: the runs wait in the backlog meanwhile.
                struct timespec pause = {0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
                continue;
            }
            return nullptr;  // shut down
        }
        Serve(fd);
        close(fd);
    }
}

CQueued* NextMessage() {
    pthread_mutex_lock(&queueLock);
    while (!head) pthread_cond_wait(&queueReady, &queueLock);
    CQueued* message = head;
    head = message->next;
    if (!head) tail = nullptr;
    queuedBytes -= message->bytes;
    pthread_cond_signal(&queueRoom);
    pthread_mutex_unlock(&queueLock);
    return message;
}

// As the runtime treats an exception that ends a thread: the thread's uncaught-exception handler gets
// it (the application's own, or its group's, which prints it), and what that throws is ignored.
void ReportUncaught(JNIEnv* env) {
    jthrowable thrown = env->ExceptionOccurred();
    if (!thrown) return;
    env->ExceptionClear();
    jclass threadClass = env->FindClass("java/lang/Thread");
    jclass handlerClass = threadClass ? env->FindClass("java/lang/Thread$UncaughtExceptionHandler") : nullptr;
    jmethodID current =
        handlerClass ? env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;") : nullptr;
    jmethodID getHandler = current ? env->GetMethodID(threadClass, "getUncaughtExceptionHandler",
                                                      "()Ljava/lang/Thread$UncaughtExceptionHandler;")
                                   : nullptr;
    jmethodID uncaught =
        getHandler ? env->GetMethodID(handlerClass, "uncaughtException", "(Ljava/lang/Thread;Ljava/lang/Throwable;)V")
                   : nullptr;
    jobject thread = uncaught ? env->CallStaticObjectMethod(threadClass, current) : nullptr;
    jobject target = thread ? env->CallObjectMethod(thread, getHandler) : nullptr;
    if (target) {
        env->CallVoidMethod(target, uncaught, thread, thrown);
        env->ExceptionClear();
    } else {
        env->ExceptionClear();
        env->Throw(thrown);
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

// Found on the first message, so that the handler's class is loaded and initialised when it is first
// needed, on its own thread, as a call from the application's code would have it.
bool FindHandler(JNIEnv* env) {
    CHandler& handler = *called;
    if (handler.id) return true;
    jclass cls = env->FindClass(handler.className.c_str());
    jmethodID id = cls ? env->GetStaticMethodID(cls, handler.method.c_str(), kHandlerSignature) : nullptr;
    if (id) {
        handler.cls = static_cast<jclass>(env->NewGlobalRef(cls));
        handler.id = handler.cls ? id : nullptr;
    }
    if (cls) env->DeleteLocalRef(cls);
    return handler.id != nullptr;
}

void Deliver(JNIEnv* env, MyCStringArray& strings) {
    CHandler& handler = *called;
    if (env->PushLocalFrame(16) != 0) {
        ReportUncaught(env);
        return;
    }
    if (!FindHandler(env)) {
        Trace("instance: the handler %s.%s%s cannot be called: the message is dropped", handler.className.c_str(),
              handler.method.c_str(), kHandlerSignature);
        ReportUncaught(env);
        env->PopLocalFrame(nullptr);
        return;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jstring directory = stringClass ? NewJavaStringFromUtf8(env, strings.Item(0)) : nullptr;
    jobjectArray args = directory ? env->NewObjectArray(strings.Count() - 1, stringClass, nullptr) : nullptr;
    bool built = args != nullptr;
    for (int i = 1; built && i < strings.Count(); ++i) {
        jstring arg = NewJavaStringFromUtf8(env, strings.Item(i));
        if (!arg) {
            built = false;
            break;
        }
        env->SetObjectArrayElement(args, i - 1, arg);
        env->DeleteLocalRef(arg);
    }
    if (built) env->CallStaticVoidMethod(handler.cls, handler.id, directory, args);
    ReportUncaught(env);
    env->PopLocalFrame(nullptr);
}

// Like main's thread: a class loader for the application's own lookups (ServiceLoader and the like).
void UseSystemClassLoader(JNIEnv* env) {
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    jclass threadClass = loaderClass ? env->FindClass("java/lang/Thread") : nullptr;
    jmethodID systemLoader =
        threadClass ? env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;")
                    : nullptr;
    jmethodID current =
        systemLoader ? env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;") : nullptr;
    jmethodID setLoader =
        current ? env->GetMethodID(threadClass, "setContextClassLoader", "(Ljava/lang/ClassLoader;)V") : nullptr;
    jobject loader = setLoader ? env->CallStaticObjectMethod(loaderClass, systemLoader) : nullptr;
    jobject thread = loader ? env->CallStaticObjectMethod(threadClass, current) : nullptr;
    if (thread) env->CallVoidMethod(thread, setLoader, loader);
    CJvmBridge::CheckException(env, false);
    if (thread) env->DeleteLocalRef(thread);
    if (loader) env->DeleteLocalRef(loader);
    if (threadClass) env->DeleteLocalRef(threadClass);
    if (loaderClass) env->DeleteLocalRef(loaderClass);
}

void* Dispatch(void*) {
    CHandler& handler = *called;
    JNIEnv* env = nullptr;
    JavaVMAttachArgs attach;
    attach.version = JNI_VERSION_1_2;
    attach.name = const_cast<char*>(kThreadName);
    attach.group = nullptr;
    // A daemon: the application ends when its own threads have, whatever may still be queued.
    if (handler.vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &attach) != JNI_OK || !env) {
        Trace("instance: the handler's thread cannot join the VM: no message is handled");
        return nullptr;
    }
    UseSystemClassLoader(env);
    // Never detached: once the VM has ended, a JNI call blocks this thread for good, which is all a
    // message that came too late can get.
    for (;;) {
        CQueued* message = NextMessage();
        Deliver(env, message->strings);
        delete message;
    }
}

}  // namespace

bool StartListener(int listenFd) {
    listening = listenFd;
    // Signals go to the threads that expect them; this one only waits on the socket.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, Listen, nullptr);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0) Trace("instance: no thread for the socket: %s", strerror(rc));
    return rc == 0;
}

void StopListener() {
    pthread_mutex_lock(&queueLock);
    stopping = true;
    pthread_cond_signal(&queueRoom);
    pthread_mutex_unlock(&queueLock);
}

void StartDispatcher(JavaVM* vm, const MyCString& name) {
    called = new CHandler;
    CHandler& handler = *called;
    int dot = name.length - 1;
    while (dot >= 0 && name.data[dot] != '.') --dot;
    handler.vm = vm;
    handler.className = MyCString(name.data, dot > 0 ? dot : 0);
    for (int i = 0; i < handler.className.length; ++i)
        if (handler.className.data[i] == '.') handler.className.data[i] = '/';
    handler.method = MyCString(name.data + dot + 1);
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, Dispatch, nullptr);
    if (rc == 0) {
        pthread_detach(thread);
    } else {
        Trace("instance: no thread for the handler: %s", strerror(rc));
    }
}
