// Archive size: the same application with a 1 MiB and a 1 GiB archive.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

uint32_t crcTable[256];

// Each entry is one byte pushed through eight steps of the reflected CRC-32 that ZIP uses. The
// mask 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so it stands in for a
// branch. For i = 128, seven shifts bring c to 1 and the eighth leaves 0xEDB88320 in the table.
void InitCrc() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        crcTable[i] = c;
    }
}

// Needs InitCrc first. The complement on entry undoes the one on return, so a checksum can be
// carried from chunk to chunk, starting from 0.
uint32_t Crc(uint32_t crc, const unsigned char* p, size_t n) {
    crc = ~crc;
    while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Low byte first, as ZIP wants its numbers: 0x04034b50 through Put32 becomes the bytes 50 4B 03
// 04.
void Put16(std::string& s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A stored-only ZIP: the class, then one big entry of a repeating pattern. Written as a stream, since
// the big case is 1 GiB.
void WriteStoredJar(const std::string& path, const std::string& classBytes, long long bigSize) {
    InitCrc();
    const size_t chunkSize = 1 << 20;
    std::string chunk(chunkSize, '\0');
    // Bits 24 to 31 of the product, the same whether size_t has 32 or 64 bits: i = 1 gives 0x9E, i
    // = 2 gives 0x3C.
    for (size_t i = 0; i < chunkSize; ++i) chunk[i] = (char)((i * 2654435761u) >> 24);
    // The local header comes before the data and holds its checksum, so the pattern is run through
    // once here and again when it is written. Both loops must cut the last chunk alike.
    uint32_t bigCrc = 0;
    for (long long left = bigSize; left > 0; left -= (long long)chunkSize)
        bigCrc = Crc(bigCrc, (const unsigned char*)chunk.data(), (size_t)std::min<long long>(left, chunkSize));

    struct Entry {
        std::string name;
        uint32_t crc, size, offset;
    };
    std::vector<Entry> entries = {
        {"BenchHello.class", Crc(0, (const unsigned char*)classBytes.data(), classBytes.size()),
         (uint32_t)classBytes.size(), 0},
        {"big.bin", bigCrc, (uint32_t)bigSize, 0}};
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) Die("cannot write " + path);
    // Counts the bytes written so far, which gives each entry its offset. A header is 30 bytes
    // plus the name, so big.bin starts at 46 plus the size of the class.
    uint32_t pos = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
        Entry& en = entries[e];
        en.offset = pos;
        std::string h;
        Put32(h, 0x04034b50);
        Put16(h, 10);
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, 0x21);
        Put32(h, en.crc);
        // Compressed and plain size are equal because the method above is 0, stored.
        Put32(h, en.size);
        Put32(h, en.size);
        Put16(h, (unsigned)en.name.size());
        Put16(h, 0);
        h += en.name;
        fwrite(h.data(), 1, h.size(), f);
        pos += (uint32_t)h.size();
        if (e == 0) {
            fwrite(classBytes.data(), 1, classBytes.size(), f);
        } else {
            for (long long left = bigSize; left > 0; left -= (long long)chunkSize)
                fwrite(chunk.data(), 1, (size_t)std::min<long long>(left, chunkSize), f);
        }
        pos += en.size;
    }
    // The central directory repeats each entry's checksum and sizes and adds the offset, so it can
    // be built only after the loop above has set the offsets.
    std::string cd;
    for (const auto& en : entries) {
        Put32(cd, 0x02014b50);
        Put16(cd, 20);
        Put16(cd, 10);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0x21);
        Put32(cd, en.crc);
        Put32(cd, en.size);
        Put32(cd, en.size);
        Put16(cd, (unsigned)en.name.size());
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put16(cd, 0);
        Put32(cd, 0);
        Put32(cd, en.offset);
        cd += en.name;
    }
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, (unsigned)entries.size());
    Put16(end, (unsigned)entries.size());
    Put32(end, (uint32_t)cd.size());
    // By now pos is just past the last entry, where the central directory begins.
    Put32(end, pos);
    Put16(end, 0);
    fwrite(cd.data(), 1, cd.size(), f);
    fwrite(end.data(), 1, end.size(), f);
    if (fclose(f) != 0) Die("cannot write " + path);
}

}  // namespace

// Packs both archives with the target's last variant only, checks that each prints Hello, then
// times them in turn and compares the pairs.
void ArchiveSize(const Target& t) {
    const std::string variant = t.variants.back();
    std::string shared = opt.scratch + "/archive";
    MakeDirs(shared);
    std::string classBytes = ReadText(HelloClass(t));
    if (classBytes.empty()) Die("no " + HelloClass(t));
    struct Size {
        const char* name;
        long long bytes;
    } sizes[] = {{"1 MiB", 1LL << 20}, {"1 GiB", 1LL << 30}};

    std::vector<Cmd> cmds;
    for (const auto& sz : sizes) {
        // The name has no target in it, so the targets share the archives, while each has
        // executables of its own.
        std::string jar = shared + "/app-" + std::to_string(sz.bytes) + ".jar";
        // Built once: the big archive takes a while to write.
        if (FileSize(jar) < sz.bytes) WriteStoredJar(jar, classBytes, sz.bytes);
        std::string exe = opt.scratch + "/" + t.name + "-archive-" + std::to_string(sz.bytes);
        // Packed again when it is smaller than its payload, or older than the launcher or the
        // archive.
        if (FileSize(exe) < sz.bytes || MTime(exe) < MTime(Lvr(t)) || MTime(exe) < MTime(jar))
            Pack(t, exe, RuntimeConfig(t, variant), jar);
        cmds.push_back({exe});
        Check(cmds.back(), 0, "Hello\n", "");
    }
    auto s = Interleave(cmds, opt.quick ? 11 : 31);
    std::string item = t.name + " " + variant;
    std::vector<double> rss[2];
    for (int i = 0; i < 2; ++i) {
        for (const auto& x : s[i]) rss[i].push_back((double)x.maxRssKb);
        Figure("archive", item, std::string(sizes[i].name) + " ms (median)", Fmt("%.2f", Median(Times(s[i]))));
        Figure("archive", item, std::string(sizes[i].name) + " peak RSS KiB (median)", Fmt("%.0f", Median(rss[i])));
    }
    RatioStats ratio = PairedStats(s[1], s[0]);
    double rssDiff = Median(rss[1]) - Median(rss[0]);
    RatioVerdict("archive", item, "wall 1 GiB / 1 MiB", ratio, "<= 1.05", 1.05, false);
    // The limit holds in both directions. Holding the whole archive in memory would add about
    // 1047552 KiB, far beyond 4096.
    Verdict("archive", item, "peak RSS 1 GiB - 1 MiB (KiB)", Fmt("%.0f", rssDiff), "|d| <= 4096",
            rssDiff <= 4096 && rssDiff >= -4096);
}

}  // namespace lvrbench
