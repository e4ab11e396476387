/*
 * Finds and describes the parts of an application executable, which lie in this order: launcher
 * image, configuration text, a four-byte text length, integrity field, archive, comment. A slot
 * inside the launcher image holds the archive's size. For packing, FindArchiveLengthSlot locates
 * the slot and PatchArchiveLength fills it. For reading, ReadLayout takes the size from the slot
 * and works backwards from the file's end; EmbeddedConfiguration and Inspect use the offsets it
 * has checked. FindSetting and FindSettings share one walk over the configuration's lines.
 */
#include "tools/executable/layout.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tools/common/io.h"
#include "tools/executable/manifest.h"
#include "tools/executable/zip.h"

namespace lvrpack {

// The first kSlotValueSize bytes are the number that packing replaces; the rest is a marker that
// stays. A search for the whole pattern finds an unfilled slot, a search for the marker alone also
// a filled one.
const char kSlotPattern[ARCHIVE_SLOT_SIZE] = LVR_ARCHIVE_SLOT_AS_BUILT;

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const size_t kScanChunk = 1 << 20;

// Setting bit 0x20 maps capital letters to small ones; unlike isalnum, the result does not depend
// on the locale.
bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// The launcher's test for a setting line: spaces (only) skipped, the key without regard to case, then
// a byte that is neither a letter, a digit nor "_" (or the end of the line).
bool LineSets(const char* line, size_t n, const char* key, std::string* value) {
    // For the key mainclass, "  MainClass = a.B" gives "a.B". "libs lib" gives "lib" for libs, as
    // the equals sign is optional, but "libsdir=x" does not set libs. Spaces at the end of the
    // line stay in the value.
    size_t i = 0, k = strlen(key);
    while (i < n && line[i] == ' ') ++i;
    if (n - i < k || strncasecmp(line + i, key, k) != 0) return false;
    i += k;
    if (i < n && (IsAsciiAlnum((unsigned char)line[i]) || line[i] == '_')) return false;
    if (value) {
        while (i < n && line[i] == ' ') ++i;
        if (i < n && line[i] == '=') ++i;
        while (i < n && line[i] == ' ') ++i;
        value->assign(line + i, n - i);
    }
    return true;
}

std::string Hex(uint64_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
    return buf;
}

// First offset at or after from where needle occurs, read in chunks so a large file is never loaded.
uint64_t FindInFile(const CInputFile& file, const std::string& needle, uint64_t from) {
    uint64_t n = file.Size();
    uint64_t at = from;
    while (at + needle.size() <= n) {
        size_t want = (size_t)(n - at < kScanChunk ? n - at : kScanChunk);
        std::string chunk = file.Read(at, want);
        size_t hit = chunk.find(needle);
        if (hit != std::string::npos) return at + hit;
        if (at + want >= n) break;
        // Chunks overlap by one byte less than the needle, so a match across the border lies whole
        // in the next one. With a needle of 8 bytes and a chunk of 1048576, the next read starts
        // 1048569 bytes further on.
        at += want - (needle.size() - 1);
    }
    return UINT64_MAX;
}

std::string EncodingOf(const std::string& text) {
    if (text.compare(0, 3, kUtf8Mark) == 0) return "UTF-8 with byte-order mark";
    if (text.size() >= 2 && (unsigned char)text[0] == 0xFF && (unsigned char)text[1] == 0xFE) return "UTF-16 LE";
    if (text.size() >= 2 && (unsigned char)text[0] == 0xFE && (unsigned char)text[1] == 0xFF) return "UTF-16 BE";
    return "no byte-order mark (read in the local encoding)";
}

// The slot's bytes as built, as messages show them: 6A 05 00 00 00 00 00 00 "L7V3R9K" 00.
std::string SlotBytesText() {
    std::string text;
    char hex[4];
    for (size_t i = 0; i < kSlotValueSize; ++i) {
        snprintf(hex, sizeof hex, "%02X ", (unsigned char)kSlotPattern[i]);
        text += hex;
    }
    return text + "\"" + std::string(kSlotPattern + kSlotValueSize) + "\" 00";
}

CPackError NotAnApplication(const std::string& path, const std::string& why) {
    return CPackError(path + " is not an application executable: " + why);
}

}  // namespace

