// One entry of the application's archive, which is the tail of the executable itself: found in its
// central directory and read whole, stored or deflated (base/inflate.h).
#pragma once

#include <stdint.h>

#include "base/buffer.h"
#include "base/inflate.h"

/// Where an entry's data lies in the file that holds the archive.
struct CArchiveEntry {
    int32_t dataOffset;
    int32_t compressedSize;
    int32_t size;  // as the central directory gives it
    int32_t method;
};

/// Finds the first central directory entry whose name is exactly name (bytes, case included, as
/// `java -jar` looks up its splash image) in the archive that ends the n bytes at file. False when
/// there is none, or when its data would not lie inside the file.
bool FindArchiveEntry(const char* file, int32_t n, const char* name, CArchiveEntry& entry);
/// The entry's bytes into data: stored, or inflated into at most limit bytes. False for another
/// method, a larger entry, or a damaged stream.
bool ReadArchiveEntry(const char* file, const CArchiveEntry& entry, int32_t limit, CBufferT<unsigned char>& data);
