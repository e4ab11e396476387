// Standard output and standard error sent, at descriptor level, to a file or a command's input, and
// given back their old descriptors at exit.
#pragma once

#include <stdio.h>

#include "base/strings.h"

class CStdRedir {
public:
    class CStdRedirTarget {
    public:
        explicit CStdRedirTarget(const char* text);
        virtual ~CStdRedirTarget();
        int fd;
        MyCString name;
        FILE* pipe;
    };

    CStdRedir();
    virtual ~CStdRedir();

    void RedirectStderr(const char* text);
    void RedirectStdout(const char* text);
    /// The target named exactly text, created on first use; never null.
    CStdRedirTarget* FindOrAddTarget(const char* text);

    CBufferT<CStdRedirTarget*> targets;
    int savedStdout;
    int savedStderr;
};
