// Troubleshooting output: with LVR_TRACE set to a non-empty value, one "lvr: " line per event on
// standard error. Unset, nothing at all is written and the cost is one test of a cached flag.
#pragma once

/// True when LVR_TRACE is set and not empty (read once).
bool TraceEnabled();
/// Writes "lvr: " + the formatted text + a line feed to standard error when tracing is on.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
