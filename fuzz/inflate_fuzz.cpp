// The launcher's DEFLATE decoder against zlib, which `java -jar` inflates with: the first two bytes
// give the output room, the rest is the stream. Both must agree on whether the stream ends within the
// room, and then on every byte; the decoder reads from and writes to exactly sized buffers.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "base/inflate.h"
#include "fuzz_support.h"

namespace {

// zlib's verdict: the stream ended (Z_STREAM_END) with at most room bytes out.
bool ZlibInflate(const uint8_t* in, size_t n, size_t room, std::vector<uint8_t>& out) {
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) abort();
    out.assign(room + 1, 0);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = (uInt)n;
    zs.next_out = out.data();
    // One byte more than the room: a stream that needs it is too long for the room.
    zs.avail_out = (uInt)(room + 1);
    int rc = inflate(&zs, Z_FINISH);
    size_t produced = room + 1 - zs.avail_out;
    inflateEnd(&zs);
    out.resize(produced);
    return rc == Z_STREAM_END && produced <= room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t room = (size_t)data[0] | ((size_t)data[1] << 8);
    std::vector<uint8_t> in(data + 2, data + size);
    std::vector<uint8_t> out(room);
    int32_t produced = -1;
    bool ok = InflateRaw(in.empty() ? nullptr : in.data(), (int32_t)in.size(), out.empty() ? nullptr : out.data(),
                         (int32_t)room, &produced);
    FUZZ_CHECK(produced >= 0 && (size_t)produced <= room);
    std::vector<uint8_t> expected;
    bool zlibOk = ZlibInflate(in.data(), in.size(), room, expected);
    FUZZ_CHECK(ok == zlibOk);
    if (ok) {
        FUZZ_CHECK((size_t)produced == expected.size());
        FUZZ_CHECK(expected.empty() || memcmp(out.data(), expected.data(), expected.size()) == 0);
    }
    return 0;
}
