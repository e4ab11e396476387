#include "tools/package/desktop.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <set>

#include "tools/executable/layout.h"
#include "tools/package/fields.h"

namespace lvrpack {

namespace {

// The registered categories of freedesktop.org's desktop menu standard (its lists of main and
// additional categories), as desktop-file-validate knows them.
const char* const kMainCategories[] = {"AudioVideo", "Audio",    "Video",   "Development", "Education",
                                       "Game",       "Graphics", "Network", "Office",      "Science",
                                       "Settings",   "System",   "Utility"};
const char* const kAdditionalCategories[] = {"2DGraphics",
                                             "3DGraphics",
                                             "Accessibility",
                                             "ActionGame",
                                             "Adult",
                                             "AdventureGame",
                                             "Amusement",
                                             "ArcadeGame",
                                             "Archiving",
                                             "Art",
                                             "ArtificialIntelligence",
                                             "Astronomy",
                                             "AudioVideoEditing",
                                             "Biology",
                                             "BlocksGame",
                                             "BoardGame",
                                             "Building",
                                             "Calculator",
                                             "Calendar",
                                             "CardGame",
                                             "Chart",
                                             "Chat",
                                             "Chemistry",
                                             "Clock",
                                             "Compression",
                                             "ComputerScience",
                                             "ConsoleOnly",
                                             "Construction",
                                             "ContactManagement",
                                             "Core",
                                             "Database",
                                             "DataVisualization",
                                             "Debugger",
                                             "DesktopSettings",
                                             "Dialup",
                                             "Dictionary",
                                             "DiscBurning",
                                             "Documentation",
                                             "Economy",
                                             "Electricity",
                                             "Electronics",
                                             "Email",
                                             "Emulator",
                                             "Engineering",
                                             "Feed",
                                             "FileManager",
                                             "Filesystem",
                                             "FileTools",
                                             "FileTransfer",
                                             "Finance",
                                             "FlowChart",
                                             "Geography",
                                             "Geology",
                                             "Geoscience",
                                             "GNOME",
                                             "GTK",
                                             "GUIDesigner",
                                             "HamRadio",
                                             "HardwareSettings",
                                             "History",
                                             "Humanities",
                                             "IDE",
                                             "ImageProcessing",
                                             "InstantMessaging",
                                             "IRCClient",
                                             "Java",
                                             "KDE",
                                             "KidsGame",
                                             "Languages",
                                             "Literature",
                                             "LogicGame",
                                             "Maps",
                                             "Math",
                                             "MedicalSoftware",
                                             "Midi",
                                             "Mixer",
                                             "Monitor",
                                             "Motif",
                                             "Music",
                                             "News",
                                             "NumericalAnalysis",
                                             "OCR",
                                             "P2P",
                                             "PackageManager",
                                             "ParallelComputing",
                                             "PDA",
                                             "Photography",
                                             "Physics",
                                             "Player",
                                             "Presentation",
                                             "Printing",
                                             "Profiling",
                                             "ProjectManagement",
                                             "Publishing",
                                             "Qt",
                                             "RasterGraphics",
                                             "Recorder",
                                             "RemoteAccess",
                                             "RevisionControl",
                                             "Robotics",
                                             "RolePlaying",
                                             "Scanning",
                                             "Security",
                                             "Sequencer",
                                             "Shooter",
                                             "Simulation",
                                             "Spirituality",
                                             "Sports",
                                             "SportsGame",
                                             "Spreadsheet",
                                             "StrategyGame",
                                             "Telephony",
                                             "TelephonyTools",
                                             "TerminalEmulator",
                                             "TextEditor",
                                             "TextTools",
                                             "Translation",
                                             "Tuner",
                                             "TV",
                                             "VectorGraphics",
                                             "VideoConference",
                                             "Viewer",
                                             "WebBrowser",
                                             "WebDevelopment",
                                             "WordProcessor",
                                             "XFCE"};
// Only for entries limited to one desktop with OnlyShowIn, which an application's entry is not.
const char* const kReservedCategories[] = {"Screensaver", "TrayIcon", "Applet", "Shell"};
const char* const kDeprecatedCategories[] = {"Application", "Applications"};

// The media types desktop-file-validate takes without complaint for what an application opens.
const char* const kMediaTypes[] = {"application", "audio", "chemical", "font",      "image",           "inode",
                                   "model",       "text",  "video",    "x-content", "x-scheme-handler"};

template <size_t N>
bool In(const char* const (&table)[N], const std::string& item) {
    return std::any_of(table, table + N, [&](const char* entry) { return item == entry; });
}

// A list value as the command line gives it: items separated by ";", one ";" after the last allowed.
std::string SplitList(const std::string& list, const char* option, std::vector<std::string>* items) {
    items->clear();
    std::string problem = FieldTextProblem(list);
    if (!problem.empty()) return option + std::string(": ") + problem;
    std::string rest = Trimmed(list);
    if (rest.back() == ';') rest.pop_back();
    size_t start = 0;
    while (start <= rest.size()) {
        size_t semicolon = rest.find(';', start);
        if (semicolon == std::string::npos) semicolon = rest.size();
        std::string item = rest.substr(start, semicolon - start);
        if (item.empty()) return option + std::string(": \"") + list + "\" has an empty item (\";;\")";
        if (std::find(items->begin(), items->end(), item) != items->end())
            return option + std::string(": \"") + item + "\" is named twice";
        items->push_back(item);
        start = semicolon + 1;
    }
    return "";
}

// Token characters of RFC 2045: printable ASCII without the specials and the space.
bool TokenChar(unsigned char c) { return c > 0x20 && c < 0x7F && !strchr("()<>@,;:\\\"/[]?=", c); }

// Values of the string types: the format's escapes for what would otherwise not be read back.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

std::string DesktopTextProblem(const std::string& text) { return FieldTextProblem(text); }

std::string CategoriesProblem(const std::string& list, std::vector<std::string>* items) {
    std::string problem = SplitList(list, "--categories", items);
    if (!problem.empty()) return problem;
    for (const std::string& item : *items) {
        const std::string quoted = "--categories: \"" + item + "\" ";
        if (item.compare(0, 2, "X-") == 0) {
            // A backslash would start an escape of the list syntax.
            if (item.size() == 2 || item.find('\\') != std::string::npos)
                return quoted + "is no category name of one's own (\"X-\" and a name without \"\\\")";
            continue;
        }
        if (In(kReservedCategories, item))
            return quoted + "is reserved for entries that only one desktop shows (OnlyShowIn)";
        if (In(kDeprecatedCategories, item)) return quoted + "is deprecated by the desktop menu standard";
        if (!In(kMainCategories, item) && !In(kAdditionalCategories, item))
            return quoted +
                   "is no registered category (the desktop menu standard lists them; a category of your "
                   "own starts with \"X-\"; case matters)";
    }
    for (const char* needsAudioVideo : {"Audio", "Video"})
        if (std::find(items->begin(), items->end(), needsAudioVideo) != items->end() &&
            std::find(items->begin(), items->end(), "AudioVideo") == items->end())
            return "--categories: \"" + std::string(needsAudioVideo) + "\" needs \"AudioVideo\" beside it";
    return "";
}

std::string MimeTypesProblem(const std::string& list, std::vector<std::string>* items) {
    std::string problem = SplitList(list, "--mime-types", items);
    if (!problem.empty()) return problem;
    for (const std::string& item : *items) {
        const std::string quoted = "--mime-types: \"" + item + "\" ";
        size_t slash = item.find('/');
        if (slash == std::string::npos) return quoted + "is no MIME type (type/subtype)";
        std::string type = item.substr(0, slash), subtype = item.substr(slash + 1);
        if (!In(kMediaTypes, type))
            return quoted + "is not of a media type an application opens (application, audio, chemical, font, " +
                   "image, inode, model, text, video, x-content, x-scheme-handler; in lower case)";
        if (subtype.empty() || !std::all_of(subtype.begin(), subtype.end(), TokenChar))
            return quoted + "has no subtype, or one with a space or one of ()<>@,;:\\\"/[]?=";
    }
    return "";
}

bool HasMainCategory(const std::vector<std::string>& categories) {
    return std::any_of(categories.begin(), categories.end(),
                       [](const std::string& c) { return In(kMainCategories, c); });
}

std::string DesktopEntryText(const CDesktopEntry& entry) {
    // An application that handles URL schemes is given URLs; otherwise the local files it is opened on.
    bool urls = std::any_of(entry.mimeTypes.begin(), entry.mimeTypes.end(),
                            [](const std::string& m) { return m.compare(0, 17, "x-scheme-handler/") == 0; });
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\nName=" + Escaped(Trimmed(entry.title)) + "\n";
    // The menus show the comment as a tooltip; one that repeats the name only adds noise.
    std::string comment = Trimmed(entry.comment);
    if (!comment.empty() && !SameIgnoringCase(comment, Trimmed(entry.title)))
        text += "Comment=" + Escaped(comment) + "\n";
    text += "Exec=/usr/bin/" + entry.name + (urls ? " %U" : " %F") + "\n";
    if (entry.icon) text += "Icon=" + (entry.iconName.empty() ? entry.name : entry.iconName) + "\n";
    text += "Terminal=false\n";
    if (!entry.windowClass.empty()) text += "StartupWMClass=" + Escaped(entry.windowClass) + "\n";
    if (!entry.categories.empty()) {
        text += "Categories=";
        for (const std::string& c : entry.categories) text += c + ";";
        text += "\n";
    }
    if (!entry.mimeTypes.empty()) {
        text += "MimeType=";
        for (const std::string& m : entry.mimeTypes) text += m + ";";
        text += "\n";
    }
    return text;
}

std::string WindowClassOf(const std::string& mainClass) {
    // The launcher reads the value to the end of its line and loads the class by its binary name, in
    // which the slash form's "/" are ".".
    std::string name = Trimmed(mainClass);
    if (!FieldTextProblem(name).empty()) return "";
    for (char& c : name)
        if (c == '/' || c == '.') c = '-';
    return name;
}

bool AddErrorDialog(std::string& config) {
    // A configuration that says either way keeps its word.
    if (FindSetting(config, "errordialog")) return false;
    if (!config.empty() && config.back() != '\n' && config.back() != '\r') config += '\n';
    config += "errordialog=true\n";
    return true;
}

}  // namespace lvrpack
