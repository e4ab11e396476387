// What every fuzz target shares: a property check that stops the run with a readable reason, and
// conversions between the launcher's strings and std::string.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "base/strings.h"

#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                           \
        }                                                                                      \
    } while (0)

inline std::string Str(const CBufferRefT<char>& s) {
    return s.data ? std::string(s.data, (size_t)s.length) : std::string();
}

inline MyCString My(const std::string& s) { return MyCString(s.data(), (int)s.size()); }
