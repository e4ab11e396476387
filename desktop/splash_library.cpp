#include "desktop/splash_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "base/trace.h"

MyCString SplashLibraryPath(const char* libjvm) {
    // The runtime finds its home from the real file of libjvm.so, and so loads its own copy of the
    // splash library from there: it must be the very copy loaded here, or the application would see
    // a splash screen that is not the one on the screen.
    char* real = realpath(libjvm, nullptr);
    MyCString path(real ? real : libjvm);
    free(real);
    for (int cut = 0; cut < 2; ++cut) {
        const char* slash = strrchr(path.c_str(), '/');
        path.SetLength(slash ? (int)(slash - path.data) : 0);
    }
    path.Append("/libsplashscreen.so");
    return path;
}

bool LoadSplashLibrary(const char* path, CSplashLibrary& library) {
    // Global: the runtime's toolkit closes the splash screen when the first window opens by looking
    // SplashClose up among the process's global symbols. Never unloaded: the library's own thread
    // draws the splash screen and the application's SplashScreen object calls into it.
    void* handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        Trace("splash screen: none, %s cannot be loaded: %s", path, why ? why : "");
        return false;
    }
    struct CBinding {
        const char* name;
        void** slot;
        bool required;
    } bindings[] = {
        {"SplashInit", reinterpret_cast<void**>(&library.init), true},
        {"SplashClose", reinterpret_cast<void**>(&library.close), true},
        {"SplashLoadMemory", reinterpret_cast<void**>(&library.loadMemory), true},
        {"SplashLoadFile", reinterpret_cast<void**>(&library.loadFile), true},
        {"SplashSetFileJarName", reinterpret_cast<void**>(&library.setFileJarName), true},
        {"SplashSetScaleFactor", reinterpret_cast<void**>(&library.setScaleFactor), false},
        {"SplashGetScaledImageName", reinterpret_cast<void**>(&library.getScaledImageName), false},
        {"SplashGetScaledImgNameMaxPstfixLen", reinterpret_cast<void**>(&library.getScaledImageNameSize), false},
    };
    for (const CBinding& b : bindings) {
        *b.slot = dlsym(handle, b.name);
        if (!*b.slot && b.required) {
            Trace("splash screen: none, %s has no %s", path, b.name);
            return false;
        }
    }
    if (!library.setScaleFactor || !library.getScaledImageNameSize) library.getScaledImageName = nullptr;
    return true;
}
