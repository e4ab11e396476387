// The few pieces of the C++ runtime the launcher uses, so that it needs no libstdc++ at run time (a
// user's 32-bit machine may have a 32-bit C library and no 32-bit C++ runtime).
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/buffer.h"

void* operator new(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) LvrOutOfMemory();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
pthread_mutex_t guardLock = PTHREAD_MUTEX_INITIALIZER;
}

// One-time initialisation of function-local statics. One lock serves them all: they are few and
// initialised once each.
extern "C" int __cxa_guard_acquire(uint64_t* guard) {
    if (__atomic_load_n(reinterpret_cast<char*>(guard), __ATOMIC_ACQUIRE)) return 0;
    pthread_mutex_lock(&guardLock);
    if (*reinterpret_cast<char*>(guard)) {
        pthread_mutex_unlock(&guardLock);
        return 0;
    }
    return 1;
}

extern "C" void __cxa_guard_release(uint64_t* guard) {
    __atomic_store_n(reinterpret_cast<char*>(guard), 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&guardLock);
}

extern "C" void __cxa_guard_abort(uint64_t*) { pthread_mutex_unlock(&guardLock); }

extern "C" void __cxa_pure_virtual() { abort(); }
