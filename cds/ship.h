// The shipped archive at run time and in the writer mode that makes it (names in shipped.h). Its trust
// and identity rules are the per-user cache's, except that root may own it as well: an installed
// package's files are root's, and root is trusted with the runtime itself.
#pragma once

#include <stdint.h>

#include "base/strings.h"

/// The shipped archive beside exePath when there is one that may be trusted and that is sealed for
/// identity: its descriptor, which stays open for the runtime to map; archive gets its path, and
/// aheadOfTime whether it is an ahead-of-time cache (which a packer's training run made) rather than a
/// static archive. -1 when there is none (silently) or it does not do (traced).
int OpenShippedArchive(const MyCString& exePath, uint64_t identity, MyCString& archive, bool* aheadOfTime);
