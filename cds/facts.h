// What a runtime offers for class-data sharing, judged from its files alone, before any VM exists.
#pragma once

#include "base/strings.h"

struct CRuntimeFacts {
    MyCString home;     // with a trailing "/"
    MyCString release;  // the release file's text
    int major = 0;
    bool baseArchive = false;
};

/// The feature version a release file's JAVA_VERSION names ("17.0.2": 17, "1.8.0_292": 8); 0 for none.
int ReleaseMajorVersion(const MyCString& release);
/// The facts of the runtime that holds libjvm: its release file (up to four levels above the library)
/// and whether a base archive lies beside the library. False when no release file is found.
bool ReadRuntimeFacts(const MyCString& libjvm, CRuntimeFacts& facts);
