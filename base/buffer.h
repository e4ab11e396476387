// Views, growable buffers and zero-terminated string buffers: the one family that carries every piece
// of text and every growable array in the launcher. Blocks come from realloc and go back with free;
// nothing here throws, shares a block or counts references.
#pragma once

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/// Ends the process when the allocator gives up; there is nothing sensible to go on with.
[[noreturn]] void LvrOutOfMemory();

/// A view on elements that somebody else owns. Never allocates, copies or frees.
template <class T>
class CBufferRefT {
public:
    CBufferRefT(const T* p = nullptr, int n = 0) : data(const_cast<T*>(p)), length(n) {}
    virtual ~CBufferRefT() {}

    T* data;     // first element, may be null
    int length;  // number of elements
};

/// An owning growable buffer: capacity grows to 8 elements first, then doubles, and never shrinks.
template <class T>
class CBufferT : public CBufferRefT<T> {
public:
    using CBufferRefT<T>::data;
    using CBufferRefT<T>::length;

    CBufferT(const T* source = nullptr, int count = 0) : CBufferRefT<T>(nullptr, 0), capacity(0) {
        if (count > 0) Append(source, count);
    }
    ~CBufferT() override { FreeData(); }
    CBufferT(const CBufferT&) = delete;
    CBufferT& operator=(const CBufferT&) = delete;

    /// Makes room for at least n elements by the growth rule; never shrinks.
    void Reserve(int n) {
        if (capacity >= n) return;
        int64_t cap = capacity;
        if (cap < 8) cap = 8;
        if (n > 8) {
            cap *= 2;
            if (cap < n) cap = ((int64_t)n + 11) & ~(int64_t)7;
        }
        if (cap > INT32_MAX || (uint64_t)cap * sizeof(T) > SIZE_MAX) LvrOutOfMemory();
        void* block = realloc(data, (size_t)cap * sizeof(T));
        if (!block) LvrOutOfMemory();
        data = static_cast<T*>(block);
        capacity = (int)cap;
    }

    virtual void SetLength(int n) {
        Reserve(n);
        length = n;
    }

    /// Opens room for count elements at position (0 <= position <= length) and returns the first.
    T* InsertGap(int position, int count) {
        int old = length;
        if ((int64_t)old + count > INT32_MAX - 1) LvrOutOfMemory();
        SetLength(old + count);
        if (position < old) memmove(data + position + count, data + position, (size_t)(old - position) * sizeof(T));
        return data + position;
    }

    void Append(const T* source, int count) {
        if (count < 0) count = 0;
        T* gap = InsertGap(length, count);
        if (count > 0) memcpy(gap, source, (size_t)count * sizeof(T));
    }
    void Append(const CBufferRefT<T>& view) { Append(view.data, view.length); }
    void Append(T element) { *InsertGap(length, 1) = element; }

    /// Runs SetLength through the virtual slot first, so a string buffer always has a terminated block.
    T* Data() {
        SetLength(length);
        return data;
    }

    /// Hands the block to the caller, who releases it with free.
    T* TakeData() {
        T* block = data;
        data = nullptr;
        length = 0;
        capacity = 0;
        return block;
    }
    void FreeData() { free(TakeData()); }

    // Narrow-text members; only instantiated for char.
    int CharAt(int position, int fallback) const {
        return (position >= 0 && position < length) ? (int)(signed char)data[position] : fallback;
    }
    int CompareTo(const CBufferRefT<char>& other) const { return CompareText(other, false); }
    int CompareToIgnoreCase(const CBufferRefT<char>& other) const { return CompareText(other, true); }

    int capacity;

private:
    int CompareText(const CBufferRefT<char>& other, bool ignoreCase) const {
        int m = length < other.length ? length : other.length;
        int i = 0;
        for (; i < m; ++i) {
            unsigned char a = (unsigned char)data[i], b = (unsigned char)other.data[i];
            if (a == b) continue;
            if (ignoreCase && toupper(a) == toupper(b)) continue;
            break;
        }
        int mine = CharAt(i, 0);
        int theirs = (i >= 0 && i < other.length) ? (int)(signed char)other.data[i] : 0;
        return mine - theirs;
    }
};

/// A buffer that always keeps a zero element after its last element.
template <class T>
class CStringBufT : public CBufferT<T> {
public:
    using CBufferT<T>::data;
    using CBufferT<T>::length;

    CStringBufT(const T* source = nullptr, int len = -1) {
        if (len == -1) len = Measure(source);
        // Most strings start empty (every lookup's result does): straight to the terminated block.
        if (len > 0)
            this->Append(source, len);
        else
            SetLength(0);
    }
    CStringBufT(const CBufferRefT<T>& other) { this->Append(other.data, other.length); }
    CStringBufT(const CStringBufT& other) : CBufferT<T>() { this->Append(other.data, other.length); }
    CStringBufT(CStringBufT&& other) : CBufferT<T>() { Steal(other); }
    CStringBufT& operator=(const CStringBufT& other) {
        if (this != &other) Assign(other.data, other.length);
        return *this;
    }
    CStringBufT& operator=(CStringBufT&& other) {
        if (this != &other) {
            this->FreeData();
            Steal(other);
        }
        return *this;
    }

    void SetLength(int n) override {
        this->Reserve(n + 1);
        data[n] = 0;
        length = n;
    }

    /// Replaces the content; the block stays.
    void Assign(const T* source, int len = -1) {
        if (len == -1) len = Measure(source);
        SetLength(0);
        this->Append(source, len);
    }

    /// The text, never null (a moved-from or freed string gets its block back here).
    const T* c_str() { return this->Data(); }

    static int Measure(const T* source) {
        if (!source) return 0;
        if constexpr (sizeof(T) == 1) return (int)strlen(reinterpret_cast<const char*>(source));
        int n = 0;
        while (source[n] != 0) ++n;
        return n;
    }

private:
    // A returned string hands its block over; the moved-from one gets a new block on its next use.
    void Steal(CStringBufT& other) {
        int len = other.length, capacity = other.capacity;
        data = other.TakeData();
        length = len;
        this->capacity = capacity;
    }
};

/// A view on narrow text; measures zero-terminated text when no length is given.
template <class T>
class CStringRefT;

template <>
class CStringRefT<char> : public CBufferRefT<char> {
public:
    CStringRefT(const char* p, int len = -1) : CBufferRefT<char>(p, len == -1 ? (p ? (int)strlen(p) : 0) : len) {}
};