size_t FindArchiveLengthSlot(const std::string& image, const std::string& path) {
    const std::string slot(kSlotPattern, sizeof kSlotPattern);
    const std::string marker(kSlotPattern + kSlotValueSize, sizeof kSlotPattern - kSlotValueSize);
    size_t count = 0, first = std::string::npos;
    for (size_t at = image.find(slot); at != std::string::npos; at = image.find(slot, at + 1)) {
        if (count++ == 0) first = at;
    }
    if (count == 1) return first;
    if (count > 1)
        throw CPackError("the launcher " + path + " holds " + std::to_string(count) +
                         " archive-length slots where exactly one is expected; give lvr-pack the lvr launcher "
                         "as built");
    // No slot holds the build value, so a marker found here means that the number before it was
    // replaced. A marker too near the start to have a number before it is passed over.
    for (size_t at = image.find(marker); at != std::string::npos; at = image.find(marker, at + 1)) {
        if (at < kSlotValueSize) continue;
        int32_t value = (int32_t)Get32(&image[at - kSlotValueSize]);
        throw CPackError("the launcher " + path + " is already an application (its archive-length slot holds " +
                         std::to_string(value) + ", not the build value " + std::to_string(kSlotBuildValue) +
                         "); give lvr-pack the lvr launcher as built");
    }
    throw CPackError("the launcher " + path + " has no archive-length slot (the bytes " + SlotBytesText() +
                     "); give lvr-pack the lvr launcher as built");
}

void PatchArchiveLength(std::string& image, size_t slot, uint32_t archiveSize) {
    // slot is the offset FindArchiveLengthSlot returned. The value takes eight bytes, low half
    // first; the marker behind it must stay as it is, because ReadLayout finds the slot by it.
    Set32(&image[slot], archiveSize);
    Set32(&image[slot + 4], 0);
}

int64_t LauncherCommentLength(const char* tail, size_t n) {
    size_t window = n < kSearchWindow ? 0 : n - kSearchWindow;
    // Also keeps n - kEndRecordSize below from wrapping on short input.
    if (n - window < kEndRecordSize) return -1;
    // Runs from the last place where a record fits down to window itself; the test precedes the
    // decrement, so the body sees no wrapped q. The record nearest the end wins, and the result is
    // the number of bytes behind it: 0 when it ends the file, 100 with a 100-byte comment.
    for (size_t q = n - kEndRecordSize + 1; q-- > window;) {
        if (memcmp(tail + q, kEndSignature, 4) == 0) return (int64_t)(n - q - kEndRecordSize);
    }
    return -1;
}

void CheckConfiguration(const std::string& text, const std::string& path) {
    // Comes before the zero-byte search because UTF-16 text usually holds zero bytes too and would
    // get the less exact message.
    if (text.size() >= 2 && (((unsigned char)text[0] == 0xFF && (unsigned char)text[1] == 0xFE) ||
                             ((unsigned char)text[0] == 0xFE && (unsigned char)text[1] == 0xFF)))
        throw CPackError("the configuration " + path +
                         " is UTF-16 text, which the launcher cuts at its first zero byte; save it as UTF-8 "
                         "(with or without byte-order mark)");
    size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        size_t line = 1;
        for (size_t i = 0; i < zero; ++i) line += text[i] == '\n';
        throw CPackError("the configuration " + path + " contains a zero byte at offset " + std::to_string(zero) +
                         " (line " + std::to_string(line) +
                         "), where the launcher would cut it; remove it (UTF-16 or UTF-32 text must be saved "
                         "as UTF-8)");
    }
}

namespace {

// Walks the lines that set key, by the launcher's line breaks: CR LF and LF CR count once, CR or LF
// alone once, and the text ends at its first zero byte. found returns false to stop.
template <typename F>
void ForEachSetting(const std::string& text, const char* key, F found) {
    size_t n = text.find('\0');
    if (n == std::string::npos) n = text.size();
    // A mark left in place would count as part of the first line, whose key would then not match.
    size_t i = text.compare(0, 3, kUtf8Mark) == 0 ? 3 : 0;
    std::string value;
    while (i < n) {
        size_t e = i;
        while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
        if (LineSets(text.data() + i, e - i, key, &value) && !found(value)) return;
        if (e < n) {
            // A second break byte belongs to the same break only if it differs from the first:
            // "\r\n" is one break, "\n\n" is two with an empty line between.
            char first = text[e++];
            if (e < n && (text[e] == '\r' || text[e] == '\n') && text[e] != first) ++e;
        }
        i = e;
    }
}

}  // namespace

bool FindSetting(const std::string& text, const char* key, std::string* value) {
    // The callback's false ends the walk, so the first line that sets key counts. Without such a
    // line, value is left as it was.
    bool seen = false;
    ForEachSetting(text, key, [&](const std::string& v) {
        seen = true;
        if (value) *value = v;
        return false;
    });
    return seen;
}

std::vector<std::string> FindSettings(const std::string& text, const char* key) {
    std::vector<std::string> values;
    ForEachSetting(text, key, [&](const std::string& v) {
        values.push_back(v);
        return true;
    });
    return values;
}

