/*
 * Checks the names and options of additional commands and builds what each one carries: a
 * configuration text and an empty archive. AddedCommandProblem parses one value into a
 * CAddedCommand; AddedCommandsProblem then takes the whole list, as repeats and menu entries can
 * be judged only once the commands are known. These checks return their message as a string, empty
 * when nothing is wrong, while AddedCommandConfiguration throws when two texts cannot share one
 * encoding.
 */
#include "tools/executable/commands.h"

#include <ctype.h>
#include <string.h>

#include <algorithm>

#include "tools/common/io.h"
#include "tools/executable/layout.h"
#include "tools/executable/zip.h"
#include "tools/package/desktop.h"
#include "tools/runtime/cds.h"

namespace lvrpack {

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool IsAscii(const std::string& s) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass as less than 0x80
    // without the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The length test comes first, since the subtraction would wrap for an s shorter than suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string CommandNameProblem(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (!isalnum((unsigned char)name[0])) return "it does not start with a letter or a digit";
    if (name.size() > 64) return "it is longer than 64 characters";
    for (unsigned char c : name)
        if (!isalnum(c) && !strchr("._-+", c))
            return "it holds characters other than letters, digits, \".\", \"_\", \"-\" and \"+\"";
    if (name == "jre") return "the bundled runtime's directory is called so";
    // The launcher reads NAME.cfg and NAME.config beside an executable; the class-data archive is
    // NAME.jsa with its seal and list.
    for (const std::string& suffix : {std::string(".cfg"), std::string(".config"), std::string(ClassDataSuffix()),
                                      std::string(".seal"), std::string(ClassDataListSuffix()),
                                      std::string(ClassDataSuffix(true)), std::string(ClassDataListSuffix(true))})
        if (EndsWith(name, suffix)) return "the launcher and its archives take names ending in " + suffix;
    return "";
}

std::string AddedCommandProblem(const std::string& value, CAddedCommand* command) {
    // The first equals sign separates, so "tool=a=b.cfg" gives the name "tool" and the file
    // "a=b.cfg". A value starting with the sign passes here and is turned down below as an empty
    // name, after command has been written.
    size_t equals = value.find('=');
    if (equals == std::string::npos || equals + 1 == value.size())
        return "--add-launcher \"" + value + "\": it is not NAME=CFG (the command and its configuration file)";
    command->name = value.substr(0, equals);
    command->config = value.substr(equals + 1);
    std::string problem = CommandNameProblem(command->name);
    if (!problem.empty()) return "--add-launcher: \"" + command->name + "\" cannot name a command: " + problem;
    return "";
}

std::string AddedCommandsProblem(std::vector<CAddedCommand>& commands, const std::string& mainName,
                                 const std::vector<std::string>& desktopValues, bool desktopPackage) {
    for (size_t i = 0; i < commands.size(); ++i) {
        if (commands[i].name == mainName) return "--add-launcher: \"" + mainName + "\" is the main command's name (-o)";
        for (size_t k = 0; k < i; ++k)
            if (commands[k].name == commands[i].name)
                return "--add-launcher: \"" + commands[i].name + "\" is named twice";
    }
    if (!desktopValues.empty() && !desktopPackage)
        return "--add-launcher-desktop needs --deb or --rpm (the menu entry is the package's)";
    for (const std::string& value : desktopValues) {
        size_t equals = value.find('=');
        // Without an equals sign, equals is npos and substr takes the whole value as the name.
        std::string name = value.substr(0, equals);
        auto command =
            std::find_if(commands.begin(), commands.end(), [&](const CAddedCommand& c) { return c.name == name; });
        if (command == commands.end())
            return "--add-launcher-desktop: \"" + name + "\" is no command of --add-launcher" +
                   (name == mainName ? " (the main command's entry is --desktop)" : "");
        // The flag doubles as the mark of a repeat, so commands must arrive here with desktop
        // still false.
        if (command->desktop) return "--add-launcher-desktop: \"" + name + "\" is named twice";
        command->desktop = true;
        if (equals != std::string::npos) {
            std::string problem = DesktopTextProblem(value.substr(equals + 1));
            if (!problem.empty()) return "--add-launcher-desktop " + name + ": the title: " + problem;
            command->title = value.substr(equals + 1);
        }
    }
    return "";
}

std::string AddedCommandConfiguration(const std::string& mainName, const std::string& mainConfig,
                                      const std::string& own) {
    std::string shared =
        "# the class path of " + mainName + ", whose JAR this command runs\nclasspath=" + mainName + "\n";
    std::string inherited;
    // Takes the classpath lines, then the libs lines, each in the main text's order. The main
    // text's byte-order mark does not come along, because FindSettings skips it.
    for (const char* key : {"classpath", "libs"})
        for (const std::string& value : FindSettings(mainConfig, key))
            inherited += std::string(key) + "=" + value + "\n";
    bool mainMarked = mainConfig.compare(0, 3, kUtf8Mark) == 0;
    bool ownMarked = own.compare(0, 3, kUtf8Mark) == 0;
    std::string body = ownMarked ? own.substr(3) : own;
    // The launcher reads the whole text in one encoding: a byte-order mark says UTF-8, else the locale's.
    bool marked = ownMarked;
    // ASCII text is treated as fitting either encoding, so differing marks matter only when an
    // inherited value goes beyond it. An own text of pure ASCII can then take on the main text's
    // encoding; if both hold other characters, no single mark suits them.
    if (!IsAscii(inherited) && mainMarked != ownMarked) {
        if (!IsAscii(body))
            throw CPackError("the main configuration's classpath and libs lines are " +
                             std::string(mainMarked ? "UTF-8 (it has a byte-order mark)" : "in the local encoding") +
                             ", the added command's configuration is " +
                             (ownMarked ? "UTF-8 (it has a byte-order mark)" : "in the local encoding") +
                             "; the launcher reads a text in one encoding, so save both the same way");
        marked = mainMarked;
    }
    std::string text = (marked ? kUtf8Mark : "") + shared + inherited;
    if (!body.empty()) text += "# its own configuration\n" + body;
    return text;
}

std::string EmptyArchive(uint64_t prefix) {
    // Offset 16 of the end record holds where the central directory starts. With prefix 1000000 it
    // reads 1000000, which is also where the record itself begins, as a directory without entries
    // takes no bytes.
    std::string end(kEndRecordSize, '\0');
    memcpy(&end[0], kEndSignature, 4);
    // No entries, an empty central directory where the archive starts, no comment.
    Set32(&end[16], (uint32_t)prefix);
    return end;
}

}  // namespace lvrpack
