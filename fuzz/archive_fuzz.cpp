// Finding and reading an entry of the archive at the end of a file, as the launcher reads its splash
// image from itself: the first byte gives the length of the name looked for, then the name, then the
// file. Whatever the file holds, an entry found lies inside it, its name is where the directory says,
// and reading it (stored or inflated) stays inside the file and the limit.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "desktop/archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t nameLength = data[0] < size - 1 ? data[0] : size - 1;
    std::string name(reinterpret_cast<const char*>(data) + 1, nameLength);
    if (name.find('\0') != std::string::npos) return 0;
    // An exactly sized copy, so that a read past its end is caught.
    std::vector<char> file(data + 1 + nameLength, data + size);
    const char* bytes = file.empty() ? "" : file.data();
    CArchiveEntry entry;
    if (!FindArchiveEntry(bytes, (int32_t)file.size(), name.c_str(), entry)) return 0;
    FUZZ_CHECK(entry.dataOffset >= 0 && entry.compressedSize >= 0 && entry.size >= 0);
    FUZZ_CHECK((int64_t)entry.dataOffset + entry.compressedSize <= (int64_t)file.size());
    const int32_t limit = 1 << 20;
    CBufferT<unsigned char> content;
    if (ReadArchiveEntry(bytes, entry, limit, content)) {
        FUZZ_CHECK(content.length <= limit);
        if (entry.method == 0 && content.length > 0)
            FUZZ_CHECK(memcmp(content.data, bytes + entry.dataOffset, (size_t)content.length) == 0);
    }
    return 0;
}
