/*
 * Turns the bundling options into an application directory and, on request, a portable archive and
 * Debian or RPM packages. TakeBundleOption only records values, BundleOptionsProblem judges them
 * together, and Bundle relies on that check, since it parses some values again and drops the
 * problem text. Bundle stages the executables, links the runtime, renames the executables into
 * place and installs the runtime; then it makes class lists and class-data archives with the
 * finished commands. The archive and the packages are built last from that directory, sharing the
 * same hooks for making and checking class-data archives in their own trees. What Bundle finds
 * wrong it throws as CPackError.
 */
#include "tools/bundle.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "jvm/jvm_bridge.h"
#include "tools/common/io.h"
#include "tools/deb/deb.h"
#include "tools/deb/docs.h"
#include "tools/executable/classes.h"
#include "tools/executable/files.h"
#include "tools/executable/layout.h"
#include "tools/package/desktop.h"
#include "tools/package/fields.h"
#include "tools/package/icon.h"
#include "tools/package/model.h"
#include "tools/package/service.h"
#include "tools/rpm/rpm.h"
#include "tools/runtime/cds.h"
#include "tools/runtime/link.h"
#include "tools/tar/tar.h"

namespace lvrpack {

namespace {

// Removes a file unless told it has gone where it belongs.
class CRemoveUnlessKept {
public:
    explicit CRemoveUnlessKept(const std::string& path) : path_(path) {}
    ~CRemoveUnlessKept() {
        // An empty path means there is nothing to remove, after Keep or when the object was made
        // with one. Running in the destructor, the removal also happens when an exception passes.
        if (!path_.empty()) unlink(path_.c_str());
    }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

// Sets the modification times of root and below to what the package will install: whole seconds, as
// its tar records them, and none after SOURCE_DATE_EPOCH, to which dpkg-deb clamps them.
void PackagedTimes(const std::string& root) {
    int64_t epoch = 0;
    bool clamp = SourceDateEpoch(&epoch);
    std::vector<std::string> paths = {root};
    std::error_code ec;
    // With an error_code, a directory that can't be read ends the walk instead of throwing. Links
    // to directories are listed but not entered. The paths are collected first and their times set
    // afterwards.
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(it->path().string());
    for (const std::string& path : paths) {
        struct stat st;
        // Links are examined and stamped themselves, here and with AT_SYMLINK_NOFOLLOW below, so
        // files outside the tree that they point to keep their times.
        if (lstat(path.c_str(), &st) != 0) continue;
        // The access time is left alone, and zero nanoseconds cut the fraction: 1700000000.75
        // becomes 1700000000.
        struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 0}};
        if (clamp && (int64_t)times[1].tv_sec > epoch) times[1].tv_sec = (time_t)epoch;
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

bool IsJarName(const std::string& name) {
    // Something must stand before the suffix, so ".jar" alone is no JAR name; the length test also
    // keeps the pointer inside the string. Case is ignored.
    return name.size() > 4 && (strcasecmp(name.c_str() + name.size() - 4, ".jar") == 0 ||
                               strcasecmp(name.c_str() + name.size() - 4, ".zip") == 0);
}

bool EndsWith(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    // The text must be longer than the suffix: ".tgz" alone doesn't pass.
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// The --file-type values, each already found well-formed.
std::vector<CFileType> FileTypes(const CBundleOptions& options) {
    std::vector<CFileType> types(options.fileTypeValues.size());
    for (size_t i = 0; i < types.size(); ++i) FileTypeProblem(options.fileTypeValues[i], &types[i]);
    return types;
}

// The main class an executable's embedded configuration names, as the launcher reads it.
std::string EmbeddedMainClass(const std::string& app) {
    std::string value;
    FindSetting(EmbeddedConfiguration(app), "mainclass", &value);
    return value;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

// The file a run writes at path: its directory as the system resolves the part that exists (links,
// "." and ".."), then the rest, which the run makes as mkdir -p would, so that "a/new/../x" is "a/x".
// Each output is renamed into place, so a link in its own name is replaced, not followed.
std::string WrittenFile(const std::string& path) {
    size_t slash = path.rfind('/');
    // "app" lies in ".", "/app" in "/" and "out/app" in "out".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string rest = path.substr(slash == std::string::npos ? 0 : slash + 1);
    int ups = 0;  // ".." of the part still to be made, each cancelling the directory above it
    // Each round tries to resolve dir and, if that fails, takes its last component off. For
    // "a/new/../x" with only "a" there: ".." raises ups to 1, "new" lowers it to 0 without joining
    // rest, and "a" resolves, giving a's real path plus "/x".
    for (;;) {
        std::string existing = dir;
        // Pending ".." components apply to the part that is left: with "a" missing, "a/../../x"
        // comes down to "." with one of them pending, so "./.." is resolved and x lies in the
        // parent directory.
        for (int i = 0; i < ups; ++i) existing += "/..";
        if (char* real = realpath(existing.c_str(), nullptr)) {
            // realpath allocates the result when given no buffer; it is copied and then freed.
            std::string resolved = real;
            free(real);
            return resolved + (resolved == "/" ? "" : "/") + rest;
        }
        // Nothing is left to take off, so the path is compared as it was given.
        if (dir == "." || dir == "/") return path;
        size_t up = dir.rfind('/');
        // Empty components, from doubled slashes, and "." change neither ups nor rest.
        std::string last = dir.substr(up == std::string::npos ? 0 : up + 1);
        if (last == "..")
            ++ups;
        else if (!last.empty() && last != "." && ups > 0)
            --ups;
        else if (!last.empty() && last != ".")
            rest = last + "/" + rest;
        dir = up == std::string::npos ? "." : up == 0 ? "/" : dir.substr(0, up);
    }
}

// Two outputs of one run that are one file: the later would replace the earlier, and the run would
// report both as made.
std::string SameOutputProblem(const CBundleOptions& options, const std::string& output) {
    size_t slash = output.rfind('/');
    // Keeps its trailing slash and is empty when output has none, so that names can be appended
    // directly.
    std::string dir = output.substr(0, slash == std::string::npos ? 0 : slash + 1);
    std::string name = output.substr(slash == std::string::npos ? 0 : slash + 1);
    std::vector<std::pair<std::string, std::string>> outputs = {{"-o", output}};
    std::string problem;
    // BundleOptionsProblem has already rejected malformed commands, so the problem text is not
    // looked at here.
    for (const CAddedCommand& command : AddedCommands(options, output, &problem))
        outputs.push_back({"--add-launcher " + command.name, dir + command.name});
    // The runtime always goes beside the output under the name jre, so a command of that name
    // would collide with it.
    if (!options.runtime.empty()) outputs.push_back({"the runtime of --runtime", dir + "jre"});
    if (!options.deb.empty()) outputs.push_back({"--deb", options.deb});
    if (!options.rpm.empty()) {
        outputs.push_back({"--rpm", options.rpm});
        size_t at = options.rpm.rfind('/');
        // The filter file lies beside the RPM but is named after the output: "-o out/app --rpm
        // dist/x.rpm" gives dist/app.rpmlintrc.
        outputs.push_back({"the rpmlint filters of --rpm",
                           options.rpm.substr(0, at == std::string::npos ? 0 : at + 1) + name + ".rpmlintrc"});
    }
    if (!options.tar.empty()) outputs.push_back({"--tar", options.tar});
    std::vector<std::string> files;
    // Compared as resolved paths, so "app" and "./app" count as the same file.
    for (const auto& named : outputs) files.push_back(WrittenFile(named.second));
    // Looks at each pair once and reports the first match, with the later output's path as the
    // user wrote it.
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (files[i] == files[j])
                return outputs[i].first + " and " + outputs[j].first + " name the same file, " + outputs[j].second;
    return "";
}

}  // namespace

bool CBundleOptions::Any() const {
    // The have flags count an option given with an empty value too, which a look at the text alone
    // would miss.
    return !runtime.empty() || !jlinkJdk.empty() || Packages() || !addModules.empty() || !vm.empty() ||
           haveMaintainer || haveDescription || haveCopyright || haveLicense || desktop || haveTitle ||
           haveCategories || haveMimeTypes || haveIcon || haveCdsRun || !commandValues.empty() ||
           !commandDesktops.empty() || !fileTypeValues.empty() || service || !tar.empty();
}

// Looks at the raw arguments, so it can be asked before an option has been taken. Both names have
// five characters, so the sixth must be '=' in the joined form: "--deb=x" counts and "--debug"
// doesn't.
bool DebVersionFollows(int argc, char** argv) {
    // What follows "--" is no option.
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
        for (const char* option : {"--deb", "--rpm"})
            if (strcmp(argv[i], option) == 0 || (strncmp(argv[i], option, 5) == 0 && argv[i][5] == '=')) return true;
    return false;
}

// Stores the value without judging it and returns false for an id that isn't handled here. Given
// again, an option with one value replaces the earlier one; modules, added launchers, their menu
// entries and file types accumulate.
bool TakeBundleOption(CBundleOptions& options, int id, const char* value) {
    switch (id) {
        case kOptRuntime:
            options.runtime = value;
            return true;
        case kOptAddModules: {
            std::string list = value;
            size_t start = 0;
            // With <=, an empty list and a trailing comma still yield a name: "java.sql," gives
            // "java.sql" and "", so BundleOptionsProblem gets to judge the empty one instead of it
            // vanishing.
            while (start <= list.size()) {
                size_t comma = list.find(',', start);
                if (comma == std::string::npos) comma = list.size();
                options.addModules.push_back(list.substr(start, comma - start));
                start = comma + 1;
            }
            return true;
        }
        case kOptJlinkJdk:
            options.jlinkJdk = value;
            return true;
        case kOptDeb:
            options.deb = value;
            return true;
        case kOptMaintainer:
            options.maintainer = value;
            options.haveMaintainer = true;
            return true;
        case kOptDescription:
            options.description = value;
            options.haveDescription = true;
            return true;
        case kOptCopyright:
            options.copyright = value;
            options.haveCopyright = true;
            return true;
        case kOptDesktop:
            options.desktop = true;
            return true;
        case kOptTitle:
            options.title = value;
            options.haveTitle = true;
            return true;
        case kOptCategories:
            options.categories = value;
            options.haveCategories = true;
            return true;
        case kOptMimeTypes:
            options.mimeTypes = value;
            options.haveMimeTypes = true;
            return true;
        case kOptIcon:
            options.icon = value;
            options.haveIcon = true;
            return true;
        case kOptCdsRun: {
            // The launcher's own splitter, so that the words are what an argv= line with this text
            // gives the application.
            std::vector<char> text(value, value + strlen(value) + 1);
            CBufferT<char*> words;
            SplitArguments(words, text.data());
            options.cdsRun.assign(words.data, words.data + words.length);
            // Kept apart from the words, because an empty text still asks for a training run, one
            // without arguments.
            options.haveCdsRun = true;
            return true;
        }
        case kOptCdsRunMayFail:
            options.cdsRunMayFail = true;
            return true;
        case kOptVm:
            options.vm = value;
            return true;
        case kOptRpm:
            options.rpm = value;
            return true;
        case kOptLicense:
            options.license = value;
            options.haveLicense = true;
            return true;
        case kOptAddLauncher:
            options.commandValues.push_back(value);
            return true;
        case kOptAddLauncherDesktop:
            options.commandDesktops.push_back(value);
            return true;
        case kOptFileType:
            options.fileTypeValues.push_back(value);
            return true;
        case kOptService:
            options.service = true;
            return true;
        case kOptTar:
            options.tar = value;
            return true;
    }
    return false;
}

std::vector<CAddedCommand> AddedCommands(const CBundleOptions& options, const std::string& output,
                                         std::string* problem) {
    // Gives either the full list, in the order of the options, or an empty one with the reason in
    // problem. Each value is parsed by itself first; the commands are compared with each other and
    // with the output's name only when they are well-formed.
    std::vector<CAddedCommand> commands(options.commandValues.size());
    for (size_t i = 0; i < commands.size(); ++i)
        if (!(*problem = AddedCommandProblem(options.commandValues[i], &commands[i])).empty()) return {};
    *problem = AddedCommandsProblem(commands, output.substr(output.rfind('/') + 1), options.commandDesktops,
                                    options.Packages());
    if (!problem->empty()) return {};
    return commands;
}

std::string BundleOptionsProblem(const CBundleOptions& options, const std::string& output) {
    std::string commandProblem;
    // Called for its problem text only; Bundle makes the list again. This comes first because
    // SameOutputProblem below relies on well-formed commands.
    AddedCommands(options, output, &commandProblem);
    if (!commandProblem.empty()) return commandProblem;
    for (const std::string& value : options.fileTypeValues) {
        // Parsed only to find a problem. FileTypes, used further down, ignores the result of the
        // same call and depends on this loop.
        CFileType type;
        std::string problem = FileTypeProblem(value, &type);
        if (!problem.empty()) return problem;
    }
    if (!options.tar.empty() && !EndsWith(options.tar, ".tar.gz") && !EndsWith(options.tar, ".tgz"))
        return "--tar: \"" + options.tar + "\" is written as a gzip-compressed tar archive; name it NAME.tar.gz";
    std::string sameOutput = SameOutputProblem(options, output);
    if (!sameOutput.empty()) return sameOutput;
    // These options shape the bundled runtime or run it, so without one they would silently have
    // no effect.
    if (options.runtime.empty()) {
        if (!options.addModules.empty()) return "--add-modules needs --runtime";
        if (!options.jlinkJdk.empty()) return "--jlink-jdk needs --runtime";
        if (!options.vm.empty()) return "--vm needs --runtime";
        if (options.haveCdsRun) return "--cds-run needs --runtime (the archive is made with the bundled runtime)";
    }
    if (options.cdsRunMayFail && !options.haveCdsRun) return "--cds-run-may-fail needs --cds-run";
    for (const std::string& m : options.addModules)
        if (!IsModuleName(m)) return "--add-modules: \"" + m + "\" is not a module name";
    if (!options.vm.empty() && !IsLinkableVm(options.vm))
        return "--vm: \"" + options.vm + "\" is none of the VMs jlink can select (server, client, minimal)";
    if (!options.Packages()) {
        // The order of the table decides which option is named when several are misplaced.
        const std::pair<bool, const char*> needPackage[] = {{options.haveMaintainer, "--maintainer"},
                                                            {options.haveDescription, "--description"},
                                                            {options.haveCopyright, "--copyright"},
                                                            {options.haveLicense, "--license"},
                                                            {options.desktop, "--desktop"},
                                                            {options.haveTitle, "--title"},
                                                            {options.haveCategories, "--categories"},
                                                            {options.haveMimeTypes, "--mime-types"},
                                                            {options.haveIcon, "--icon"},
                                                            {options.service, "--service"},
                                                            {!options.fileTypeValues.empty(), "--file-type"}};
        for (const auto& option : needPackage)
            if (option.first) return option.second + std::string(" needs --deb or --rpm");
        // Without a package the remaining checks have nothing to judge.
        return "";
    }
    // When both formats are asked for, messages about what they share name --deb.
    const char* format = options.deb.empty() ? "--rpm" : "--deb";
    if (!options.haveDebVersion) return format + std::string(" needs --version V (the package version)");
    if (!options.haveMaintainer)
        return format + std::string(
                            " needs --maintainer \"Name <user@example.org>\": who answers for the package (Debian "
                            "takes no package without one; RPM names it as the Packager)");
    if (!options.haveCopyright)
        return format + std::string(
                            " needs --copyright FILE: the application's copyright and licence, which the package "
                            "carries as /usr/share/doc/NAME/copyright (RPM: /usr/share/licenses/NAME/COPYRIGHT)");
    if (!options.rpm.empty() && !options.haveLicense)
        return "--rpm needs --license SPDX-EXPRESSION (\"MIT\", \"Apache-2.0 OR MIT\"): RPM's License field";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole output is the name.
    std::string name = output.substr(output.rfind('/') + 1);
    std::string problem = PackageNameProblem(name);
    if (!problem.empty())
        return format + std::string(": the package and its command are named after the output, \"") + name +
               "\", which is no Debian package name: " + problem;
    // One version serves both formats, so with --rpm it has to pass the RPM rule below as well.
    problem = PackageVersionProblem(options.debVersion);
    if (!problem.empty()) return "--version: \"" + options.debVersion + "\" is no Debian version: " + problem;
    if (!options.rpm.empty() && !(problem = RpmVersionProblem(options.debVersion)).empty())
        return "--version: \"" + options.debVersion + "\" cannot be an RPM version: " + problem;
    if (!(problem = MaintainerProblem(options.maintainer)).empty()) return "--maintainer: " + problem;
    if (options.haveDescription && !(problem = DescriptionProblem(options.description, name)).empty())
        return "--description: " + problem;
    if (options.haveLicense && !(problem = LicenseProblem(options.license)).empty())
        return "--license: \"" + options.license + "\" is no SPDX license expression: " + problem;
    if (options.service && !(problem = ServiceUserProblem(name)).empty())
        return "--service: the service's system user is named after the package, \"" + name + "\", but " + problem;
    if (!options.desktop) {
        // The categories and the icon serve an added command's entry as well.
        bool anyEntry = !options.commandDesktops.empty();
        // The title and the MIME types belong to the main command's entry alone, so an added
        // command's entry doesn't excuse them.
        const std::pair<bool, const char*> needDesktop[] = {{options.haveTitle, "--title"},
                                                            {options.haveCategories && !anyEntry, "--categories"},
                                                            {options.haveMimeTypes, "--mime-types"},
                                                            {options.haveIcon && !anyEntry, "--icon"},
                                                            {!options.fileTypeValues.empty(), "--file-type"}};
        for (const auto& option : needDesktop)
            if (option.first) return option.second + std::string(" needs --desktop (they make its menu entry)");
        // No menu entry will be made, so there are no entry texts to check.
        if (!anyEntry) return "";
    }
    if (options.haveTitle && !(problem = DesktopTextProblem(options.title)).empty()) return "--title: " + problem;
    // Receives the parsed lists, which are not needed here; Bundle parses the same values again.
    std::vector<std::string> items;
    if (!(problem = CategoriesProblem(options.categories, &items)).empty()) return problem;
    if (options.haveMimeTypes && !(problem = MimeTypesProblem(options.mimeTypes, &items)).empty()) return problem;
    // The values were checked one by one above; this looks at them together.
    if (!(problem = FileTypesProblem(FileTypes(options))).empty()) return problem;
    return "";
}

// Expects options for which BundleOptionsProblem returned an empty text. pack is called once for
// each executable with a temporary path, and with a null command for the main one.
void Bundle(const CBundleOptions& options, const std::string& launcher, const std::string& jar,
            const std::string& config, const std::string& output,
            const std::function<void(const std::string& path, const CAddedCommand* command)>& pack) {
    size_t slash = output.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    std::string name = output.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string configText = config.empty() ? "" : CInputFile(config, "configuration").ReadAll();
    std::string problem;
    std::vector<CAddedCommand> commands = AddedCommands(options, output, &problem);
    std::vector<std::string> commandConfigs;
    // What the runtime and the packages must serve: the class path of every command.
    std::string classPathText = configText;
    for (const CAddedCommand& command : commands) {
        // commandConfigs[i] belongs to commands[i]; the loops further down rely on the two having
        // the same order.
        commandConfigs.push_back(CInputFile(command.config, "configuration").ReadAll());
        // Only these two settings are merged. Others, such as minjre, are still read from the main
        // configuration. The leading line feed keeps a setting from joining a last line that has
        // no line feed of its own.
        for (const char* key : {"classpath", "libs"})
            for (const std::string& value : FindSettings(commandConfigs.back(), key))
                classPathText += std::string("\n") + key + "=" + value + "\n";
    }
    bool bundled = !options.runtime.empty();
    // Stays null when the system's runtime is used, so it may be touched only where bundled is
    // true.
    std::unique_ptr<CRuntimeBundle> runtime;
    if (bundled) {
        CRuntimeRequest request;
        request.jdk = options.runtime;
        request.toolsJdk = options.jlinkJdk;
        request.addModules = options.addModules;
        request.vm = options.vm;
        request.launcher = launcher;
        request.jar = jar;
        request.appDir = dir;
        // The merged text, so that the runtime also serves the class paths of the added commands.
        request.config = classPathText;
        runtime.reset(new CRuntimeBundle(request));
    }
    CPackageRequest package;
    if (options.Packages()) {
        // The packaging tools are looked up before the executables are staged and the runtime is
        // linked.
        if (!options.deb.empty()) FindDpkgDeb();
        if (!options.rpm.empty()) FindRpmbuild();
        package.machine = ReadElfInfo(launcher, "launcher");
        // The architecture comes from the launcher file, not from the machine lvr-pack runs on, so
        // packages for another architecture can be made.
        if (package.machine.DebianArch().empty())
            throw CPackError("the launcher " + launcher + " is a " + package.machine.Describe() +
                             " file, not an lvr launcher for i386, x86-64, AArch64 or ARM");
        package.copyright = CInputFile(options.copyright, "copyright file").ReadAll();
        problem = CopyrightTextProblem(package.copyright);
        if (!problem.empty()) throw CPackError("the copyright file " + options.copyright + ": " + problem);
        if (options.haveIcon) {
            package.icon = ReadIcon(options.icon);
            package.haveIcon = true;
        }
        std::vector<std::string> categories;
        // Already checked, so only the parsed list matters.
        CategoriesProblem(options.categories, &categories);
        // The warning is given only when some menu entry will use the categories.
        if ((options.desktop || !options.commandDesktops.empty()) && !HasMainCategory(categories))
            fprintf(stderr,
                    "lvr-pack: warning: --categories names no main category (AudioVideo, Development, "
                    "Education, Game, Graphics, Network, Office, Science, Settings, System, Utility), so menus "
                    "show %s in a catch-all section only\n",
                    name.c_str());
        package.entry.name = name;
        package.entry.title = options.haveTitle ? options.title : name;
        if (options.desktop) {
            package.desktop = true;
            package.entry.comment = options.description;
            package.entry.icon = package.haveIcon;
            package.entry.categories = categories;
            if (options.haveMimeTypes) MimeTypesProblem(options.mimeTypes, &package.entry.mimeTypes);
            package.fileTypes = FileTypes(options);
            for (CFileType& type : package.fileTypes) {
                // Each file type is also listed in the menu entry, unless --mime-types or an
                // earlier --file-type named it already, so this loop adds no duplicates.
                if (std::find(package.entry.mimeTypes.begin(), package.entry.mimeTypes.end(), type.mimeType) ==
                    package.entry.mimeTypes.end())
                    package.entry.mimeTypes.push_back(type.mimeType);
                type.known = DatabaseDefines(kFreedesktopDatabase, type.mimeType);
                // The user's description would not be used for such a type, hence the note.
                if (type.known && !type.description.empty())
                    fprintf(stderr,
                            "lvr-pack: note: %s is a type of freedesktop.org's MIME database; the package adds "
                            "the pattern *.%s to it, and the type keeps the name the database gives it, not "
                            "\"%s\"\n",
                            type.mimeType.c_str(), type.extension.c_str(), type.description.c_str());
            }
        }
        for (const CAddedCommand& command : commands) {
            // An added command without a menu entry still gets its executable; only the entry is
            // skipped.
            if (!command.desktop) continue;
            CDesktopEntry entry;
            entry.name = command.name;
            entry.title = command.title.empty() ? command.name : command.title;
            entry.comment = options.description;
            entry.icon = package.haveIcon;
            // The entry carries the command's own name, but the icon is the package's single one,
            // named after the main command.
            entry.iconName = name;
            entry.categories = categories;
            package.commandEntries.push_back(entry);
        }
        if (options.service) {
            package.service = true;
            package.serviceUnit.name = name;
            package.serviceUnit.description = options.description;
            package.serviceUnit.command = InstallHome(name) + "/" + name;
        }
    }

    // The executables wait under other names until the runtime is linked, so that a failed run leaves
    // the earlier application and runtime as they were.
    std::vector<std::string> outputs = {output};
    // outputs[0] is the main executable and outputs[i] belongs to commands[i - 1]; the loops below
    // depend on this shift by one.
    for (const CAddedCommand& command : commands) outputs.push_back(dir + "/" + command.name);
    {
        // Lives only in this block: leaving it, normally or by an exception, removes each staged
        // file that was not renamed.
        std::vector<std::unique_ptr<CRemoveUnlessKept>> pending;
        for (size_t i = 0; i < outputs.size(); ++i) {
            // Beside the final name, so the rename stays within one directory and replaces an
            // earlier file in one step.
            std::string staged = outputs[i] + ".lvr-pack-app";
            // The guard exists before the file does, so a half-written one is removed when pack
            // throws.
            pending.emplace_back(new CRemoveUnlessKept(staged));
            pack(staged, i == 0 ? nullptr : &commands[i - 1]);
        }
        // The last long step before anything is replaced. If it throws, the staged files go and
        // the earlier executables are still in place.
        if (bundled) runtime->Link();
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (rename((outputs[i] + ".lvr-pack-app").c_str(), outputs[i].c_str()) != 0)
                throw CPackError("cannot create the output " + outputs[i] + ": " + ErrnoText());
            // The staged name is gone after the rename, so its guard has nothing left to remove.
            pending[i]->Keep();
        }
    }
    // These notes concern only what is copied elsewhere; the application directory itself still
    // has the files, so a run without a package or portable archive doesn't mention them.
    if (options.Packages() || !options.tar.empty())
        for (const CSkippedEntry& s : FindApplicationFiles(classPathText, jar, dir).notCarried)
            fprintf(stderr,
                    "lvr-pack: note: %s entry %s %s; packages and archives carry only the files of it that lvr-pack "
                    "knows (commands, configurations, runtime, the libraries named), so give loose classes and "
                    "resources a directory or JAR of their own\n",
                    s.key.c_str(), s.value.c_str(), s.why.c_str());
    std::vector<std::string> appFiles;
    if (bundled) {
        // The runtime moves into place only after the executables have. The class-data steps below
        // need it at its final path.
        runtime->Install();
        printf("runtime: %s, %s\n", runtime->Path().c_str(), SizeText(runtime->Size()).c_str());
        printf("modules: %s\n", Joined(runtime->LinkedModules()).c_str());
        printf("vm: %s\n", runtime->Vm().c_str());
        if (!runtime->Archives().empty()) printf("base class-data archive: %s\n", Joined(runtime->Archives()).c_str());
        if (runtime->Stripped() > 0)
            printf("stripped: %d native files, %s less\n", runtime->Stripped(),
                   SizeText(runtime->StripSaved()).c_str());
        for (const std::string& note : runtime->Notes()) printf("note: %s\n", note.c_str());
        appFiles = runtime->ApplicationFiles();
    } else {
        CApplicationFiles found = FindApplicationFiles(classPathText, jar, dir);
        for (const CSkippedEntry& s : found.skipped)
            fprintf(stderr, "lvr-pack: note: %s entry %s %s, so the package does not carry it\n", s.key.c_str(),
                    s.value.c_str(), s.why.c_str());
        appFiles = found.relative;
        // The distribution's runtime the package depends on: as new as minjre asks, or as its classes need.
        CClassNeeds needs = ClassNeeds(found.jars);
        std::string minjre;
        // 0 stands for no minjre in the main configuration. If minjre gives 17, that is used
        // whether the classes need 11 or 21; without it, the classes decide.
        int asked = FindSetting(configText, "minjre", &minjre) ? FeatureOfVersion(minjre) : 0;
        package.javaFeature = asked > 0 ? asked : needs.feature;
        // Java 8 is the lowest version named, even when the classes would run on an older one.
        if (package.javaFeature < 8) package.javaFeature = 8;
        package.javaDesktop = needs.desktop;
        std::string source = asked > 0            ? "its minjre"
                             : needs.classes == 1 ? "the class file of 1 class"
                                                  : "the class files of " + std::to_string(needs.classes) + " classes";
        printf("runtime: the system's, Java %d or later%s (%s)\n", package.javaFeature,
               needs.desktop ? ", with AWT and Swing" : "", source.c_str());
    }
    // Docks tell a running window by the class the runtime's toolkit gives it; the entry names it.
    package.entry.windowClass = WindowClassOf(EmbeddedMainClass(output));
    // Points into package and its commandEntries, which must not grow from here on, or the
    // pointers would dangle.
    std::vector<const CDesktopEntry*> entries;
    if (package.desktop) entries.push_back(&package.entry);
    for (CDesktopEntry& entry : package.commandEntries) {
        // Read from the finished executable, so this has to follow the renames above.
        entry.windowClass = WindowClassOf(EmbeddedMainClass(dir + "/" + entry.name));
        // Compares with the entries before it only, so each pair is reported once at most.
        for (const CDesktopEntry* other : entries)
            if (other->windowClass == entry.windowClass)
                fprintf(stderr,
                        "lvr-pack: note: %s and %s run the same main class, so their windows have the same class "
                        "(%s) and docks show both as one entry\n",
                        other->name.c_str(), entry.name.c_str(), entry.windowClass.c_str());
        entries.push_back(&entry);
    }

    // The archive of each command's classes, made by the command itself with the runtime beside it.
    // Where the runtime checks the installed paths, or the runtime is the system's, the package makes
    // it when it is installed.
    struct CArchived {
        std::string name;  // the command, with cds=auto in its own configuration
        // Kept after the first use, because makeArchives repeats the training with a changed copy
        // of it.
        CClassListRequest list;
        // Can be true for the main command alone, as only that one has a training run.
        bool aheadOfTime = false;
    };
    std::vector<CArchived> archived;
    // Asks the main command's own configuration, since that is the command the training runs.
    if (options.haveCdsRun && !WantsClassDataArchive(configText))
        throw CPackError("--cds-run makes a class-data archive, which needs cds=auto in the configuration");
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Removes what an earlier run left, also for a command that no longer asks for an archive;
        // a stale one would not fit the new executable. Missing files are normal, so the result is
        // ignored.
        for (const std::string& file : ClassDataFiles(outputs[i])) unlink(file.c_str());
        if (!WantsClassDataArchive(i == 0 ? configText : commandConfigs[i - 1])) continue;
        CArchived command;
        command.name = i == 0 ? name : commands[i - 1].name;
        CClassListRequest& list = command.list;
        list.app = outputs[i];
        // An empty path stands for the system's runtime.
        list.runtime = bundled ? runtime->Path() : "";
        // The application's JAR comes first, then the .jar and .zip files among the application's
        // files, whose names are relative to dir.
        list.jars = {jar};
        for (const std::string& file : appFiles)
            if (IsJarName(file)) list.jars.push_back(dir + "/" + file);
        // The training run is the main command's.
        list.training = i == 0 && options.haveCdsRun;
        list.trainingArgs = options.cdsRun;
        list.trainingMayFail = options.cdsRunMayFail;
        list.trainingMayFail = options.cdsRunMayFail;
        // A training run gives the ahead-of-time cache its method profiles too; without one there is
        // nothing to profile, and the static archive of the JAR's classes is made.
        // (--cds-run needs --runtime.)
        command.aheadOfTime = list.training && bundled && RuntimeHasAheadOfTimeCache(runtime->Path());
        list.aheadOfTime = command.aheadOfTime;
        // Sends out the buffered lines before another program may write to the same stream.
        fflush(stdout);
        size_t classes = MakeClassList(list);
        // With a bundled runtime the archive can be made now. Otherwise only the class list is
        // written, as the runtime that will use it isn't known until installation.
        if (bundled) {
            uint64_t size = MakeClassDataArchive(outputs[i], command.aheadOfTime);
            if (command.aheadOfTime)
                printf("ahead-of-time cache: %s%s, %s, from the training run\n", outputs[i].c_str(),
                       ClassDataSuffix(true), SizeText(size).c_str());
            else
                printf("class-data archive: %s%s, %s, %zu classes %s\n", outputs[i].c_str(), ClassDataSuffix(),
                       SizeText(size).c_str(), classes,
                       list.training ? "from the training run" : "of the JAR and its libraries");
        } else {
            printf(
                "class list: %s%s, %zu classes of the JAR and its libraries; the package makes the class-data "
                "archive when it is installed, for the runtime found then\n",
                outputs[i].c_str(), ClassDataListSuffix(), classes);
        }
        archived.push_back(command);
    }
    // The configuration is the cache's source only, as big as the cache: no bundle or package keeps it.
    CRemoveUnlessKept configuration(!archived.empty() && archived[0].aheadOfTime ? output + ClassDataListSuffix(true)
                                                                                 : "");
    // Tells whether an ordinary archive stays usable after the tree is moved. With the system's
    // runtime it is false, so such archives are left for later.
    bool relocates = bundled && RuntimeRelocatesArchive(runtime->Path());
    // The archives a tree of the application's own (a package's, the portable archive's) has made in
    // it, sealed to its files; the others a package makes when it is installed.
    auto madeInTree = [relocates](const CArchived& command) { return command.aheadOfTime || relocates; };
    // Both lambdas refer to locals of this function, so the hooks that hold them must run before
    // Bundle returns. home is the root of the tree being packed, with the commands directly in it.
    auto makeArchives = [&archived, &madeInTree](const std::string& home) {
        // The times as they will be installed, before the archives are sealed to them.
        PackagedTimes(home);
        for (const CArchived& command : archived) {
            if (!madeInTree(command)) continue;
            std::string app = home + "/" + command.name;
            // The cache holds the training's runtime and class path, so the training runs here again.
            if (command.aheadOfTime) {
                // A copy, with the command and the runtime of the tree in place of those in the
                // application directory; the recorded request is left for the next tree.
                CClassListRequest training = command.list;
                training.app = app;
                training.runtime = home + "/jre";
                MakeClassList(training);
            }
            MakeClassDataArchive(app, command.aheadOfTime);
            // The training's configuration has served its purpose once the cache exists, and would
            // otherwise be packed with the tree.
            if (command.aheadOfTime) unlink((app + ClassDataListSuffix(true)).c_str());
        }
        // And what making them wrote, the seals and the directories: the archives have the
        // executable's time, which is clamped already, and their seals do not count their own.
        PackagedTimes(home);
    };
    // Without such an archive neither hook is set, and the trees are packed without this step.
    bool anyInTree = std::any_of(archived.begin(), archived.end(), madeInTree);
    // A package or portable archive whose archives its users' runs would not map is no success.
    auto checkArchives = [&archived, &madeInTree](const std::string& home, const std::string& what, const char* when) {
        for (const CArchived& command : archived) {
            if (!madeInTree(command)) continue;
            // The error is caught only to add which product and which command it concerns, and is
            // then thrown on, so the run still fails.
            try {
                CheckClassDataArchive(home + "/" + command.name);
            } catch (const CPackError& e) {
                throw CPackError(what + " would not use the class-data archive of " + command.name + " " + when +
                                 ":\n  " + e.what());
            }
        }
    };

