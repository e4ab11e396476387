// The embedded configuration: the archive-length slot, the archive comment at the end of the file, and
// the trailer that says where the embedded text lies. The executable is mapped, never read whole, and
// nothing outside the mapping is ever touched, whatever the file holds.
#include "base/mapped_exe.h"
#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"

// The generator finds this slot by its bytes and its marker and patches the archive's length into the
// first eight bytes. Kept in the image by external linkage and "used"; read only through ReadPatchSlot.
__attribute__((used)) const unsigned char lvrArchiveSlot[ARCHIVE_SLOT_SIZE] = LVR_ARCHIVE_SLOT_AS_BUILT;

namespace {

int32_t Get32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

}  // namespace

const unsigned char* ReadPatchSlot(const void* slot, int n) {
    static unsigned char copy[sizeof lvrArchiveSlot];
    if (n < 0) n = 0;
    if (n > (int)sizeof copy) n = (int)sizeof copy;
    // The generator changes the slot after the build: the compiler must not see what the pointer
    // points to, or it would fold the as-built value into the code.
    const void* p = slot;
    asm volatile("" : "+r"(p));
    memcpy(copy, p, (size_t)n);
    return copy;
}

int32_t FindZipRecord(const char* file, int32_t n) {
    if (!file || n < ZIP_RECORD_SIZE) return -1;
    int32_t window = n < ZIP_REMARK_WINDOW ? 0 : n - ZIP_REMARK_WINDOW;
    for (int32_t q = n - ZIP_RECORD_SIZE; q >= window; --q) {
        if (file[q] == 'P' && file[q + 1] == 'K' && file[q + 2] == 5 && file[q + 3] == 6) return q;
    }
    return -1;
}

CZipRemark::CZipRemark() {
    CMappedExe exe;
    if (!exe.view) return;
    int32_t q = FindZipRecord(exe.view, exe.size);
    if (q >= 0) Append(exe.view + q + ZIP_RECORD_SIZE, exe.size - q - ZIP_RECORD_SIZE);
}

CZipRemark::CZipRemark(const char* file, int32_t n) {
    int32_t q = FindZipRecord(file, n);
    if (q >= 0) Append(file + q + ZIP_RECORD_SIZE, n - q - ZIP_RECORD_SIZE);
}

bool EmbeddedTextAt(const char* file, int32_t n, int64_t payloadOffset, int32_t& textOffset, int32_t& textLength) {
    if (!file || n <= 0 || payloadOffset < 4 || payloadOffset > n) return false;
    int32_t p = (int32_t)payloadOffset;
    int32_t l = Get32(file + p - 4);
    if (l < 0 || l > p - 4) return false;
    textOffset = p - 4 - l;
    textLength = l;
    return true;
}

bool LocateEmbeddedText(const char* file, int32_t n, int32_t archiveLength, CEmbeddedTrailer& trailer) {
    memset(&trailer, 0, sizeof trailer);
    if (!file || n < 0) n = 0;
    trailer.fileSize = n;
    trailer.archiveLength = archiveLength;
    int32_t q = FindZipRecord(file, n);
    trailer.recordFound = q >= 0;
    trailer.commentLength = q >= 0 ? n - q - ZIP_RECORD_SIZE : 0;
    trailer.payloadOffset = (int64_t)n - archiveLength - trailer.commentLength - INTEGRITY_SIZE;
    trailer.verdict = CEmbeddedTrailer::TRAILER_OUTSIDE_FILE;
    // The launcher as built: its slot still reads the build's value and no archive follows the image,
    // so the "text length" would be whatever bytes of the image sit there.
    if (archiveLength == UNPATCHED_ARCHIVE_LENGTH && !trailer.recordFound) {
        trailer.verdict = CEmbeddedTrailer::TRAILER_UNPATCHED;
        return false;
    }
    // A generated file always ends with its archive's end record (and at most 51200 bytes of comment).
    // Without one the file was cut or is no generated file, and the arithmetic would take bytes of the
    // image for the text.
    if (!trailer.recordFound) {
        trailer.verdict = CEmbeddedTrailer::TRAILER_NO_ARCHIVE;
        return false;
    }
    if (!EmbeddedTextAt(file, n, trailer.payloadOffset, trailer.textOffset, trailer.textLength)) return false;
    trailer.verdict = CEmbeddedTrailer::TRAILER_FITS;
    return true;
}

void CSettingsLoader::ComputePayloadOffset() {
    const unsigned char* slot = ReadPatchSlot(lvrArchiveSlot, ARCHIVE_SLOT_VALUE_SIZE);
    int32_t s = Get32(reinterpret_cast<const char*>(slot));
    payloadOffset = 0;
    CMappedExe exe;
    if (!exe.view) {
        Trace("embedded configuration ignored: cannot map the executable %s (%d bytes, archive %d)",
              exe.path[0] ? exe.path : "(path unknown)", (int)exe.size, (int)s);
        return;
    }
    CEmbeddedTrailer trailer;
    LocateEmbeddedText(exe.view, exe.size, s, trailer);
    // Only an offset whose text lies inside the file is kept; 0 makes LoadEmbedded read nothing.
    if (trailer.verdict == CEmbeddedTrailer::TRAILER_FITS) payloadOffset = (int32_t)trailer.payloadOffset;
    switch (trailer.verdict) {
        case CEmbeddedTrailer::TRAILER_FITS:
            Trace("executable %s: %d bytes, archive %d, comment %d, configuration %d bytes", exe.path, (int)exe.size,
                  (int)s, (int)trailer.commentLength, (int)trailer.textLength);
            break;
        case CEmbeddedTrailer::TRAILER_UNPATCHED:
            Trace(
                "embedded configuration ignored: %s is the launcher as built (%d bytes, archive %d unpatched, no "
                "archive found)",
                exe.path, (int)exe.size, (int)s);
            break;
        case CEmbeddedTrailer::TRAILER_NO_ARCHIVE:
            Trace(
                "embedded configuration ignored: no archive end record in the last %d bytes of %s (%d bytes, "
                "archive %d)",
                (int)ZIP_REMARK_WINDOW, exe.path, (int)exe.size, (int)s);
            break;
        case CEmbeddedTrailer::TRAILER_OUTSIDE_FILE:
            Trace(
                "embedded configuration ignored: trailer does not fit the file %s (%d bytes, archive %d, comment "
                "%d, payload offset %lld)",
                exe.path, (int)exe.size, (int)s, (int)trailer.commentLength, (long long)trailer.payloadOffset);
            break;
    }
}

void CSettingsLoader::LoadEmbedded() {
    CMappedExe exe;
    if (!exe.view) return;
    int32_t offset = 0, l = 0;
    // The file is checked again: it is mapped anew and may no longer be the one measured before.
    if (!EmbeddedTextAt(exe.view, exe.size, payloadOffset, offset, l)) return;
    if (l == 0) return;
    const char* source = exe.view + offset;
    int32_t k = (int32_t)strnlen(source, (size_t)l);
    // Without a zero byte the text is normalised straight from the mapping: a large configuration is
    // then copied once, not twice.
    if (k == l) {
        AppendText(source, l);
        return;
    }
    // Bounded copy: a zero byte ends the text, and everything from it on stays zero.
    MyCString text;
    text.SetLength(l);
    memcpy(text.data, source, (size_t)k);
    memset(text.data + k, 0, (size_t)(l - k));
    AppendText(text);
}
