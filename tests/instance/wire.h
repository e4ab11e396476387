// The message format as the tests write it themselves, independently of the launcher's encoder.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace instancetest {

inline std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += (char)(v >> (8 * i));
    return s;
}

inline std::string Body(const std::vector<std::string>& strings) {
    std::string body;
    for (const std::string& s : strings) body += Le32((uint32_t)s.size()) + s;
    return body;
}

inline std::string Header(uint32_t count, uint32_t length, uint32_t format = 1, const char* mark = "LVRI") {
    return std::string(mark, 4) + Le32(format) + Le32(count) + Le32(length);
}

/// A whole message: the working directory first, then the arguments.
inline std::string Whole(const std::vector<std::string>& strings) {
    return Header((uint32_t)strings.size(), (uint32_t)Body(strings).size()) + Body(strings);
}

}  // namespace instancetest
