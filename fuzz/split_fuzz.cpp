// Splitting an argv value into words, in place, against a model of the quoting rules: blanks separate,
// double quotes group and vanish, a backslash escapes (inside quotes only a quote or a backslash).
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "jvm/jvm_bridge.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> Model(const std::string& t) {
    std::vector<std::string> words;
    size_t n = t.size(), r = 0;
    auto at = [&](size_t i) { return i < n ? t[i] : '\0'; };
    bool quoted = false;
    for (;;) {
        while (IsBlank(at(r))) ++r;
        if (r >= n) break;
        std::string word;
        for (;;) {
            char c = at(r);
            if (c == '\0' || (!quoted && IsBlank(c))) break;
            if (c == '"') {
                quoted = !quoted;
                ++r;
            } else if (c == '\\' && (quoted ? (at(r + 1) == '\\' || at(r + 1) == '"') : at(r + 1) != '\0')) {
                word += at(r + 1);
                r += 2;
            } else {
                word += c;
                ++r;
            }
        }
        words.push_back(word);
        if (at(r) == '\0') break;
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One value as the configuration delivers it: up to its first zero byte.
    std::string value(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> want = Model(value);

    // Exactly the value's bytes and its terminator, so a write past them is caught.
    char* text = static_cast<char*>(malloc(value.size() + 1));
    memcpy(text, value.c_str(), value.size() + 1);
    CBufferT<char*> list;
    list.Append(nullptr);  // words are appended after what the list already holds
    int count = SplitArguments(list, text);
    FUZZ_CHECK(count == list.length);
    FUZZ_CHECK(count == (int)want.size() + 1);
    FUZZ_CHECK(list.data[0] == nullptr);
    for (int i = 1; i < count; ++i) {
        FUZZ_CHECK(list.data[i] >= text && list.data[i] <= text + value.size());
        if (i > 1) FUZZ_CHECK(list.data[i] > list.data[i - 1]);
        FUZZ_CHECK(std::string(list.data[i]) == want[(size_t)i - 1]);
    }
    free(text);
    return 0;
}
