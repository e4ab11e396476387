// JDK_JAVA_OPTIONS and argument files, as java reads them. The input is split at its first zero byte:
// the first part is the variable's value (with no "@" in it, so that no file is read), the second an
// argument file. Each reading is compared with a model written the other way round, as java's own
// reader works: pieces of a word collected between quotes and escapes, joined when the word ends.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launcher/jdk_options.h"

namespace {

bool FileBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> ModelFile(const std::string& t) {
    enum { FIND, TOKEN, QUOTE, ESCAPE, LEAD, COMMENT } state = FIND;
    std::vector<std::string> words, parts;
    size_t anchor = 0, n = t.size();
    char quote = '"';
    auto join = [&](size_t end) {
        std::string w;
        for (const std::string& p : parts) w += p;
        w += t.substr(anchor, end - anchor);
        parts.clear();
        return w;
    };
    for (size_t i = 0; i < n; ++i) {
        char c = t[i];
        if (state == FIND || state == LEAD) {
            while (FileBlank(c)) {
                if (++i >= n) return words;
                c = t[i];
            }
            state = state == FIND ? TOKEN : QUOTE;
            anchor = i;
        } else if (state == ESCAPE) {
            if (c == '\n' || c == '\r') {
                state = LEAD;
            } else {
                parts.push_back(std::string(1, c == 'n'   ? '\n'
                                               : c == 'r' ? '\r'
                                               : c == 't' ? '\t'
                                               : c == 'f' ? '\f'
                                                          : c));
                state = QUOTE;
            }
            anchor = i + 1;
            continue;
        } else if (state == COMMENT) {
            while (c != '\n' && c != '\r') {
                if (++i >= n) return words;
                c = t[i];
            }
            anchor = i + 1;
            state = FIND;
            continue;
        }
        if ((c == ' ' || c == '\t' || c == '\f') && state == QUOTE) continue;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r') {
            words.push_back(join(i));
            state = FIND;
        } else if (c == '#' && state != QUOTE) {
            state = COMMENT;
            anchor = i + 1;
        } else if (c == '\\' && state == QUOTE) {
            parts.push_back(t.substr(anchor, i - anchor));
            state = ESCAPE;
            anchor = i + 1;
        } else if ((c == '"' || c == '\'') && !(state == QUOTE && c != quote)) {
            if (anchor != i) parts.push_back(t.substr(anchor, i - anchor));
            anchor = i + 1;
            if (state == TOKEN) {
                quote = c;
                state = QUOTE;
            } else {
                state = TOKEN;
            }
        }
    }
    if (state == TOKEN || state == QUOTE) {
        if (anchor < n) parts.push_back(t.substr(anchor));
        anchor = n;
        if (!parts.empty()) words.push_back(join(n));
    }
    return words;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The variable's words, or false for an unmatched quote.
bool ModelWords(const std::string& v, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && Blank(v[i])) ++i;
        if (i >= v.size()) break;
        std::string w;
        while (i < v.size() && !Blank(v[i])) {
            if (v[i] == '"' || v[i] == '\'') {
                size_t close = v.find(v[i], i + 1);
                if (close == std::string::npos) return false;
                w += v.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                w += v[i++];
            }
        }
        words.push_back(w);
    }
    return true;
}

std::vector<std::string> Vec(MyCStringArray& a) {
    std::vector<std::string> v;
    for (int i = 0; i < a.Count(); ++i) v.push_back(a.Item(i));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t zero = input.find('\0');
    std::string value = input.substr(0, zero), file = zero == std::string::npos ? "" : input.substr(zero + 1);

    MyCStringArray fileWords;
    SplitArgumentFile(file.data(), (int)file.size(), fileWords);
    // Words holding a zero byte are cut there by the list; the model's are compared the same way.
    std::vector<std::string> model = ModelFile(file);
    for (std::string& w : model) w = w.substr(0, w.find('\0'));
    FUZZ_CHECK(Vec(fileWords) == model);

    if (value.find('@') == std::string::npos) {
        MyCStringArray words;
        MyCString error;
        std::vector<std::string> want;
        bool quotesClose = ModelWords(value, want);
        bool ok = SplitJdkJavaOptions(value.c_str(), words, error);
        if (!quotesClose) {
            // The quote, or a word before it that is refused first.
            FUZZ_CHECK(!ok && error.length > 0);
            FUZZ_CHECK(Str(error) == "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS" ||
                       (size_t)words.Count() <= want.size());
        } else if (ok) {
            FUZZ_CHECK(Vec(words) == want);
        } else {
            // Refused for what a word is: an option only java takes, or a main class.
            FUZZ_CHECK(error.length > 0 && strncmp(error.c_str(), "Error: ", 7) == 0);
            std::vector<std::string> got = Vec(words);
            FUZZ_CHECK(got.size() <= want.size() && std::equal(got.begin(), got.end(), want.begin()));
        }
        CJdkOptions options;
        bool read = ReadJdkJavaOptions(value.c_str(), options);
        FUZZ_CHECK(!read || ok);
        if (read) FUZZ_CHECK(options.error.length == 0);
        for (int i = 0; i < options.vmOptions.Count(); ++i) FUZZ_CHECK(options.vmOptions.Item(i)[0] == '-');
    }
    return 0;
}
