// Standard output and standard error sent, at descriptor level, to a file or a command's input, and
// given back their old descriptors at exit.
#pragma once

#include <stdio.h>

#include "base/strings.h"

class CStdRedir {
public:
    /// A file opened for appending (mode 0664 under the umask), or "|command" started with popen.
    class CStdRedirTarget {
    public:
        /// Opens the target; a failure leaves fd -1 and is not reported.
        explicit CStdRedirTarget(const char* text);
        /// Closes fd; a command's stream is neither flushed nor waited for.
        virtual ~CStdRedirTarget();
        int fd;          // written through; -1 when the target could not be opened
        MyCString name;  // the whole target text, "|" of a command included
        FILE* pipe;      // popen's stream of a command target, else null
    };

    CStdRedir();
    /// Closes the targets and gives descriptors 1 and 2 back what they had before.
    virtual ~CStdRedir();

    /// Makes descriptor 2 write to the target named by text; at most once, silent on failure.
    void RedirectStderr(const char* text);
    /// The same for descriptor 1.
    void RedirectStdout(const char* text);
    /// The target named exactly text, created on first use; never null.
    CStdRedirTarget* FindOrAddTarget(const char* text);

    CBufferT<CStdRedirTarget*> targets;  // owned, in order of creation
    int savedStdout;                     // copy of descriptor 1's old target, -1 while not redirected
    int savedStderr;                     // the same for descriptor 2
};
