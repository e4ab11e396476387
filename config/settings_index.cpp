// The index of the configuration text's key lines: one walk over the text with the line reader's own
// breaks, each line chained to its leading word as it is met, so that a lookup visits only its key's
// lines.
#include <ctype.h>

#include "config/settings.h"

namespace {

// For every byte: its ASCII lower case if it is an ASCII letter, digit or "_", else 0.
struct CWordFold {
    unsigned char fold[256];
};

constexpr CWordFold MakeWordFold() {
    CWordFold t = {};
    for (int c = 0; c < 256; ++c) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') t.fold[c] = (unsigned char)c;
        if (c >= 'A' && c <= 'Z') t.fold[c] = (unsigned char)(c + 32);
    }
    return t;
}

constexpr CWordFold kWordFold = MakeWordFold();

inline unsigned char Fold(char c) { return kWordFold.fold[(unsigned char)c]; }

const uint32_t HASH_START = 2166136261u, HASH_FACTOR = 16777619u;

// Both are words of n bytes, so every byte folds to a non-zero value.
bool SameWord(const char* a, const char* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// For every byte: its ASCII fold when it is a word byte and the locale folds to its fold only bytes of
// the same ASCII fold, so that a chain finds every line strncasecmp matches with it; else 0.
void ComputeChained(unsigned char* chained) {
    unsigned char folded[256], ascii[256] = {0}, seen[256] = {0}, mixed[256] = {0};
    for (int c = 0; c < 256; ++c) {
        unsigned char f = (unsigned char)tolower(c), a = kWordFold.fold[c];
        folded[c] = f;
        if (!seen[f]) {
            seen[f] = 1;
            ascii[f] = a;
        } else if (ascii[f] != a) {
            mixed[f] = 1;
        }
    }
    for (int c = 0; c < 256; ++c) chained[c] = mixed[folded[c]] ? 0 : kWordFold.fold[c];
}

// Every lookup asks, and the answer costs 256 calls into the locale, so each thread keeps it for the
// locale it last saw. glibc gives each locale its own fold table, whose address tells a change.
const unsigned char* ChainedByLocale() {
#if defined(__GLIBC__)
    struct CCache {
        const int32_t* table;
        unsigned char chained[256];
    };
    static __thread CCache cache;
    const int32_t* table = *__ctype_tolower_loc();
    if (cache.table != table) {
        ComputeChained(cache.chained);
        cache.table = table;
    }
    return cache.chained;
#else
    static __thread unsigned char chained[256];
    ComputeChained(chained);
    return chained;
#endif
}

}  // namespace

void CSettingsIndex::Build(const char* text, int32_t length, int32_t boundary) {
    lines.SetLength(0);
    words.SetLength(0);
    slots.SetLength(0);
    wholeEnd = embeddedBegin = embeddedEnd = 0;
    textLength = length;
    this->boundary = boundary;
    built = true;
    if (!text) return;
    Resize(text, 16);

    // The embedded part is usually the whole text's tail, line for line. It is not when a zero byte
    // ends the whole text early, or when the external part's last break runs into the embedded text
    // (LF, then the CR LF that loading adds, then a CR); then the embedded part gets lines of its own,
    // chained after the others, so that every chain stays in index order.
    int32_t atBoundary = -1;
    AddLines(text, 0, &atBoundary);
    wholeEnd = lines.length;
    if (atBoundary >= 0) {
        embeddedBegin = atBoundary;
    } else {
        embeddedBegin = lines.length;
        AddLines(text, boundary, nullptr);
    }
    embeddedEnd = lines.length;
}

void CSettingsIndex::AddLines(const char* text, int32_t from, int32_t* atBoundary) {
    CLineReader reader(text + from);
    const char* line;
    int n;
    for (;;) {
        if (atBoundary && *atBoundary < 0 && reader.data == text + boundary) *atBoundary = lines.length;
        if (!reader.NextLine(line, n)) break;
        int i = 0;
        while (i < n && line[i] == ' ') ++i;
        int end = i;
        uint32_t hash = HASH_START;
        for (unsigned char f; end < n && (f = Fold(line[end])) != 0; ++end) hash = (hash ^ f) * HASH_FACTOR;
        if (end == i) continue;

        int32_t e = lines.length;
        CLine entry = {(int32_t)(line + i - text), -1};
        lines.Append(entry);
        int32_t s = Slot(text, line + i, end - i, hash);
        if (slots.data[s] >= 0) {
            CWord& word = words.data[slots.data[s]];
            lines.data[word.last].next = e;
            word.last = e;
            continue;
        }
        // The table stays at most half full, so a probe always ends at an empty slot.
        if (2 * (words.length + 1) > slots.length) {
            Resize(text, slots.length * 2);
            s = Slot(text, line + i, end - i, hash);
        }
        slots.data[s] = words.length;
        CWord word = {e, e, end - i, hash};
        words.Append(word);
    }
}

int32_t CSettingsIndex::Slot(const char* text, const char* word, int32_t n, uint32_t hash) const {
    uint32_t mask = (uint32_t)(slots.length - 1);
    for (uint32_t s = hash & mask;; s = (s + 1) & mask) {
        int32_t w = slots.data[s];
        if (w < 0) return (int32_t)s;
        const CWord& known = words.data[w];
        if (known.hash == hash && known.length == n && SameWord(text + lines.data[known.first].key, word, n))
            return (int32_t)s;
    }
}

void CSettingsIndex::Resize(const char* text, int32_t size) {
    slots.SetLength(size);
    for (int32_t i = 0; i < size; ++i) slots.data[i] = -1;
    for (int32_t w = 0; w < words.length; ++w) {
        const CWord& word = words.data[w];
        slots.data[Slot(text, text + lines.data[word.first].key, word.length, word.hash)] = w;
    }
}

bool CSettingsIndex::FindChain(const char* text, const char* key, int32_t keyLength, int32_t* first) const {
    *first = -1;
    if (keyLength <= 0) return false;
    const unsigned char* chained = ChainedByLocale();
    uint32_t hash = HASH_START;
    for (int32_t i = 0; i < keyLength; ++i) {
        unsigned char f = chained[(unsigned char)key[i]];
        if (!f) return false;
        hash = (hash ^ f) * HASH_FACTOR;
    }
    if (!text || slots.length == 0) return true;
    int32_t w = slots.data[Slot(text, key, keyLength, hash)];
    if (w >= 0) *first = words.data[w].first;
    return true;
}
