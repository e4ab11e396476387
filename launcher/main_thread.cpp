// The thread that creates the VM and runs main. The process's first thread is a poor home for Java:
// its stack is sized by the system (a -Xss cannot reach it) and it grows on demand, where the runtime
// wants fixed bounds for its guard pages. So main gets a thread of its own, as with `java`.
#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "base/trace.h"
#include "launcher/launch.h"

namespace {

struct CThreadStart {
    int (*body)(void*);
    void* arg;
};

void* ThreadMain(void* p) {
    CThreadStart* start = static_cast<CThreadStart*>(p);
    return (void*)(intptr_t)start->body(start->arg);
}

// Some systems take only whole pages.
size_t RoundToPages(size_t size) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || size % (size_t)page == 0 || size > SIZE_MAX - (size_t)page) return size;
    return (size / (size_t)page + 1) * (size_t)page;
}

}  // namespace

int RunOnOwnThread(uint64_t stackSize, int (*body)(void*), void* arg, bool* ownThread) {
    CThreadStart start = {body, arg};
    pthread_attr_t attr;
    int rc = stackSize > SIZE_MAX ? ENOMEM : pthread_attr_init(&attr);
    if (rc == 0) {
        if (stackSize > 0 && pthread_attr_setstacksize(&attr, (size_t)stackSize) == EINVAL)
            pthread_attr_setstacksize(&attr, RoundToPages((size_t)stackSize));
        // The runtime puts guard pages of its own at the end of every Java thread's stack.
        pthread_attr_setguardsize(&attr, 0);
        if (stackSize > 0) {
            Trace("main's thread gets a stack of %llu bytes", (unsigned long long)stackSize);
        } else {
            Trace("main's thread gets the system's default stack");
        }
        // Set before the thread starts, so the body reads it without a race.
        *ownThread = true;
        pthread_t thread;
        rc = pthread_create(&thread, &attr, ThreadMain, &start);
        pthread_attr_destroy(&attr);
        if (rc == 0) {
            void* result = nullptr;
            pthread_join(thread, &result);
            return (int)(intptr_t)result;
        }
    }
    Trace("cannot start main's thread (%s): main runs on the first thread", strerror(rc));
    *ownThread = false;
    return body(arg);
}
