// The trailer of a whole generated executable: the input is the archive length S (4 bytes, little
// endian, as the patch slot would hold it) followed by the file's bytes. The file is read twice, from an
// exactly sized buffer (so a read past its end is caught) and through the OS layer's mapping as the
// launcher maps itself; both must agree with a model of the layout, and the text found is loaded and
// looked up as the launcher would.
#include <fcntl.h>
#include <locale.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/os.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace {

std::string scratchPath;
int scratchFd = -1;

int32_t Le32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

struct Expected {
    int32_t record = -1, comment = 0, textOffset = 0, textLength = 0;
    int64_t payload = 0;
    CEmbeddedTrailer::Verdict verdict = CEmbeddedTrailer::TRAILER_OUTSIDE_FILE;
};

Expected Model(const uint8_t* f, int32_t n, int32_t s) {
    Expected e;
    if (n >= 22) {
        int32_t low = n > ZIP_REMARK_WINDOW ? n - ZIP_REMARK_WINDOW : 0;
        for (int32_t q = n - 22; q >= low; --q) {
            if (f[q] == 'P' && f[q + 1] == 'K' && f[q + 2] == 5 && f[q + 3] == 6) {
                e.record = q;
                break;
            }
        }
    }
    e.comment = e.record >= 0 ? n - e.record - 22 : 0;
    e.payload = (int64_t)n - s - e.comment - 16;
    if (s == UNPATCHED_ARCHIVE_LENGTH && e.record < 0) {
        e.verdict = CEmbeddedTrailer::TRAILER_UNPATCHED;
        return e;
    }
    if (e.record < 0) {
        e.verdict = CEmbeddedTrailer::TRAILER_NO_ARCHIVE;
        return e;
    }
    if (e.payload < 4 || e.payload > n) return e;
    int32_t l = Le32(f + e.payload - 4);
    if (l < 0 || l > e.payload - 4) return e;
    e.textOffset = (int32_t)e.payload - 4 - l;
    e.textLength = l;
    e.verdict = CEmbeddedTrailer::TRAILER_FITS;
    return e;
}

void CheckAgainstModel(const CEmbeddedTrailer& t, bool fits, const Expected& e, int32_t n) {
    FUZZ_CHECK(t.fileSize == n);
    FUZZ_CHECK(t.recordFound == (e.record >= 0));
    FUZZ_CHECK(t.commentLength == e.comment);
    FUZZ_CHECK(t.verdict == e.verdict);
    FUZZ_CHECK(fits == (e.verdict == CEmbeddedTrailer::TRAILER_FITS));
    if (e.verdict != CEmbeddedTrailer::TRAILER_UNPATCHED) FUZZ_CHECK(t.payloadOffset == e.payload);
    if (fits) {
        FUZZ_CHECK(t.textOffset == e.textOffset && t.textLength == e.textLength);
        FUZZ_CHECK(t.textOffset >= 0 && (int64_t)t.textOffset + t.textLength + 4 == t.payloadOffset);
    }
}

// What LoadEmbedded does with the place it found: the text up to its first zero byte, appended.
void LoadAndLookUp(const char* file, int32_t n, int64_t payloadOffset) {
    int32_t offset = 0, length = 0;
    if (!EmbeddedTextAt(file, n, payloadOffset, offset, length)) return;
    FUZZ_CHECK(offset >= 0 && length >= 0 && (int64_t)offset + length <= n);
    CSettingsLoader settings(false);
    MyCString text(file + offset, (int)strnlen(file + offset, (size_t)length));
    settings.AppendText(text);
    settings.externalLength = 0;
    for (const char* key : {"mainclass", "disableexternal", "option"}) {
        MyCString value = settings.GetSetting(MyCString(key), nullptr, nullptr, true, true);
        FUZZ_CHECK(value.length <= settings.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setlocale(LC_ALL, "C.UTF-8");
    const char* tmp = getenv("TMPDIR");
    scratchPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/lvr-trailer-fuzz." + std::to_string(getpid());
    scratchFd = open(scratchPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (scratchFd < 0) {
        perror(scratchPath.c_str());
        abort();
    }
    atexit([] { unlink(scratchPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 24)) return 0;
    int32_t s = Le32(data);
    const uint8_t* bytes = data + 4;
    int32_t n = (int32_t)(size - 4);
    Expected want = Model(bytes, n, s);

    // The bytes in memory; libFuzzer's buffer ends exactly at the file's end.
    const char* file = reinterpret_cast<const char*>(bytes);
    CEmbeddedTrailer inMemory;
    bool fits = LocateEmbeddedText(file, n, s, inMemory);
    CheckAgainstModel(inMemory, fits, want, n);
    CZipRemark remark(file, n);
    FUZZ_CHECK(remark.length == want.comment);
    FUZZ_CHECK(FindZipRecord(file, n) == want.record);
    if (fits) LoadAndLookUp(file, n, inMemory.payloadOffset);

    // The same file through the mapping, in the launcher's calling order.
    FUZZ_CHECK(ftruncate(scratchFd, 0) == 0);
    FUZZ_CHECK(pwrite(scratchFd, bytes, (size_t)n, 0) == (ssize_t)n);
    OsHandle* handle = OsOpenRead(scratchPath.c_str());
    FUZZ_CHECK(handle != OS_INVALID_HANDLE);
    FUZZ_CHECK(OsGetFileSize(handle) == n);
    OsHandle* mapping = OsMapFile(handle);
    if (n == 0) {
        FUZZ_CHECK(mapping == OS_INVALID_HANDLE);  // nothing to map: the embedded text counts as empty
    } else {
        FUZZ_CHECK(mapping != OS_INVALID_HANDLE && mapping->length == n);
        const char* view = OsMapView(mapping, 0);
        CEmbeddedTrailer mapped;
        bool mappedFits = LocateEmbeddedText(view, mapping->length, s, mapped);
        CheckAgainstModel(mapped, mappedFits, want, n);
        if (mappedFits) LoadAndLookUp(view, mapping->length, mapped.payloadOffset);
        OsUnmapView(view);
    }
    OsCloseHandle(mapping);
    OsCloseHandle(handle);
    return 0;
}
