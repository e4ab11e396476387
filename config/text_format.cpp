// Normalising a source text to UTF-8, cutting the configuration text into lines, and the grammar of a
// setting line.
#include <ctype.h>
#include <langinfo.h>
#include <stdlib.h>
#include <strings.h>

#include "base/unicode.h"
#include "config/settings.h"

namespace {

bool IsNameByte(unsigned char c) { return isalnum(c) || c == '_'; }

// UTF-16 code units assembled from their bytes, so either byte order works on any host.
void AppendUtf16(CSettingsLoader& target, const unsigned char* bytes, int units, bool bigEndian) {
    CStringBufT<unsigned short> ucs;
    ucs.SetLength(units);
    for (int i = 0; i < units; ++i) {
        unsigned int first = bytes[2 * i], second = bytes[2 * i + 1];
        ucs.data[i] = (unsigned short)(bigEndian ? (first << 8) | second : first | (second << 8));
    }
    UnicodeString wide(ucs.data, units);
    Utf8String utf8(wide.c_str());
    target.Append(utf8.data, utf8.length);
}

// Bytes before the first zero byte or byte of 80 hexadecimal or more, 32 at a time: a large
// configuration is mostly ASCII, and every byte of it passes here.
int AsciiPrefix(const char* text, int n) {
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        uint64_t v[4];
        memcpy(v, text + i, 32);
        // A byte that is zero or has its high bit set sets its own high bit here; a byte after a zero
        // may too (the borrow), but the first marked byte is always a real one.
        if (((v[0] - ones) | v[0] | (v[1] - ones) | v[1] | (v[2] - ones) | v[2] | (v[3] - ones) | v[3]) & highs) break;
    }
    while (i < n && text[i] != 0 && (unsigned char)text[i] < 0x80) ++i;
    return i;
}

void AppendConverted(CSettingsLoader& target, const char* text, int n) {
    UnicodeString wide(text, n);
    Utf8String utf8(wide.c_str());
    target.Append(utf8.data, utf8.length);
}

// Local text to UTF-8, up to its first zero byte. The locale's conversion costs far more a byte than a
// copy, so ASCII is copied and only the pieces around other bytes are converted. Before a line's first
// byte of 80 hexadecimal or more every byte is an ASCII character, which reads the same in every
// locale. A piece may end at a line break in every encoding, since none uses CR or LF inside a
// character; in UTF-8 and in single-byte encodings, which use no byte below 80 hexadecimal inside a
// character, it may end at any ASCII byte. The byte that ends a piece goes with it, so that a character
// cut short there is judged as in the whole text (one "?" a byte), not as one cut short by the end of
// the text (dropped).
void AppendLocalText(CSettingsLoader& target, const char* text, int n) {
    const char* codeset = nl_langinfo(CODESET);
    bool asciiEndsAPiece = MB_CUR_MAX == 1 || (codeset && strcmp(codeset, "UTF-8") == 0);
    int i = 0;
    while (i < n) {
        int ascii = AsciiPrefix(text + i, n - i);
        target.Append(text + i, ascii);
        i += ascii;
        if (i >= n || text[i] == 0) return;
        int end = i;
        if (asciiEndsAPiece) {
            while (end < n && (unsigned char)text[end] >= 0x80) ++end;
        } else {
            while (end < n && text[end] != '\n' && text[end] != '\r' && text[end] != 0) ++end;
        }
        int stop = end < n ? end + 1 : end;
        AppendConverted(target, text + i, stop - i);
        if (end < n && text[end] == 0) return;
        i = stop;
    }
}

}  // namespace

void CSettingsLoader::AppendText(const MyCString& text) { AppendText(text.data, text.length); }

void CSettingsLoader::AppendText(const char* source, int n) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
    if (!bytes || n < 0) n = 0;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        Append(source + 3, n - 3);
        return;
    }
    if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        AppendUtf16(*this, bytes + 2, (n - 2) / 2, bytes[0] == 0xFE);
        return;
    }
    if (n == 0) return;
    AppendLocalText(*this, source, n);
}

bool CLineReader::NextLine(const char*& line, int& lineLength) {
    const char* p = data;
    if (!p || *p == 0) return false;
    const char* end = p + strcspn(p, "\r\n");
    line = p;
    lineLength = (int)(end - p);
    if (*end == '\r' || *end == '\n') {
        char first = *end++;
        if ((*end == '\r' || *end == '\n') && *end != first) ++end;
    }
    data = const_cast<char*>(end);
    return true;
}

bool CLineReader::ReadLine(MyCString& line) {
    const char* p;
    int n;
    if (!NextLine(p, n)) return false;
    line.Assign(p, n);
    return true;
}

bool MatchSettingLine(const char* line, int lineLength, const char* key, int keyLength, MyCString& value) {
    if (!line || lineLength < 0 || !key || keyLength < 0) return false;
    int i = 0;
    while (i < lineLength && line[i] == ' ') ++i;
    if (lineLength - i < keyLength) return false;
    if (strncasecmp(line + i, key, (size_t)keyLength) != 0) return false;
    i += keyLength;
    if (i < lineLength && IsNameByte((unsigned char)line[i])) return false;
    while (i < lineLength && line[i] == ' ') ++i;
    if (i < lineLength && line[i] == '=') ++i;
    while (i < lineLength && line[i] == ' ') ++i;
    value.Assign(line + i, lineLength - i);
    return true;
}
