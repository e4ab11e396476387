// The dumps: a class list in, a static archive out; or a training run's configuration in, an
// ahead-of-time cache out.
#pragma once

#include "base/strings.h"

/// Dumps the archive of the classes in list to output with the runtime at libjvm and options, in a
/// child process, because the runtime ends the process when the dump is done. Returns the child's exit
/// status (0: dumped), 128 + the signal that ended it, or -1 when it could not run. quiet sends the
/// runtime's own output (warnings about classes it could not find) to /dev/null.
int DumpArchive(const char* libjvm, const MyCString& list, const MyCString& output, bool aotLinking, int optionCount,
                char** options, bool quiet);
/// The same for the ahead-of-time cache (-XX:AOTMode=create) of the configuration a training run
/// recorded.
int CreateAheadOfTimeCache(const char* libjvm, const MyCString& configuration, const MyCString& output, int optionCount,
                           char** options, bool quiet);
