// The base class-data archive of a linked runtime. A JDK ships one beside libjvm.so; jlink's output
// has none, so every start of a bundled application would parse and verify java.base's classes anew
// and start slower than java itself. The linked runtime's own java makes it (-Xshare:dump, as the
// JDK's build does), directly where this machine runs the runtime's programs, under qemu-user where
// it does not.
#pragma once

#include <string>
#include <vector>

#include "tools/runtime/link.h"

namespace lvrpack {

/// Which base archives an application can use, judged from its configured options.
struct CArchivePlan {
    bool sharing = true;  // false: -Xshare:off, so no archive is ever mapped
    /// Also the archive for uncompressed object pointers (64-bit only): the options may turn them off
    /// (-XX:-UseCompressedOops, ZGC, a heap of 31 GiB or more, options that size the heap from the
    /// machine's memory, options read from elsewhere). Otherwise the runtime never maps it.
    bool uncompressedOops = false;
    std::string why;  // the option that decided either, for what lvr-pack prints
};

/// options: the configuration's option values as expanded at pack time; unknown: whether some
/// could not be expanded there (they count as options that may turn anything on or off).
CArchivePlan PlanBaseArchives(const std::vector<std::string>& options, bool unknown, int elfClass);

struct CArchiveResult {
    std::vector<std::string> archives;  // made, relative to the image
    std::string note;                   // why there is none, or what went wrong
};

/// Dumps the archives of plan into image/lib/VM/ with image/bin/java; jvm is what its libjvm.so is.
/// A runtime this machine cannot run, or a dump that fails, leaves the image without an archive and
/// says why; nothing here fails.
CArchiveResult DumpBaseArchives(const std::string& image, const std::string& vm, const CElfInfo& jvm,
                                const CArchivePlan& plan);

}  // namespace lvrpack