namespace {

// Where the launcher looks for the per-user file of whoever runs the application.
std::string UserFileLine(const std::string& path, const std::string& config) {
    std::string disable;
    if (FindSetting(config, "disableexternal", &disable) && strcasecmp(disable.c_str(), "true") == 0)
        return "none: the configuration has disableexternal=true";
    // The launcher takes its name from the file a link leads to.
    char real[PATH_MAX];
    std::string file = realpath(path.c_str(), real) ? real : path;
    // Without a slash, rfind gives npos and npos + 1 is 0, so the whole text is the name.
    std::string name = file.substr(file.rfind('/') + 1);
    std::string line = "${XDG_CONFIG_HOME:-$HOME/.config}/" + name + "/" + name + ".cfg";
    // Where that is for whoever runs lvr-pack, by the same rules as the launcher's.
    const char* xdg = getenv("XDG_CONFIG_HOME");
    const char* home = getenv("HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over for HOME. With HOME=/home/user and an
    // executable named demo, the file is /home/user/.config/demo/demo.cfg.
    std::string base = xdg && xdg[0] == '/' ? xdg : home && home[0] == '/' ? std::string(home) + "/.config" : "";
    if (base.empty()) return line + " (here: none, as neither XDG_CONFIG_HOME nor HOME is an absolute path)";
    if (base.back() != '/') base += '/';
    return line + " (here: " + base + name + "/" + name + ".cfg)";
}

// Where the parts of an application executable lie, as the launcher finds them.
struct CLayout {
    // ReadLayout fills these once its checks have passed, so the parts they describe lie within
    // the file.
    uint64_t size = 0, slotAt = 0;
    // The configuration text follows the launcher image, its length field and the integrity field
    // follow the text.
    int64_t launcherSize = 0, textSize = 0, integrityAt = 0, archiveSize = 0, commentSize = 0;
};

CLayout ReadLayout(const CInputFile& file, const std::string& path) {
    uint64_t n = file.Size();
    if (n == 0) throw NotAnApplication(path, "it is empty");
    if (n > kMaxFileSize) throw NotAnApplication(path, "it is 2 GiB or larger, beyond the launcher's 32-bit offsets");

    const std::string marker(kSlotPattern + kSlotValueSize, sizeof kSlotPattern - kSlotValueSize);
    // Starting at kSlotValueSize leaves room for the number before the marker, so the subtraction
    // below cannot wrap.
    uint64_t markerAt = FindInFile(file, marker, kSlotValueSize);
    if (markerAt == UINT64_MAX) throw NotAnApplication(path, "it has no archive-length slot, so it is no lvr launcher");
    uint64_t slotAt = markerAt - kSlotValueSize;
    std::string slot = file.Read(slotAt, kSlotValueSize);
    int64_t s = (int32_t)Get32(&slot[0]);
    // Changes the message, not the outcome: when a check fails on a launcher as built, the user is
    // told how to pack it.
    bool asBuilt = slot == std::string(kSlotPattern, kSlotValueSize);
    auto fail = [&](const std::string& why) {
        if (asBuilt)
            return CPackError(path +
                              " is a launcher as built, not an application (its archive-length slot holds the "
                              "build value " +
                              std::to_string(kSlotBuildValue) +
                              "); make an application of it with lvr-pack --launcher " + path);
        return NotAnApplication(path, why);
    };

    size_t windowSize = (size_t)(n < kSearchWindow ? n : kSearchWindow);
    std::string window = file.Read(n - windowSize, windowSize);
    int64_t r = LauncherCommentLength(window.data(), window.size());
    if (r < 0)
        throw fail("there is no end-of-central-directory record in its last " + std::to_string(kSearchWindow) +
                   " bytes, so no archive");
    // Counts back from the end: in a file of 1000000 bytes with no comment and s = 300000, the
    // archive starts at 700000 and the integrity field kIntegritySize bytes before that, at p. A
    // text of 500 bytes then leaves p - 504 bytes for the launcher image.
    int64_t p = (int64_t)n - s - r - (int64_t)kIntegritySize;
    // Both limits must hold before the read at p - 4: the smallest archive is a lone end record,
    // and the length field needs four bytes before p.
    if (s < (int64_t)kEndRecordSize || p < 4)
        throw fail("its archive-length slot (at offset " + Hex(slotAt) + ") says the archive is " + std::to_string(s) +
                   " bytes, which does not fit in the file's " + std::to_string(n) + " bytes before the " +
                   std::to_string(r) + "-byte comment");
    int64_t l = (int32_t)Get32(file.Read((uint64_t)p - 4, 4).data());
    if (l < 0 || l > p - 4)
        throw fail("its configuration length field (at offset " + std::to_string(p - 4) + ") reads " +
                   std::to_string(l) + ", which does not fit in the " + std::to_string(p - 4) + " bytes before it");
    int64_t launcherSize = p - 4 - l;
    // The marker search covers the whole file, so a match in the text or the archive has to be
    // ruled out here.
    if ((int64_t)slotAt + (int64_t)sizeof kSlotPattern > launcherSize)
        throw fail("its archive-length slot (at offset " + Hex(slotAt) + ") lies outside the " +
                   std::to_string(launcherSize) + "-byte launcher image the layout gives");

    CLayout layout;
    layout.size = n;
    layout.slotAt = slotAt;
    layout.archiveSize = s;
    layout.commentSize = r;
    layout.integrityAt = p;
    layout.textSize = l;
    layout.launcherSize = launcherSize;
    return layout;
}

}  // namespace

std::string EmbeddedConfiguration(const std::string& path) {
    // The text is returned byte for byte, including a byte-order mark; ReadLayout throws first if
    // the file is no application.
    CInputFile file(path, "application");
    CLayout layout = ReadLayout(file, path);
    return file.Read((uint64_t)layout.launcherSize, (size_t)layout.textSize);
}

void Inspect(const std::string& path) {
    CInputFile file(path, "file");
    CLayout layout = ReadLayout(file, path);
    const uint64_t n = layout.size, slotAt = layout.slotAt;
    const int64_t s = layout.archiveSize, r = layout.commentSize, p = layout.integrityAt, l = layout.textSize,
                  launcherSize = layout.launcherSize;
    std::string config = file.Read((uint64_t)launcherSize, (size_t)l);
    uint64_t archiveAt = (uint64_t)p + kIntegritySize;
    // This is the record LauncherCommentLength found, since p was computed from the comment
    // length. s is at least kEndRecordSize, so the read stays inside the archive.
    uint64_t endAt = archiveAt + (uint64_t)s - kEndRecordSize;
    std::string end = file.Read(endAt, kEndRecordSize);
    uint16_t entries = Get16(&end[10]), commentField = Get16(&end[20]);
    uint32_t directorySize = Get32(&end[12]), directoryOffset = Get32(&end[16]);
    std::string offsets;
    // The size is tested first because the unsigned subtractions below would wrap. With the
    // archive at 700000, its end record at 999978 and a directory of 978 bytes, the directory
    // starts at 999000: an adjusted offset reads 999000, one counted from the archive's start
    // 299000.
    if (directorySize > endAt - archiveAt)
        offsets = "its central directory is larger than the archive (damaged)";
    else if (directoryOffset == endAt - directorySize)
        offsets = "offsets adjusted for the " + std::to_string(archiveAt) + " bytes in front";
    else if (directoryOffset == endAt - directorySize - archiveAt)
        offsets = "offsets not adjusted for the bytes in front (ZIP tools will warn)";
    else
        offsets = "its central directory offset " + std::to_string(directoryOffset) + " fits nowhere (damaged)";

    printf("file: %s (%llu bytes)\n", path.c_str(), (unsigned long long)n);
    printf("launcher image: %lld bytes, archive-length slot at offset %s\n", (long long)launcherSize,
           Hex(slotAt).c_str());
    printf("configuration: %lld bytes at offset %lld, %s\n", (long long)l, (long long)launcherSize,
           EncodingOf(config).c_str());
    printf("integrity field: %zu bytes at offset %lld\n", kIntegritySize, (long long)p);
    printf("archive: %lld bytes at offset %llu, %u %s, %s\n", (long long)s, (unsigned long long)archiveAt, entries,
           entries == 1 ? "entry" : "entries", offsets.c_str());
    printf("comment: %lld bytes\n", (long long)r);
    std::string mainClass;
    if (FindSetting(config, "mainclass", &mainClass))
        printf("main class: %s\n", mainClass.c_str());
    else
        printf("main class: none (the application cannot start)\n");
    printf("per-user file: %s\n", UserFileLine(path, config).c_str());
    size_t zero = config.find('\0');
    if (zero != std::string::npos)
        printf("note: the configuration holds a zero byte at offset %zu; the launcher ignores everything after it\n",
               zero);
    // r was measured from the record to the end of the file, so bytes appended after the archive
    // was written show up as a difference.
    if (commentField != r)
        printf("note: the end record gives the comment as %u bytes, but %lld follow it (ZIP tools will warn)\n",
               commentField, (long long)r);
    if (config.empty()) {
        printf("configuration text: none\n");
    } else {
        printf("configuration text:\n");
        // Writing by length prints what follows a zero byte too, where a printf of the text would
        // stop.
        fwrite(config.data(), 1, config.size(), stdout);
        if (config.back() != '\n' && config.back() != '\r') printf("\n");
        printf("(end of configuration text)\n");
    }
    InspectManifest(file, config);
}

}  // namespace lvrpack
