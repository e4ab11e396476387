#include "base/trace.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "base/os.h"
#include "base/strings.h"

bool TraceEnabled() {
    static int enabled = -1;
    if (enabled < 0) {
        const char* v = getenv("LVR_TRACE");
        enabled = (v && *v) ? 1 : 0;
    }
    return enabled == 1;
}

void Trace(const char* format, ...) {
    if (!TraceEnabled()) return;
    MyCString line("lvr: ");
    MyCString body;
    va_list args;
    va_start(args, format);
    body.FormatV(format, args);
    va_end(args);
    line.Append(body);
    line.Append('\n');
    // One write per line, so trace lines never interleave with the runtime's own output mid-line.
    OsWriteStderr(line.c_str(), line.length);
}
