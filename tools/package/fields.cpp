#include "tools/package/fields.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

namespace lvrpack {

namespace {

// Characters that mail addresses reserve: in a name they would need quoting, and a comma would make
// the field two contacts.
const char kAddressSpecials[] = "()<>[]:;@\\,\"";

bool WordChar(unsigned char c) { return isalnum(c) || c == '_'; }

// A domain name as the mail-address check of lintian takes it: at least two labels of letters,
// digits and inner hyphens, and a top-level label that is a name, not a number.
std::string HostProblem(const std::string& host) {
    if (host.empty()) return "the address has no host after \"@\"";
    if (host.size() > 253) return "the host name is longer than 253 characters";
    std::string lower = host;
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    if (lower == "localhost" || lower.find(".localhost") != std::string::npos ||
        lower.find("localdomain") != std::string::npos)
        return "the host " + host + " is this machine; give an address others can write to";
    size_t start = 0, labels = 0;
    std::string last;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        std::string label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](unsigned char c) { return isalnum(c) || c == '-'; }))
            return "the host " + host + " is no domain name";
        ++labels;
        last = label;
        start = dot + 1;
    }
    if (labels < 2) return "the host " + host + " is no domain name (it has no \".\")";
    bool punycode = last.compare(0, 4, "xn--") == 0;
    if (last.size() < 2 ||
        (!punycode && !std::all_of(last.begin(), last.end(), [](unsigned char c) { return isalpha(c) != 0; })))
        return "the host " + host + " has no top-level domain";
    return "";
}

// The part before "@" as a dot-atom: the characters a mail address takes unquoted, no dot at either
// end or next to another.
std::string UserProblem(const std::string& user) {
    if (user.empty()) return "the address has nothing before \"@\"";
    if (user.front() == '.' || user.back() == '.' || user.find("..") != std::string::npos)
        return "the address " + user + "@... has a misplaced \".\"";
    for (unsigned char c : user)
        if (!isalnum(c) && !strchr("!#$%&'*+/=?^_`{|}~.-", c))
            return "the address holds a character a mail address cannot have unquoted";
    return "";
}

}  // namespace

bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = (unsigned char)s[i];
        size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (more == 9 || (more > 0 && c < 0xC2) || i + more >= s.size() + (more == 0)) return false;
        for (size_t k = 1; k <= more; ++k)
            if (((unsigned char)s[i + k] >> 6) != 2) return false;
        i += more + 1;
    }
    return true;
}

std::string Trimmed(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

std::string PackageNameProblem(const std::string& name) {
    if (name.size() < 2) return "it is shorter than two characters";
    if (!islower((unsigned char)name[0]) && !isdigit((unsigned char)name[0]))
        return "it does not start with a lower-case letter or a digit";
    for (unsigned char c : name)
        if (!(islower(c) || isdigit(c)) && c != '+' && c != '-' && c != '.')
            return "it holds characters other than lower-case letters, digits, \"+\", \"-\" and \".\"";
    return "";
}

std::string PackageVersionProblem(const std::string& version) {
    if (version.empty()) return "it is empty";
    std::string rest = version;
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        std::string epoch = rest.substr(0, colon);
        if (epoch.empty() || epoch.size() > 9 ||
            !std::all_of(epoch.begin(), epoch.end(), [](unsigned char c) { return isdigit(c); }))
            return "its epoch (before \":\") is not a number";
        rest = rest.substr(colon + 1);
    }
    size_t dash = rest.rfind('-');
    std::string upstream = dash == std::string::npos ? rest : rest.substr(0, dash);
    if (dash != std::string::npos) {
        std::string revision = rest.substr(dash + 1);
        if (revision.empty()) return "its revision (after the last \"-\") is empty";
        for (unsigned char c : revision)
            if (!isalnum(c) && c != '+' && c != '.' && c != '~')
                return "its revision (after the last \"-\") holds characters other than letters, digits, \"+\", "
                       "\".\" and \"~\"";
    }
    if (upstream.empty() || !isdigit((unsigned char)upstream[0])) return "it does not start with a digit";
    for (unsigned char c : upstream)
        if (!isalnum(c) && c != '.' && c != '+' && c != '~' && c != '-' && c != ':')
            return "it holds characters other than letters, digits, \".\", \"+\", \"~\", \"-\" and \":\"";
    return "";
}

bool IsNativeVersion(const std::string& version) {
    size_t colon = version.find(':');
    return version.find('-', colon == std::string::npos ? 0 : colon + 1) == std::string::npos;
}

std::string FieldTextProblem(const std::string& text) {
    if (Trimmed(text).empty()) return "it is empty";
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return "it holds a line break or another control character";
    if (!IsUtf8(text)) return "it is not UTF-8";
    return "";
}

std::string MaintainerProblem(const std::string& text) {
    std::string problem = FieldTextProblem(text);
    if (!problem.empty()) return problem;
    const std::string form = " (\"Name <user@example.org>\")";
    std::string t = Trimmed(text);
    size_t open = t.find('<');
    if (open == std::string::npos || t.back() != '>' || t.find('<', open + 1) != std::string::npos ||
        t.find('>') != t.size() - 1)
        return "it is not one name and one address in angle brackets" + form;
    std::string name = Trimmed(t.substr(0, open));
    std::string address = t.substr(open + 1, t.size() - open - 2);
    if (name.empty()) return "it has no name before the address" + form;
    if (name.find_first_of(kAddressSpecials) != std::string::npos)
        return "the name holds one of the characters " + std::string(kAddressSpecials) +
               ", which mail addresses reserve";
    size_t at = address.rfind('@');
    if (at == std::string::npos) return "the address has no \"@\"" + form;
    std::string user = address.substr(0, at);
    if (!(problem = UserProblem(user)).empty()) return problem;
    if (!(problem = HostProblem(address.substr(at + 1))).empty()) return problem;
    if (name == "root" || user == "root") return "root is no maintainer; name the person or team who answers for it";
    return "";
}

std::string DescriptionProblem(const std::string& text, const std::string& name) {
    std::string problem = FieldTextProblem(text);
    if (!problem.empty()) return problem;
    std::string t = Trimmed(text);
    if (t.find_first_of(" \t") == std::string::npos) return "it is a single word; say what the application does";
    // As Debian checks it: the name, matched in any case, then a word boundary.
    bool startsWithName =
        !name.empty() && t.size() >= name.size() && strncasecmp(t.c_str(), name.c_str(), name.size()) == 0 &&
        (t.size() == name.size() || WordChar((unsigned char)name.back()) != WordChar((unsigned char)t[name.size()]));
    if (startsWithName) return "it starts with the package's name " + name + ", which Debian shows beside it anyway";
    return "";
}

}  // namespace lvrpack
