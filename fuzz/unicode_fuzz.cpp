// The conversions between UTF-8, UTF-16, wide characters and the local encoding. The first byte picks
// the locale; the rest is taken as UTF-8 bytes, as UTF-16 units and as wide characters in turn, and the
// round trips that the conversions promise are checked.
#include <locale.h>
#include <stdint.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "fuzz_support.h"

namespace {

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strictly well-formed UTF-8 without zero bytes: shortest forms only, up to U+10FFFF. Surrogate code
// points (ED A0..BF) pass when allowSurrogates is set: the launcher's own decoder and encoder carry
// them through, the C library's may not.
bool IsStrictUtf8(const std::string& s, bool allowSurrogates) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b == 0) return false;
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (i + 1 >= n || !IsCont(p[i + 1])) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 2 >= n || !IsCont(p[i + 1]) || !IsCont(p[i + 2])) return false;
            if (b == 0xE0 && p[i + 1] < 0xA0) return false;
            if (b == 0xED && p[i + 1] >= 0xA0 && !allowSurrogates) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (i + 3 >= n || !IsCont(p[i + 1]) || !IsCont(p[i + 2]) || !IsCont(p[i + 3])) return false;
            if (b == 0xF0 && p[i + 1] < 0x90) return false;
            if (b == 0xF4 && p[i + 1] >= 0x90) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::wstring Wide(const UnicodeString& u) { return std::wstring(u.data ? u.data : L"", (size_t)u.length); }

void CheckWideInvariants(const UnicodeString& u) {
    for (int i = 0; i < u.length; ++i) {
        FUZZ_CHECK(u.data[i] != 0);
        FUZZ_CHECK((uint32_t)u.data[i] <= 0x10FFFF);
    }
    FUZZ_CHECK(u.data == nullptr || u.data[u.length] == 0);
}

// UTF-8 bytes -> wide -> UTF-8 -> wide: decoding what was encoded gives the same characters, and
// strict UTF-8 (surrogates included) survives byte for byte.
void Utf8RoundTrip(const std::string& bytes) {
    UnicodeStringFromUtf8 wide(bytes.data(), (int)bytes.size());
    FUZZ_CHECK(wide.length <= (int)bytes.size());
    CheckWideInvariants(wide);
    Utf8String utf8(wide.c_str());
    FUZZ_CHECK(utf8.length <= 4 * wide.length);
    UnicodeStringFromUtf8 again(utf8.data, utf8.length);
    FUZZ_CHECK(Wide(again) == Wide(wide));
    if (IsStrictUtf8(bytes, true)) FUZZ_CHECK(Str(utf8) == bytes);
}

// UTF-16 units -> wide -> UTF-16: always the same units up to the first zero unit, lone surrogates
// and pairs alike.
void Utf16RoundTrip(const std::vector<unsigned short>& units) {
    UnicodeString wide(units.data(), (int)units.size());
    CheckWideInvariants(wide);
    std::vector<unsigned short> want;
    for (unsigned short u : units) {
        if (u == 0) break;
        want.push_back(u);
    }
    UcsString back(wide.c_str());
    FUZZ_CHECK(std::vector<unsigned short>(back.data, back.data + back.length) == want);

    std::vector<unsigned short> terminated = want;
    terminated.push_back(0);
    UnicodeString unbounded(terminated.data(), -1);
    FUZZ_CHECK(Wide(unbounded) == Wide(wide));

    UcsString swapped(want.data(), (int)want.size());
    swapped.SwapByteOrder();
    swapped.SwapByteOrder();
    FUZZ_CHECK(std::vector<unsigned short>(swapped.data, swapped.data + swapped.length) == want);
}

// Wide characters -> UTF-8 -> wide and -> UTF-16 -> wide. Anything up to U+10FFFF survives UTF-8;
// UTF-16 keeps everything except a high surrogate followed by a low one, which becomes the pair's
// character (that is what such units mean).
void WideRoundTrip(const std::wstring& text) {
    Utf8String utf8(text.c_str());
    UnicodeStringFromUtf8 fromUtf8(utf8.data, utf8.length);
    std::wstring want;
    bool pairs = false;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = (uint32_t)text[i];
        want += c <= 0x10FFFF ? (wchar_t)c : L'?';
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && (uint32_t)text[i + 1] >= 0xDC00 &&
            (uint32_t)text[i + 1] <= 0xDFFF)
            pairs = true;
    }
    FUZZ_CHECK(Wide(fromUtf8) == want);

    UcsString ucs(text.c_str());
    FUZZ_CHECK(ucs.length <= 2 * (int)text.size());
    UnicodeString fromUcs(ucs.data, ucs.length);
    CheckWideInvariants(fromUcs);
    if (!pairs) FUZZ_CHECK(Wide(fromUcs) == want);
}

// The local encoding. Under a UTF-8 locale strict UTF-8 (without surrogates, which the C library
// refuses) is the local text itself; under any locale a second conversion changes nothing more.
void LocalConversions(const std::string& bytes, bool utf8Locale) {
    MyCString toUtf8 = LocalToUtf8(bytes.data(), (int)bytes.size());
    MyCString toUtf8Again = LocalToUtf8(toUtf8.data, toUtf8.length);
    FUZZ_CHECK(Str(toUtf8Again) == Str(toUtf8));

    MyCString local = Utf8ToLocal(bytes.data(), (int)bytes.size());
    if (!HasHighByte(bytes.data(), (int)bytes.size())) {
        FUZZ_CHECK(Str(local) == bytes);
        FUZZ_CHECK(Str(toUtf8) == bytes);
    }
    if (utf8Locale && IsStrictUtf8(bytes, false)) {
        FUZZ_CHECK(Str(local) == bytes);
        FUZZ_CHECK(Str(toUtf8) == bytes);
    }

    UnicodeString wide(bytes.data(), (int)bytes.size());
    FUZZ_CHECK(wide.length <= (int)bytes.size());
    MyCString back;
    WideToLocal(back, wide.c_str());
    if (utf8Locale) {
        UnicodeString again(back.data, back.length);
        FUZZ_CHECK(Wide(again) == Wide(wide));
    }
    // Characters the locale cannot hold, surrogates and values past U+10FFFF must not break it.
    std::wstring odd = Wide(wide) + L"\xD800x\xDFFF" + (wchar_t)0x10FFFF + (wchar_t)0x110000;
    WideToLocal(back, odd.c_str());
    FUZZ_CHECK((int)strlen(back.c_str()) == back.length);
}

const char* const kLocales[] = {"C.UTF-8", "C"};
int currentLocale = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int loc = data[0] & 1;
    if (loc != currentLocale) {
        FUZZ_CHECK(setlocale(LC_ALL, kLocales[loc]) != nullptr);
        currentLocale = loc;
    }
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Utf8RoundTrip(bytes);

    std::vector<unsigned short> units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back((unsigned short)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
    Utf16RoundTrip(units);

    // Four bytes a character, every value of 32 bits possible except the terminating zero.
    std::wstring text;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        uint32_t c;
        memcpy(&c, bytes.data() + i, 4);
        if (data[0] & 2) c %= 0x110000;  // mostly real code points, sometimes anything
        if (c != 0) text += (wchar_t)c;
    }
    WideRoundTrip(text);

    LocalConversions(bytes, loc == 0);
    return 0;
}
