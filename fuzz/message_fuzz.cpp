// Message overrides: unescaping a configured text, and filling a template in which only "%s" and "%%"
// mean anything. The input is a template followed by up to seven arguments, separated by zero bytes.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/launch.h"

namespace {

std::string ModelUnescape(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\') {
            out += t[i];
            continue;
        }
        if (++i >= t.size()) break;
        char c = t[i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    }
    return out;
}

std::string ModelFormat(const std::string& t, const std::vector<std::string>& args, int argCount) {
    std::string out;
    int next = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == 's') {
            if (next < argCount) out += args[(size_t)next];
            ++next;
            ++i;
        } else if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p <= end && parts.size() < 8) {
        size_t n = strnlen(p, (size_t)(end - p));
        parts.emplace_back(p, n);
        p += n + 1;
    }
    const std::string& templ = parts[0];
    std::vector<std::string> args(parts.begin() + 1, parts.end());

    // Exactly sized copies, so a read past a terminator is caught.
    std::vector<char*> owned;
    auto copy = [&](const std::string& s) {
        char* c = static_cast<char*>(malloc(s.size() + 1));
        memcpy(c, s.c_str(), s.size() + 1);
        owned.push_back(c);
        return c;
    };
    char* t = copy(templ);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(copy(a));

    FUZZ_CHECK(Str(UnescapeMessageText(t)) == ModelUnescape(templ));

    // As many arguments as given, none, and more placeholders than arguments.
    for (int argCount : {(int)argv.size(), 0}) {
        MyCString formatted = FormatMessageTemplate(t, argv.empty() ? nullptr : argv.data(), argCount);
        FUZZ_CHECK(Str(formatted) == ModelFormat(templ, args, argCount));
    }
    MyCString unescapedThenFormatted =
        FormatMessageTemplate(UnescapeMessageText(t).c_str(), argv.data(), (int)argv.size());
    FUZZ_CHECK(Str(unescapedThenFormatted) == ModelFormat(ModelUnescape(templ), args, (int)argv.size()));

    for (char* c : owned) free(c);
    return 0;
}
