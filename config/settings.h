// The configuration object: the whole configuration text in UTF-8, plus where the executable lives
// and which directory is current. Settings are read only through GetSetting, which visits the lines of
// the text that can set its key, found through an index built in one pass when the text is loaded.
#pragma once

#include "base/strings.h"
#include "config/layout.h"

/// Per-value callback of an enumerating lookup.
typedef void (*EnumCallback)(void* context, const char* value);

/// Where the lines of a configuration text lie that begin (after spaces) with a word of ASCII letters,
/// digits and "_", chained by that word without regard to ASCII case. The text itself stays the one
/// truth: a lookup checks each line it is led to with the line grammar. Built in one pass and only
/// read afterwards, so lookups on any thread may share it.
class CSettingsIndex {
public:
    struct CLine {
        int32_t key;   // offset of the line's word, after its leading spaces
        int32_t next;  // the next line with the same word, or -1
    };
    struct CWord {
        int32_t first;  // its first and last line
        int32_t last;
        int32_t length;
        uint32_t hash;  // of the word folded to lower case
    };

    CSettingsIndex() : wholeEnd(0), embeddedBegin(0), embeddedEnd(0), textLength(0), boundary(0), built(false) {}

    /// Indexes length bytes of text whose embedded part starts at boundary (0 <= boundary <= length).
    void Build(const char* text, int32_t length, int32_t boundary);
    /// True when built for a text of this length and boundary and not invalidated since.
    bool Fits(int32_t length, int32_t boundary) const {
        return built && textLength == length && this->boundary == boundary;
    }
    /// Whether the chains answer for key under the locale in force, and then *first, the first line
    /// whose word is key, or -1. They answer when key is a word (keyLength > 0 ASCII letters, digits
    /// or "_") and the locale folds no byte like one of key's unless it is that byte's ASCII letter in
    /// either case, so that the chain holds every line whose start strncasecmp matches with key.
    /// Turkish locales fold "I" to a dotless i, or an ISO-8859-9 "İ" to "i"; keys with an i in them
    /// are then looked up line by line.
    bool FindChain(const char* text, const char* key, int32_t keyLength, int32_t* first) const;

    /// Appends the lines that a reader started at offset from sees, chaining each to its word.
    void AddLines(const char* text, int32_t from, int32_t* atBoundary);
    /// The slot of a word: the one holding it, or the empty one where it would go.
    int32_t Slot(const char* text, const char* word, int32_t n, uint32_t hash) const;
    /// Rehashes the words into size slots (a power of two).
    void Resize(const char* text, int32_t size);

    CBufferT<CLine> lines;
    CBufferT<CWord> words;
    CBufferT<int32_t> slots;  // open addressing by hash: a word's number, or -1
    int32_t wholeEnd;         // lines [0, wholeEnd) are those of the whole text
    int32_t embeddedBegin;    // lines [embeddedBegin, embeddedEnd) are those of the embedded part alone
    int32_t embeddedEnd;
    int32_t textLength;
    int32_t boundary;
    bool built;
};

class CSettingsLoader : public CStringBufT<char> {
public:
    /// With load set, reads the external file and the embedded text before returning.
    explicit CSettingsLoader(bool load);
    ~CSettingsLoader() override;
    CSettingsLoader(const CSettingsLoader&) = delete;
    CSettingsLoader& operator=(const CSettingsLoader&) = delete;

    /// The loading sequence: payload offset, working directory, paths, external file, embedded text,
    /// disableexternal, then the per-user file.
    void Load();
    /// Reads the per-user file (UserSettingsPath) when it is this user's own and puts its text in
    /// front of the rest; it then counts as part of the external text as well.
    void LoadUserSettings();
    /// Removes the per-user file's text again (for runs that make something every user shares).
    void DropUserSettings();
    /// Sets workDir from the current directory, always ending in a separator.
    void UpdateWorkingDir();

    /// Works out where the embedded configuration block ends (payloadOffset).
    void ComputePayloadOffset();
    /// Appends the embedded configuration text; it counts as empty when the trailer does not fit.
    void LoadEmbedded();
    /// Normalises one source text (UTF-8 / UTF-16 LE / UTF-16 BE by mark, else the local encoding)
    /// to UTF-8 and appends it.
    void AppendText(const MyCString& text);
    /// The same for n bytes at source, which need not be a string of their own.
    void AppendText(const char* source, int n);

    /// First value of key (callback null) or every value in text order (callback given, result empty).
    /// Rebuilds the index first if the text changed since it was built, which after loading never happens.
    MyCString GetSetting(const MyCString& key, EnumCallback callback, void* context, bool embeddedOnly, bool toLocal);
    /// Every value of key like GetSetting, but the per-user file's values after all others: for the
    /// lists in which a later value overrides an earlier one, so that the user's own win there too.
    void EnumerateUserLast(const MyCString& key, EnumCallback callback, void* context, bool toLocal);
    /// Brings the index up to date with the text and externalLength; Load does it before returning.
    void IndexText();
    /// A change of the text's length makes the index stale; the same length leaves it alone, so the
    /// c_str() of a reader on another thread writes nothing that a lookup reads.
    void SetLength(int n) override;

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
    // Native code in the process reads the fields above by their place; new ones go below.
    CSettingsIndex index;
    int32_t userLength;  // bytes at the start of the text that came from the per-user file, its CR LF included
};

/// ${XDG_CONFIG_HOME:-$HOME/.config}/NAME/NAME.cfg, NAME being the executable's file name; empty when
/// neither variable names an absolute directory, or the path has no file name.
MyCString UserSettingsPath(const char* exePath);

/// The live configuration object while the launch runs; null before and after. Exported.
extern CSettingsLoader* pldr;

/// Expands "%NAME%", "$NAME", "%%" and "$$" in value. Reaches the built-ins through pldr.
MyCString ExpandVariables(const MyCString& value, bool utf8);

/// First value of key in the local encoding, not expanded.
MyCString GetFirstSetting(CSettingsLoader& settings, const char* key, bool embeddedOnly = false);
/// Every value of key in the local encoding, expanded, added to values in text order.
void GetAllSettings(CSettingsLoader& settings, const char* key, MyCStringArray& values);
/// The same with the per-user file's values last (EnumerateUserLast).
void GetAllSettingsUserLast(CSettingsLoader& settings, const char* key, MyCStringArray& values);

/// Walks a zero-terminated text line by line; the cursor is the inherited data pointer.
class CLineReader : public CBufferRefT<char> {
public:
    explicit CLineReader(const char* text) : CBufferRefT<char>(text, 0) {}
    /// Stores the next line without its break, or returns false at the end of the text.
    bool ReadLine(MyCString& line);
    /// The same without the copy: line points into the text.
    bool NextLine(const char*& line, int& lineLength);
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