    if (!options.tar.empty()) {
        fflush(stdout);
        CTarRequest tar;
        tar.file = options.tar;
        // Also the directory the files unpack into.
        tar.name = name;
        tar.appDir = dir;
        for (size_t i = 0; i < outputs.size(); ++i) {
            // The names in tar.files are relative to appDir.
            std::string command = outputs[i].substr(outputs[i].rfind('/') + 1);
            tar.files.push_back(command);
            // Configuration files beside a command are optional, so only readable ones are listed.
            for (const char* suffix : {".cfg", ".config"})
                if (access((dir + "/" + command + suffix).c_str(), R_OK) == 0) tar.files.push_back(command + suffix);
        }
        if (bundled) tar.files.push_back("jre");
        tar.files.insert(tar.files.end(), appFiles.begin(), appFiles.end());
        // Set when at least one command's archive can't be made in the tree; its class list then
        // travels along, and the closing message says that each user makes the archive.
        bool perUser = false;
        for (const CArchived& command : archived) {
            // The training's configuration serves only the cache, which the tree makes anew.
            if (!command.aheadOfTime) tar.files.push_back(command.name + ClassDataListSuffix());
            perUser = perUser || !madeInTree(command);
        }
        if (anyInTree) {
            tar.prepare = makeArchives;
            // Runs the same check as the packages do, with wording that suits a file to unpack.
            tar.verify = [&checkArchives, &options](const std::string& home) {
                checkArchives(home, "the portable archive " + options.tar, "once unpacked");
            };
        }
        uint64_t size = BuildTar(tar);
        printf(
            "portable archive: %s (%s/), %s%s\n", options.tar.c_str(), name.c_str(), SizeText(size).c_str(),
            perUser ? "; a class-data archive is made on each user's first run, its runtime checks where it lies" : "");
    }
    if (!options.Packages()) return;
    fflush(stdout);

