// The runtime's own splash library (libsplashscreen.so), bound by name at run time.
#pragma once

#include <stddef.h>

#include "base/strings.h"

/// The functions of the splash library that the JDK's launcher calls, as the library exports them.
struct CSplashLibrary {
    void (*init)();
    void (*close)();
    int (*loadMemory)(void* data, int size);
    int (*loadFile)(const char* path);
    void (*setFileJarName)(const char* file, const char* jar);
    // Since Java 9; without them a scaled (HiDPI) image is never looked for.
    void (*setScaleFactor)(float scale);
    unsigned char (*getScaledImageName)(const char* jar, const char* file, float* scale, char* scaledName,
                                        size_t scaledNameSize);
    int (*getScaledImageNameSize)(const char* file);
};

/// Where the splash library of the runtime whose libjvm.so is libjvm lies: beside the runtime's
/// libraries, the directory above the one holding the real file of libjvm.so.
MyCString SplashLibraryPath(const char* libjvm);
/// Loads path for the whole process and binds library; false (the trace says why) when it cannot.
bool LoadSplashLibrary(const char* path, CSplashLibrary& library);
