// The in-process hand-off block: 4096 bytes whose address is published in "KEYSHM%08X" (ftok of the
// executable's path and 255), words 0 and 1 holding the configuration object and the bridge.
#pragma once

#include "base/strings.h"

/// "KEYSHM" and the eight digits of this executable's key.
MyCString HandOffVariableName();

class CKeyShm {
public:
    /// Creates this process's block and publishes its address ("%lX"), replacing an inherited value.
    CKeyShm();
    /// Releases the block when this holder created it.
    ~CKeyShm();
    CKeyShm(const CKeyShm&) = delete;
    CKeyShm& operator=(const CKeyShm&) = delete;

    /// The block as pointer-sized words; 0 and 1 are the configuration object and the bridge.
    void** Words() { return static_cast<void**>(block); }

    void* block;
    int32_t size;
    bool owner;
};
