// lvr-pack's checks of a Debian package's fields and a menu entry's values. The input is split at
// zero bytes into package name, version, maintainer, description, title, categories and MIME types;
// what follows the seventh zero byte is an icon file. Whatever the checks take must come out of the
// control file and the desktop entry exactly as it went in, on its own line and under its own key;
// an icon taken must be of a size the theme has and land in its directory.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/executable/layout.h"
#include "tools/package/desktop.h"
#include "tools/package/fields.h"
#include "tools/package/icon.h"

using namespace lvrpack;

namespace {

const unsigned kThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        FUZZ_CHECK(end != std::string::npos);  // every line ends
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool OneLine(const std::string& value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return IsUtf8(value) && !Trimmed(value).empty();
}

// A desktop entry's string value as a reader gets it: the format's escapes undone.
std::string Unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        FUZZ_CHECK(i + 1 < value.size());
        char c = value[++i];
        FUZZ_CHECK(c == '\\');  // the only escape the writer needs
        out += c;
    }
    return out;
}

// A list value: items ending in ";" each.
std::vector<std::string> ListItems(const std::string& value) {
    std::vector<std::string> items;
    FUZZ_CHECK(!value.empty() && value.back() == ';');
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find(';', at);
        items.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

void CheckControlFields(const std::vector<std::string>& f) {
    const std::string& name = f[0];
    bool nameOk = PackageNameProblem(name).empty();
    if (nameOk) {
        FUZZ_CHECK(name.size() >= 2 && (islower((unsigned char)name[0]) || isdigit((unsigned char)name[0])));
        for (unsigned char c : name) FUZZ_CHECK(islower(c) || isdigit(c) || strchr("+-.", c));
    }
    bool version = PackageVersionProblem(f[1]).empty();
    if (version) {
        FUZZ_CHECK(f[1].find_first_of(" \t\r\n_/") == std::string::npos);
        size_t colon = f[1].find(':');
        std::string rest = colon == std::string::npos ? f[1] : f[1].substr(colon + 1);
        FUZZ_CHECK(!rest.empty() && isdigit((unsigned char)rest[0]));
        FUZZ_CHECK(IsNativeVersion(f[1]) == (rest.find('-') == std::string::npos));
    }
    bool maintainer = MaintainerProblem(f[2]).empty();
    if (maintainer) {
        // One name and one address: exactly one "<", the ">" last, one "@" between them.
        std::string t = Trimmed(f[2]);
        size_t open = t.find('<');
        FUZZ_CHECK(open != std::string::npos && open > 0 && t.find('<', open + 1) == std::string::npos);
        FUZZ_CHECK(t.back() == '>' && t.find('>') == t.size() - 1);
        std::string address = t.substr(open + 1, t.size() - open - 2);
        FUZZ_CHECK(std::count(address.begin(), address.end(), '@') == 1);
        FUZZ_CHECK(t.substr(0, open).find_first_of(",\"@") == std::string::npos);
        FUZZ_CHECK(address.find_first_of(" ,<>") == std::string::npos);
    }
    bool description = DescriptionProblem(f[3], name).empty();
    if (description) FUZZ_CHECK(Trimmed(f[3]).find(' ') != std::string::npos);
    if (!nameOk || !version || !maintainer || !description) return;
    // The control file's lines as the package writer puts them, read back field by field.
    std::string control = "Package: " + name + "\nVersion: " + f[1] + "\nMaintainer: " + Trimmed(f[2]) +
                          "\nDescription: " + Trimmed(f[3]) + "\n";
    std::vector<std::string> lines = SplitLines(control);
    FUZZ_CHECK(lines.size() == 4);
    const char* keys[] = {"Package", "Version", "Maintainer", "Description"};
    const std::string values[] = {name, f[1], Trimmed(f[2]), Trimmed(f[3])};
    for (size_t i = 0; i < 4; ++i) {
        size_t colon = lines[i].find(": ");
        FUZZ_CHECK(lines[i].substr(0, colon) == keys[i]);
        FUZZ_CHECK(lines[i].substr(colon + 2) == values[i]);
        FUZZ_CHECK(OneLine(values[i]));
    }
}

void CheckDesktopEntry(const std::vector<std::string>& f) {
    std::vector<std::string> categories, mimeTypes;
    bool title = DesktopTextProblem(f[4]).empty();
    if (title) FUZZ_CHECK(OneLine(f[4]));
    bool categoriesOk = CategoriesProblem(f[5], &categories).empty();
    bool mimeOk = MimeTypesProblem(f[6], &mimeTypes).empty();
    for (const std::vector<std::string>* list : {&categories, &mimeTypes}) {
        if (list == &categories ? !categoriesOk : !mimeOk) continue;
        const std::string& given = list == &categories ? f[5] : f[6];
        std::string joined;
        for (const std::string& item : *list) {
            FUZZ_CHECK(!item.empty() && item.find_first_of(";\\\n\r") == std::string::npos);
            FUZZ_CHECK(std::count(list->begin(), list->end(), item) == 1);
            joined += item + ";";
        }
        std::string t = Trimmed(given);
        FUZZ_CHECK(joined == (t.back() == ';' ? t : t + ";"));
    }
    if (mimeOk)
        for (const std::string& m : mimeTypes) FUZZ_CHECK(std::count(m.begin(), m.end(), '/') == 1);
    if (!title || !categoriesOk || !mimeOk || PackageNameProblem(f[0]) != "") return;

    CDesktopEntry entry;
    entry.name = f[0];
    entry.title = f[4];
    entry.comment = DesktopTextProblem(f[3]).empty() ? f[3] : "";
    entry.categories = categories;
    entry.mimeTypes = mimeTypes;
    entry.icon = !f[3].empty() && f[3][0] == 'i';
    std::vector<std::string> lines = SplitLines(DesktopEntryText(entry));
    FUZZ_CHECK(!lines.empty() && lines[0] == "[Desktop Entry]");
    std::map<std::string, std::string> keys;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t eq = lines[i].find('=');
        FUZZ_CHECK(eq != std::string::npos && eq > 0);
        std::string key = lines[i].substr(0, eq);
        FUZZ_CHECK(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") == std::string::npos);
        FUZZ_CHECK(keys.count(key) == 0);
        keys[key] = lines[i].substr(eq + 1);
    }
    for (const auto& k : keys)
        FUZZ_CHECK(k.first == "Type" || k.first == "Version" || k.first == "Name" || k.first == "Comment" ||
                   k.first == "Exec" || k.first == "Icon" || k.first == "Terminal" || k.first == "Categories" ||
                   k.first == "MimeType");
    FUZZ_CHECK(Unescaped(keys["Name"]) == Trimmed(f[4]));
    if (keys.count("Comment")) FUZZ_CHECK(Unescaped(keys["Comment"]) == Trimmed(entry.comment));
    bool urls = std::any_of(mimeTypes.begin(), mimeTypes.end(),
                            [](const std::string& m) { return m.compare(0, 17, "x-scheme-handler/") == 0; });
    FUZZ_CHECK(keys["Exec"] == "/usr/bin/" + f[0] + (urls ? " %U" : " %F"));
    FUZZ_CHECK(keys.count("Icon") == (entry.icon ? 1u : 0u));
    FUZZ_CHECK(ListItems(keys["Categories"]) == categories);
    if (mimeTypes.empty())
        FUZZ_CHECK(keys.count("MimeType") == 0);
    else
        FUZZ_CHECK(ListItems(keys["MimeType"]) == mimeTypes);
}

void CheckErrorDialog(const std::string& config) {
    // lvr-pack refuses a configuration with a zero byte before it gets here.
    std::string packed = config;
    bool added = AddErrorDialog(packed);
    FUZZ_CHECK(added != FindSetting(config, "errordialog"));
    if (!added) {
        FUZZ_CHECK(packed == config);
        return;
    }
    FUZZ_CHECK(packed.compare(0, config.size(), config) == 0);
    std::string value;
    FUZZ_CHECK(FindSetting(packed, "errordialog", &value) && value == "true");
    // Nothing else the configuration says changes.
    for (const char* key : {"mainclass", "option", "classpath", "jvmdll"})
        FUZZ_CHECK(FindSettings(packed, key) == FindSettings(config, key));
}

void CheckIcon(const std::string& bytes) {
    CIcon icon;
    if (!IconProblem(bytes, &icon).empty()) return;
    FUZZ_CHECK(icon.bytes == bytes);
    std::string path = icon.InstallPath("app");
    if (icon.svg) {
        FUZZ_CHECK(path == "usr/share/icons/hicolor/scalable/apps/app.svg");
    } else {
        FUZZ_CHECK(bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0);
        FUZZ_CHECK(std::find(std::begin(kThemeSizes), std::end(kThemeSizes), icon.size) != std::end(kThemeSizes));
        std::string size = std::to_string(icon.size);
        FUZZ_CHECK(path == "usr/share/icons/hicolor/" + size + "x" + size + "/apps/app.png");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input((const char*)data, size);
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 7) {
        size_t zero = input.find('\0', at);
        if (zero == std::string::npos) zero = input.size();
        fields.push_back(input.substr(std::min(at, input.size()), zero - std::min(at, input.size())));
        at = zero + 1;
    }
    std::string icon = at < input.size() ? input.substr(at) : std::string();
    CheckControlFields(fields);
    CheckDesktopEntry(fields);
    CheckErrorDialog(fields[3]);
    CheckIcon(icon);
    return 0;
}
