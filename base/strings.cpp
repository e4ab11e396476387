#include "base/strings.h"

#include <stdio.h>
#include <unistd.h>

void LvrOutOfMemory() {
    static const char text[] = "lvr: out of memory\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
    abort();
}

void MyCString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void MyCString::FormatV(const char* format, va_list args) {
    Reserve(1024);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int k = vsnprintf(data, (size_t)capacity, format, copy);
        va_end(copy);
        if (k < 0) k = 0;
        if (k < capacity) {
            SetLength(k);
            return;
        }
        Reserve(k + 1);
    }
}
