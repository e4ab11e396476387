// The shipped archive at run time and in the writer mode that makes it (names in shipped.h). Its trust
// and identity rules are the per-user cache's, except that root may own it as well: an installed
// package's files are root's, and root is trusted with the runtime itself.
#pragma once

#include <stdint.h>

#include "base/strings.h"

/// True when beside exePath there is a shipped archive that may be trusted and that is sealed for
/// identity; archive gets the path to hand the runtime (trust.h: ReachedOnlyByOwners), and aheadOfTime
/// whether it is an ahead-of-time cache (which a packer's training run made) rather than a static
/// archive. False when there is none (whyNot empty) or it does not do (whyNot says why, for the trace).
bool OpenShippedArchive(const MyCString& exePath, uint64_t identity, MyCString& archive, bool* aheadOfTime,
                        MyCString& whyNot);
