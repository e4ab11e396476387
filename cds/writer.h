// The background archive writer: the executable itself, started from the exit path of a recording run,
// detached from the user's session. It waits until that run has gone, dumps the archive from the class
// list under a temporary name, seals it and renames it into place, all within the cache directory the
// run checked, which it inherits as a descriptor and checks again.
#pragma once

#include "base/strings.h"
#include "cds/cache.h"

struct CWriterRequest {
    CCacheDirectory cache;
    MyCString exePath, libjvm, stem, classList;  // stem and classList: names in the cache directory
    bool aotLinking = false;
    MyCStringArray dumpOptions;
};

/// Starts the writer for request. Call from the exit path: the writer takes the class list as complete
/// once this process has gone.
void StartArchiveWriter(CWriterRequest& request);
