// DEFLATE (RFC 1951) for the few things the launcher reads out of ZIP archives itself: its splash
// image, and the manifests of the class path's JARs. The launcher links no zlib.
#pragma once

#include <stdint.h>

/// Decodes the raw DEFLATE stream (RFC 1951, no zlib or gzip wrapper) of inLength bytes at in into
/// the outLength bytes at out. True when its final block ends within both; produced tells the bytes
/// written. Reads and writes nothing outside the two buffers, whatever the input.
bool InflateRaw(const unsigned char* in, int32_t inLength, unsigned char* out, int32_t outLength, int32_t* produced);
