// The launcher's narrow string and string list.
#pragma once

#include <stdarg.h>

#include "base/buffer.h"

/// Narrow text, in the local encoding or in UTF-8 where the caller says so. Returned by value.
class MyCString : public CStringBufT<char> {
public:
    MyCString(const char* source = nullptr, int len = -1) : CStringBufT<char>(source, len) {}
    MyCString(const CBufferRefT<char>& other) : CStringBufT<char>(other) {}
    MyCString(const MyCString& other) : CStringBufT<char>(other) {}
    MyCString(MyCString&& other) : CStringBufT<char>(static_cast<CStringBufT<char>&&>(other)) {}
    MyCString& operator=(const MyCString& other) {
        CStringBufT<char>::operator=(other);
        return *this;
    }
    MyCString& operator=(MyCString&& other) {
        CStringBufT<char>::operator=(static_cast<CStringBufT<char>&&>(other));
        return *this;
    }
    MyCString& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    void Append(const char* text) { CBufferT<char>::Append(text, Measure(text)); }
    void Append(const char* source, int count) { CBufferT<char>::Append(source, count); }
    void Append(const CBufferRefT<char>& view) { CBufferT<char>::Append(view); }
    void Append(char c) { CBufferT<char>::Append(c); }

    bool IsEmpty() const { return length == 0; }
    bool Equals(const char* text) const { return CompareTo(CStringRefT<char>(text)) == 0; }

    /// printf-style formatting that grows the block until the whole text fits.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
};

/// A list of strings kept as one byte pool plus one offset per string, so the pool may move.
class MyCStringArray : public CBufferT<int> {
public:
    MyCStringArray() {}
    ~MyCStringArray() override { pool.FreeData(); }

    void Add(const char* text) {
        CBufferT<int>::Append(pool.length);
        pool.Append(text, text ? (int)strlen(text) : 0);
        pool.Append('\0');
    }
    int Count() const { return length; }
    /// Valid until the next Add.
    char* Item(int i) { return pool.data + data[i]; }
    void Clear() {
        SetLength(0);
        pool.SetLength(0);
    }

    CBufferT<char> pool;
};
