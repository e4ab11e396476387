// Runs jvm_driver (one VM scenario per process) and picks its output apart.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace jvmtest {

inline lvrtest::RunResult RunDriver(const std::string& scenario, const std::string& libjvm,
                                    const std::vector<std::string>& items,
                                    const lvrtest::RunOptions& options = lvrtest::RunOptions()) {
    std::vector<std::string> argv = {JVM_DRIVER, scenario, libjvm};
    argv.insert(argv.end(), items.begin(), items.end());
    // Trace lines would change what the runtime's output is compared with, unless a test asks for them.
    lvrtest::RunOptions o = options;
    if (!o.setEnv.count("LVR_TRACE")) o.unsetEnv.push_back("LVR_TRACE");
    return lvrtest::Run(argv, o);
}

using lvrtest::Lines;

/// The code points of UTF-8 text in lower-case hexadecimal, separated by blanks, as JvmProbe prints them.
inline std::string CodePoints(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = (unsigned char)utf8[i];
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        unsigned c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | ((unsigned char)utf8[i + k] & 0x3F);
        i += 1 + extra;
        char hex[16];
        snprintf(hex, sizeof hex, "%x", c);
        if (!out.empty()) out += ' ';
        out += hex;
    }
    return out;
}

}  // namespace jvmtest