    package.name = name;
    package.version = options.debVersion;
    package.maintainer = options.maintainer;
    package.description = options.description;
    package.license = options.license;
    package.app = output;
    package.runtime = bundled ? runtime->Path() : "";
    package.appDir = dir;
    package.appFiles = appFiles;
    for (const CAddedCommand& command : commands) package.commands.push_back(command.name);
    for (const CArchived& command : archived) {
        // An ahead-of-time cache is made in the tree from a new training run, so it needs no class
        // list in the package.
        if (!command.aheadOfTime) package.appFiles.push_back(command.name + ClassDataListSuffix());
        // The others need commands that make the archive at its installed path and remove it with
        // the package; the text accumulates over the commands.
        if (madeInTree(command)) continue;
        const std::string installed = InstallHome(name) + "/" + command.name;
        package.installCommands += ArchiveInstallCommands(installed, command.name);
        package.removeCommands += ArchiveRemoveCommands(installed);
    }
    // Made in the package's own tree: its copies of the files are the ones installed.
    if (anyInTree) package.prepare = makeArchives;
    // package is captured by reference, so the message names the file being built at that moment:
    // the loop below sets package.file anew for each format.
    if (anyInTree)
        package.verify = [&checkArchives, &package](const std::string& home) {
            checkArchives(home, "the package " + package.file, "once installed");
        };
    // Pairs each path with its builder. The Debian package comes first, and an empty path means
    // that format wasn't asked for.
    const std::pair<const std::string*, uint64_t (*)(const CPackageRequest&)> formats[] = {{&options.deb, BuildDeb},
                                                                                           {&options.rpm, BuildRpm}};
    std::string commandList = "/usr/bin/" + name;
    for (const CAddedCommand& command : commands) commandList += ", /usr/bin/" + command.name;
    for (const auto& format : formats) {
        if (format.first->empty()) continue;
        package.file = *format.first;
        // The same request serves both formats; between them only the file name changes here.
        uint64_t size = format.second(package);
        // The builder's address tells the format, which decides how the architecture is written
        // and whether filters are reported.
        bool deb = format.second == BuildDeb;
        printf("package: %s (%s %s, %s), installs /opt/%s/ and %s\n", package.file.c_str(), name.c_str(),
               options.debVersion.c_str(), (deb ? package.machine.DebianArch() : RpmArch(package.machine)).c_str(),
               name.c_str(), commandList.c_str());
        printf("package size: %s\n", SizeText(size).c_str());
        // As in SameOutputProblem, the filters lie in the RPM's directory under the main command's
        // name.
        size_t at = package.file.rfind('/');
        if (!deb)
            printf("rpmlint filters: %s%s.rpmlintrc\n",
                   at == std::string::npos ? "" : package.file.substr(0, at + 1).c_str(), name.c_str());
    }
    if (package.desktop)
        printf("menu entry: /usr/share/applications/%s.desktop%s\n", name.c_str(),
               package.haveIcon ? (", icon /" + package.icon.InstallPath(name)).c_str() : "");
    for (const CDesktopEntry& entry : package.commandEntries)
        printf("menu entry: /usr/share/applications/%s.desktop\n", entry.name.c_str());
    if (!package.fileTypes.empty()) {
        std::string types;
        // Gives text such as "*.abc application/x-abc, *.def application/x-def".
        for (const CFileType& type : package.fileTypes)
            types += (types.empty() ? "" : ", ") + ("*." + type.extension) + " " + type.mimeType;
        printf("file types: /%s (%s)\n", MimeInfoPath(name).c_str(), types.c_str());
    }
    if (package.service)
        printf("service: /%s, runs /opt/%s/%s as the system user %s\n", ServiceUnitPath(name).c_str(), name.c_str(),
               name.c_str(), name.c_str());
}

}  // namespace lvrpack
