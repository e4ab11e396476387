// Normalising a source text to UTF-8, cutting the configuration text into lines, and the grammar of a
// setting line.
#include <ctype.h>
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

}  // namespace

void CSettingsLoader::AppendText(const MyCString& text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data);
    int n = bytes ? text.length : 0;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        Append(text.data + 3, n - 3);
        return;
    }
    if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        AppendUtf16(*this, bytes + 2, (n - 2) / 2, bytes[0] == 0xFE);
        return;
    }
    if (n == 0) return;
    if (!HasHighByte(text.data, n)) {
        // ASCII reads the same in every locale; only the stop at a zero byte remains.
        Append(text.data, (int)strnlen(text.data, (size_t)n));
        return;
    }
    UnicodeString wide(text.data, n);
    Utf8String utf8(wide.c_str());
    Append(utf8.data, utf8.length);
}

bool CLineReader::ReadLine(MyCString& line) {
    const char* p = data;
    if (!p || *p == 0) return false;
    const char* end = p;
    while (*end != 0 && *end != '\r' && *end != '\n') ++end;
    line.Assign(p, (int)(end - p));
    if (*end == '\r' || *end == '\n') {
        char first = *end++;
        if ((*end == '\r' || *end == '\n') && *end != first) ++end;
    }
    data = const_cast<char*>(end);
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
