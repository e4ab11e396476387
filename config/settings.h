// The configuration object: the whole configuration text in UTF-8, plus where the executable lives
// and which directory is current. Settings are read only through GetSetting, which walks the text anew
// on every call.
#pragma once

#include "base/strings.h"
#include "config/layout.h"

/// Per-value callback of an enumerating lookup.
typedef void (*EnumCallback)(void* context, const char* value);

class CSettingsLoader : public CStringBufT<char> {
public:
    /// With load set, reads the external file and the embedded text before returning.
    explicit CSettingsLoader(bool load);
    ~CSettingsLoader() override;
    CSettingsLoader(const CSettingsLoader&) = delete;
    CSettingsLoader& operator=(const CSettingsLoader&) = delete;

    /// The loading sequence: payload offset, working directory, paths, external file, embedded text,
    /// then disableexternal.
    void Load();
    /// Sets workDir from the current directory, always ending in a separator.
    void UpdateWorkingDir();

    /// Works out where the embedded configuration block ends (payloadOffset).
    void ComputePayloadOffset();
    /// Appends the embedded configuration text; it counts as empty when the trailer does not fit.
    void LoadEmbedded();
    /// Normalises one source text (UTF-8 / UTF-16 LE / UTF-16 BE by mark, else the local encoding)
    /// to UTF-8 and appends it.
    void AppendText(const MyCString& text);

    /// First value of key (callback null) or every value in text order (callback given, result empty).
    MyCString GetSetting(const MyCString& key, EnumCallback callback, void* context, bool embeddedOnly, bool toLocal);

    /// Expands a value and adds it to the MyCStringArray that context points to.
    static void EnumCommonCallback(void* context, const char* value);
    /// The same, with substituted text converted to UTF-8.
    static void EnumCommonCallbackUtf8(void* context, const char* value);

    /// Value of a built-in variable (APPLICATION_HOME, PWD, LVR_APP_PATH, HOME) or null.
    const char* GetBuiltinVariable(const char* name);

    int32_t externalLength;
    MyCString exePath;
    MyCString appHome;
    MyCString workDir;
    MyCString vmVariant;
    int32_t payloadOffset;
};

/// The live configuration object while the launch runs; null before and after. Exported.
extern CSettingsLoader* pldr;

/// Expands "%NAME%", "$NAME", "%%" and "$$" in value. Reaches the built-ins through pldr.
MyCString ExpandVariables(const MyCString& value, bool utf8);

/// First value of key in the local encoding, not expanded.
MyCString GetFirstSetting(CSettingsLoader& settings, const char* key, bool embeddedOnly = false);
/// Every value of key in the local encoding, expanded, added to values in text order.
void GetAllSettings(CSettingsLoader& settings, const char* key, MyCStringArray& values);

/// Walks a zero-terminated text line by line; the cursor is the inherited data pointer.
class CLineReader : public CBufferRefT<char> {
public:
    explicit CLineReader(const char* text) : CBufferRefT<char>(text, 0) {}
    /// Stores the next line without its break, or returns false at the end of the text.
    bool ReadLine(MyCString& line);
};

/// When line (after leading spaces) sets key, returns true and stores the value.
bool MatchSettingLine(const char* line, int lineLength, const char* key, int keyLength, MyCString& value);

/// The archive comment of the own executable, found by a bounded backward search for the
/// end-of-central-directory record.
class CZipRemark : public CStringBufT<char> {
public:
    CZipRemark();
    /// Same search over bytes already in memory (the file's size is n).
    CZipRemark(const char* file, int32_t n);
};

/// Where the embedded configuration text lies in a generated executable, worked out from the file's
/// bytes alone.
struct CEmbeddedTrailer {
    /// Why the embedded text counts as empty, or TRAILER_FITS.
    enum Verdict { TRAILER_FITS, TRAILER_OUTSIDE_FILE, TRAILER_UNPATCHED, TRAILER_NO_ARCHIVE };
    int32_t fileSize;       // N
    int32_t archiveLength;  // S, as the slot gives it
    int32_t commentLength;  // R: bytes after the end-of-central-directory record, 0 without a record
    bool recordFound;       // an end-of-central-directory signature lies in the searched window
    int64_t payloadOffset;  // P = N - S - R - 16, never wrapped
    int32_t textOffset;     // first byte of the text; meaningful when the verdict is TRAILER_FITS
    int32_t textLength;     // L; meaningful when the verdict is TRAILER_FITS
    Verdict verdict;
};

/// Works out the trailer of the n bytes at file (a whole generated executable) for archive length s.
/// Reads nothing outside [file, file + n); true when the embedded text lies inside the file.
bool LocateEmbeddedText(const char* file, int32_t n, int32_t archiveLength, CEmbeddedTrailer& trailer);
/// Place of the text for a payload offset already known; false when it does not lie inside the file.
bool EmbeddedTextAt(const char* file, int32_t n, int64_t payloadOffset, int32_t& textOffset, int32_t& textLength);
/// Offset of the end-of-central-directory record found by the bounded backward search, or -1.
int32_t FindZipRecord(const char* file, int32_t n);

/// Copies n bytes of a patch slot into a static buffer and returns it; valid until the next call.
const unsigned char* ReadPatchSlot(const void* slot, int n);

/// The archive-length slot of this image (8 bytes, followed by the generator marker).
extern const unsigned char lvrArchiveSlot[ARCHIVE_SLOT_SIZE];
