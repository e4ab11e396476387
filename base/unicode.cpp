#include "base/unicode.h"

#include <limits.h>
#include <stdlib.h>

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

UnicodeString::UnicodeString(const char* text, int len) {
    if (!text) return;
    if (len == -1) len = (int)strlen(text);
    SetLength(len);  // one character per byte at most
    int o = 0;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (int i = 0; i < len;) {
        wchar_t wc = 0;
        size_t used = mbrtowc(&wc, text + i, (size_t)(len - i), &state);
        if (used == 0) break;  // a zero byte ends the text
        if (used == (size_t)-2) break;
        if (used == (size_t)-1) {
            // Not text in this locale: keep going, so one bad byte costs one character.
            memset(&state, 0, sizeof state);
            data[o++] = L'?';
            ++i;
            continue;
        }
        data[o++] = wc;
        i += (int)used;
    }
    SetLength(o);
}

UnicodeString::UnicodeString(const unsigned short* units, int maxCount) {
    if (!units) return;
    int n = 0;
    while ((maxCount < 0 || n < maxCount) && units[n] != 0) ++n;
    SetLength(n);
    int o = 0;
    for (int i = 0; i < n; ++i) {
        unsigned int u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            data[o++] = (wchar_t)(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            data[o++] = (wchar_t)u;
        }
    }
    SetLength(o);
}

UnicodeStringFromUtf8::UnicodeStringFromUtf8(const char* bytes, int len) {
    if (!bytes || len <= 0) return;
    SetLength(len);
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    int i = 0, o = 0;
    while (i < len) {
        unsigned char b = in[i];
        if (b < 0x80) {
            data[o++] = b;
            ++i;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 3 > len) break;
            unsigned int c = b & 0x0F;
            int x = i + 1;
            if (IsContinuation(in[x])) {
                c = (c << 6) | (in[x] & 0x3F);
                ++x;
            }
            if (IsContinuation(in[x])) {
                c = (c << 6) | (in[x] & 0x3F);
                data[o++] = (wchar_t)c;
                i = x + 1;
            } else {
                data[o++] = L'?';
                i = x;
            }
        } else if ((b & 0xE0) == 0xC0) {
            if (i + 2 > len) break;
            if (IsContinuation(in[i + 1])) {
                data[o++] = (wchar_t)(((b & 0x1F) << 6) | (in[i + 1] & 0x3F));
                i += 2;
            } else {
                data[o++] = L'?';
                ++i;
            }
        } else if ((b & 0xF8) == 0xF0) {
            if (i + 4 > len) break;
            unsigned int c = ((unsigned int)(b & 0x07) << 18) | ((unsigned int)(in[i + 1] & 0x3F) << 12) |
                             ((unsigned int)(in[i + 2] & 0x3F) << 6) | (in[i + 3] & 0x3F);
            bool wellFormed = IsContinuation(in[i + 1]) && IsContinuation(in[i + 2]) && IsContinuation(in[i + 3]) &&
                              c >= 0x10000 && c <= 0x10FFFF;
            if (wellFormed) {
                data[o++] = (wchar_t)c;
                i += 4;
            } else {
                data[o++] = L'?';
                ++i;
            }
        } else {
            data[o++] = L'?';
            ++i;
        }
    }
    data[o] = 0;
    // The decoded text may itself hold a zero character (an encoded zero byte); it ends the text.
    int n = 0;
    while (n < o && data[n] != 0) ++n;
    SetLength(n);
}

Utf8String::Utf8String(const wchar_t* text) {
    if (!text) return;
    int k = (int)wcslen(text);
    if (k > (INT_MAX - 1) / 4) LvrOutOfMemory();
    SetLength(4 * k);
    unsigned char* out = reinterpret_cast<unsigned char*>(data);
    int o = 0;
    for (int i = 0; i < k; ++i) {
        unsigned int c = (unsigned int)text[i];
        if (c <= 0x7F) {
            out[o++] = (unsigned char)c;
        } else if (c <= 0x7FF) {
            out[o++] = (unsigned char)(0xC0 | (c >> 6));
            out[o++] = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c <= 0xFFFF) {
            out[o++] = (unsigned char)(0xE0 | (c >> 12));
            out[o++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            out[o++] = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out[o++] = (unsigned char)(0xF0 | (c >> 18));
            out[o++] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            out[o++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            out[o++] = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            out[o++] = '?';  // not a Unicode character at all
        }
    }
    SetLength(o);
}

UcsString::UcsString(const wchar_t* text) {
    if (!text) return;
    int k = (int)wcslen(text);
    if (k > (INT_MAX - 1) / 2) LvrOutOfMemory();
    SetLength(2 * k);
    int o = 0;
    for (int i = 0; i < k; ++i) {
        unsigned int c = (unsigned int)text[i];
        if (c <= 0xFFFF) {
            data[o++] = (unsigned short)c;
        } else if (c <= 0x10FFFF) {
            c -= 0x10000;
            data[o++] = (unsigned short)(0xD800 + (c >> 10));
            data[o++] = (unsigned short)(0xDC00 + (c & 0x3FF));
        } else {
            data[o++] = '?';
        }
    }
    SetLength(o);
}

void UcsString::SwapByteOrder() {
    for (int i = 0; i < length; ++i) data[i] = (unsigned short)((data[i] >> 8) | (data[i] << 8));
}

void WideToLocal(MyCString& target, const wchar_t* text) {
    target.SetLength(0);
    if (!text) return;
    int k = (int)wcslen(text);
    if (k > (INT_MAX - 1) / 4) LvrOutOfMemory();
    target.Reserve(4 * k + 1);
    mbstate_t state;
    memset(&state, 0, sizeof state);
    char one[MB_LEN_MAX];
    int o = 0;
    for (int i = 0; i < k; ++i) {
        size_t n = wcrtomb(one, text[i], &state);
        if (n == (size_t)-1) {
            memset(&state, 0, sizeof state);
            one[0] = '?';
            n = 1;
        }
        // Four bytes a character is the rule, not a promise: a locale that needs more grows the block.
        if (o + (int)n + 1 > target.capacity) target.Reserve(o + (int)n + 1);
        memcpy(target.data + o, one, n);
        o += (int)n;
    }
    target.SetLength(o);
}

MyCString Utf8ToLocal(const char* utf8, int len) {
    if (!utf8) return MyCString();
    if (len == -1) len = (int)strlen(utf8);
    MyCString out;
    if (!HasHighByte(utf8, len)) {
        out.Append(utf8, len);
        return out;
    }
    UnicodeStringFromUtf8 wide(utf8, len);
    WideToLocal(out, wide.c_str());
    return out;
}

MyCString LocalToUtf8(const char* local, int len) {
    if (!local) return MyCString();
    if (len == -1) len = (int)strlen(local);
    if (!HasHighByte(local, len)) return MyCString(local, len);
    UnicodeString wide(local, len);
    Utf8String utf8(wide.c_str());
    return MyCString(utf8);
}

bool HasHighByte(const char* text, int len) {
    for (int i = 0; i < len; ++i)
        if ((unsigned char)text[i] >= 0x80) return true;
    return false;
}

bool IsStrictUtf8(const char* bytes, int len) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    for (int i = 0; i < len;) {
        unsigned char b = in[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the length and the range the second byte must lie in, which rules out
        // overlong forms, surrogates and values beyond U+10FFFF at once.
        int n;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (len - i < n || in[i + 1] < low || in[i + 1] > high) return false;
        for (int k = 2; k < n; ++k)
            if (!IsContinuation(in[i + k])) return false;
        i += n;
    }
    return true;
}
