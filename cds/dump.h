// The static dump: a class list in, an archive out.
#pragma once

#include "base/strings.h"

/// Dumps the archive of the classes in list to output with the runtime at libjvm and options, in a
/// child process, because the runtime ends the process when the dump is done. Returns the child's exit
/// status (0: dumped), 128 + the signal that ended it, or -1 when it could not run. quiet sends the
/// runtime's own output (warnings about classes it could not find) to /dev/null.
int DumpArchive(const char* libjvm, const MyCString& list, const MyCString& output, bool aotLinking, int optionCount,
                char** options, bool quiet);
