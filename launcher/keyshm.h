// The in-process hand-off block: 4096 bytes whose address is published in "KEYSHM%08X" (ftok of the
// executable's path and 255), words 0 and 1 holding the configuration object and the bridge.
#pragma once

#include "base/strings.h"

class CKeyShm {
public:
    CKeyShm();
    ~CKeyShm();
    CKeyShm(const CKeyShm&) = delete;
    CKeyShm& operator=(const CKeyShm&) = delete;

    void** Words() { return static_cast<void**>(block); }

    void* block;
    int32_t size;
    bool owner;
};
