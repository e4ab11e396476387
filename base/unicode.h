// Wide, UTF-8 and UTF-16 strings. Every conversion between the local encoding, UTF-8 and UTF-16 goes
// through a UnicodeString; characters above U+FFFF survive every one of them.
#pragma once

#include <wchar.h>

#include "base/strings.h"

/// Wide text, one character per element: the pivot of every conversion.
class UnicodeString : public CStringBufT<wchar_t> {
public:
    UnicodeString() {}
    /// From narrow text in the local encoding (len -1: up to the zero byte). Bytes the locale cannot
    /// decode become "?"; an incomplete character at the very end is dropped.
    UnicodeString(const char* text, int len = -1);
    /// From UTF-16 code units, up to maxCount units (negative: no limit) or the first zero unit. A valid
    /// surrogate pair becomes one character; an unpaired surrogate stays a character of its own.
    UnicodeString(const unsigned short* units, int maxCount);
};

/// Wide text decoded from UTF-8 (one to four bytes a character). A malformed sequence gives one "?";
/// an incomplete sequence at the very end is dropped.
class UnicodeStringFromUtf8 : public UnicodeString {
public:
    UnicodeStringFromUtf8(const char* bytes, int len);
};

/// UTF-8 form of wide text; characters above U+FFFF take four bytes.
class Utf8String : public CStringBufT<char> {
public:
    explicit Utf8String(const wchar_t* text);
};

/// UTF-16 code units in the machine's byte order; characters above U+FFFF become surrogate pairs.
class UcsString : public CStringBufT<unsigned short> {
public:
    explicit UcsString(const wchar_t* text);
    UcsString(const unsigned short* units, int count) : CStringBufT<unsigned short>(units, count) {}
    void SwapByteOrder();
};

/// Replaces target's content with text in the local encoding; characters the locale cannot
/// represent become "?".
void WideToLocal(MyCString& target, const wchar_t* text);

/// Convenience pair used wherever a value crosses between the configuration (UTF-8) and the
/// process (local encoding).
MyCString Utf8ToLocal(const char* utf8, int len = -1);
MyCString LocalToUtf8(const char* local, int len = -1);

/// True when the text holds a byte of 80 hexadecimal or more.
bool HasHighByte(const char* text, int len);

/// True when len bytes are UTF-8 as RFC 3629 defines it: every sequence whole and in its shortest form,
/// no surrogate, nothing above U+10FFFF. Zero bytes count as characters.
bool IsStrictUtf8(const char* bytes, int len);
