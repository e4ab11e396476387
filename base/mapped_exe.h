// The own executable, mapped read-only: the configuration and the application's archive are read
// from it in place, never read whole.
#pragma once

#include "base/os.h"

class CMappedExe {
public:
    /// Maps "/proc/self/exe"; view stays null when it cannot be opened or mapped.
    CMappedExe();
    ~CMappedExe();
    CMappedExe(const CMappedExe&) = delete;
    CMappedExe& operator=(const CMappedExe&) = delete;

    enum { PATH_SIZE = 4096 };
    char path[PATH_SIZE];
    OsHandle* file;
    OsHandle* mapping;
    const char* view;  // null when the file could not be opened or mapped
    int32_t size;      // bytes that may be read at view; -1 when unknown
};
