/*
 * Builds the private Java runtime of a packed application and puts it into the directory jre
 * beside it. The constructor checks the JDK, its tools, the launcher's architecture and the place
 * to be filled, then settles the VM, so that most bad input is refused before anything is written.
 * Link asks jdeps for the modules, has jlink build an image in a scratch directory beside the
 * target, and lets Slim strip it and add class-data archives. Install comes after Link and swaps
 * the image in by renaming. Until then an existing runtime stays untouched, and the destructor
 * removes a scratch directory that was not installed.
 */
#include "tools/runtime/link.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tools/common/io.h"
#include "tools/common/program.h"
#include "tools/executable/files.h"
#include "tools/executable/layout.h"
#include "tools/executable/zip.h"
#include "tools/runtime/base_archive.h"
#include "tools/runtime/strip.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

std::string Join(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

// The feature number of a release file's JAVA_VERSION ("17.0.2" gives 17, "1.8.0_392" gives 8), 0
// when there is none.
int FeatureVersion(const std::string& release) {
    // A match counts only at the start of the text or of a line, so a longer key that merely ends
    // in JAVA_VERSION= is passed over and the search goes on one character further.
    size_t at = release.find("JAVA_VERSION=");
    while (at != std::string::npos && at > 0 && release[at - 1] != '\n') at = release.find("JAVA_VERSION=", at + 1);
    if (at == std::string::npos) return 0;
    const char* p = release.c_str() + at + strlen("JAVA_VERSION=");
    if (*p == '"') ++p;
    // atoi stops at the first character that is no digit: 17.0.2 gives 17 at once. 1.8.0_392 gives
    // 1 first, and reading again after the "1." gives 8. Text without a leading number gives 0,
    // which the constructor takes as no version.
    int feature = atoi(p);
    if (feature == 1 && strncmp(p, "1.", 2) == 0) feature = atoi(p + 2);
    return feature;
}

// The first libjvm.so of a runtime directory's VM variants, or empty.
std::string FindLibjvm(const std::string& home) {
    for (const char* variant : {"server", "client", "minimal"}) {
        std::string candidate = home + "/lib/" + variant + "/libjvm.so";
        if (IsFile(candidate)) return candidate;
    }
    // A VM directory of another name is accepted too. The candidates are sorted because a
    // directory is listed in no fixed order, and the same runtime should give the same answer each
    // time. A missing or unreadable lib ends the loop through ec instead of throwing.
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::directory_iterator it(home + "/lib", ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().string() + "/libjvm.so";
        if (IsFile(candidate)) found.push_back(candidate);
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? "" : found[0];
}

void Note(const std::string& message) { fprintf(stderr, "lvr-pack: %s\n", message.c_str()); }

// The text begins with a semicolon because it is appended to an error message about mismatched
// architectures.
std::string Hint(const CElfInfo& launcher) {
    std::string arch = launcher.DebianArch();
    if (arch != "amd64")
        return "; the " + arch + " launcher needs an " + arch + " JDK (Debian: openjdk-17-jdk-headless:" + arch +
               ", in /usr/lib/jvm/java-17-openjdk-" + arch + ")";
    return "; the " + arch + " launcher needs a JDK of that architecture";
}

// Settings that keep the launcher from finding the bundled runtime by its default search.
void WarnAboutRuntimeSettings(const std::string& config, const std::string& runtime) {
    std::string value;
    if (FindSetting(config, "jre", &value) && !value.empty())
        Note("warning: the configuration sets jre=" + value +
             ", so the application looks for its runtime there, not in " + runtime);
    // The order that holds when the configuration sets none. A jre_order is compared in lower
    // case, and one with none of these five letters leaves the default in force, so "XYZ" counts
    // as cbsie.
    std::string order = "cbsie";
    if (FindSetting(config, "jre_order", &value)) {
        std::string lower;
        for (unsigned char c : value) lower += (char)tolower(c);
        if (lower.find_first_of("cbsie") != std::string::npos) order = lower;
    }
    // Only what stands before b matters. In the default cbsie, b is at 1, s at 2 and e at 4, so
    // just the c at 0 comes earlier. In "sb" the s at 0 precedes the b at 1 and the warning is
    // due.
    size_t b = order.find('b');
    if (b == std::string::npos) {
        Note("warning: the configuration's jre_order=" + value + " has no b, so the application never uses " + runtime);
        return;
    }
    // A c before b matters only with a jvmdll that is not empty. The setting is looked up after
    // the test for s and e has failed, so the warning names jvmdll only where it is the cause.
    std::string jvmdll;
    bool before = order.find_first_of("se") < b ||
                  (order.find('c') < b && FindSetting(config, "jvmdll", &jvmdll) && !jvmdll.empty());
    if (before)
        Note("warning: the configuration's jre_order" +
             (order == "cbsie" ? std::string(" (default cbsie)") : "=" + value) +
             (jvmdll.empty() ? "" : " and jvmdll=" + jvmdll) + " make the application try another runtime before " +
             runtime);
}

}  // namespace

// These are the names Link hands to jlink's --vm; with another name it leaves that option out.
bool IsLinkableVm(const std::string& name) { return name == "server" || name == "client" || name == "minimal"; }

// Checks jdeps' output before its names go to jlink: dot-separated parts, each starting with a
// letter, underscore, dollar sign or a byte from 0x80 up, so that names in UTF-8 pass. Spaces,
// commas and hyphens fail, and with them a line of warning text.
bool IsModuleName(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    // True while the next character would begin a part. It makes "a..b" fail at the second dot and
    // "a.1b" at the digit, while "a.b1" passes.
    bool start = true;
    for (unsigned char c : text) {
        if (c == '.') {
            if (start) return false;
            start = true;
            continue;
        }
        bool letter = isalpha(c) || c == '_' || c == '$' || c >= 0x80;
        if (!letter && !(isdigit(c) && !start)) return false;
        start = false;
    }
    return true;
}

CRuntimeBundle::CRuntimeBundle(const CRuntimeRequest& request) : request_(request) {
    const std::string& jdk = request.jdk;
    if (!IsDirectory(jdk)) throw CPackError("the JDK " + jdk + " is not a directory");
    // Modules unpacked from a package may come without the release file; the tools that link them
    // are of the same version.
    std::string releaseOf = IsFile(jdk + "/release") || request.toolsJdk.empty() ? jdk : request.toolsJdk;
    std::string release;
    if (IsFile(releaseOf + "/release")) release = CInputFile(releaseOf + "/release", "release file").ReadAll();
    feature_ = FeatureVersion(release);
    if (feature_ == 0)
        throw CPackError("the JDK " + jdk +
                         " has no release file naming its JAVA_VERSION; give the home directory of a JDK (9 or "
                         "later), such as /usr/lib/jvm/java-17-openjdk-amd64");
    if (feature_ < 9)
        throw CPackError("the JDK " + jdk + " is Java " + std::to_string(feature_) +
                         ", which has no modules to link; give a JDK of version 9 or later");

    // The modules come from jdk, but jlink and jdeps are run here and may come from toolsJdk,
    // which allows linking a runtime for a machine whose own tools do not run on this one.
    std::string tools = request.toolsJdk.empty() ? jdk : request.toolsJdk;
    jlink_ = tools + "/bin/jlink";
    jdeps_ = tools + "/bin/jdeps";
    for (const std::string* tool : {&jlink_, &jdeps_})
        if (!IsFile(*tool) || access(tool->c_str(), X_OK) != 0)
            throw CPackError("the JDK " + tools + " has no " + tool->substr(tools.size() + 1) +
                             " (a Java runtime without development tools?); give a JDK home (Debian: "
                             "openjdk-17-jdk-headless)");

    // An empty modulePath_ is a state of its own from here on: it means linking from the JDK's
    // run-time image. ChooseVm then looks for VMs in lib instead of in the module, and Link passes
    // no --module-path.
    if (IsFile(jdk + "/jmods/java.base.jmod")) {
        modulePath_ = jdk + "/jmods";
    } else if (feature_ < 24 || !request.toolsJdk.empty() || !IsFile(jdk + "/lib/modules")) {
        // From version 24 a JDK may link from its own run-time image; other JDKs need their jmods.
        throw CPackError("the JDK " + jdk +
                         " has no jmods directory with java.base.jmod, the modules jlink links a runtime from "
                         "(Debian: openjdk-17-jdk-headless ships them)");
    }

    // The launcher loads libjvm.so into its own process, so its architecture decides which runtime
    // will do.
    launcherElf_ = ReadElfInfo(request.launcher, "launcher");
    arch_ = launcherElf_.DebianArch();
    if (arch_.empty())
        throw CPackError("the launcher " + request.launcher + " is " + launcherElf_.Describe() +
                         ", not an lvr launcher for i386, x86-64, AArch64 or ARM");
    // A directory of modules alone has no libjvm.so and passes here; Link makes the same
    // comparison on the linked image.
    std::string libjvm = FindLibjvm(jdk);
    if (!libjvm.empty()) {
        CElfInfo jvm = ReadElfInfo(libjvm, "runtime library");
        if (!jvm.SameMachine(launcherElf_))
            throw CPackError("the JDK " + jdk + " is for another architecture than the launcher: " + libjvm + " is " +
                             jvm.Describe() + ", the launcher " + request.launcher + " is " + launcherElf_.Describe() +
                             Hint(launcherElf_));
    }

    // Both /opt/app and /opt/app/ give /opt/app/jre. The call of back() requires that appDir is
    // not empty.
    target_ = request.appDir + (request.appDir.back() == '/' ? "jre" : "/jre");
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link named jre is refused like a plain file,
    // even if it leads to a runtime image.
    if (lstat(target_.c_str(), &st) == 0) {
        bool image = S_ISDIR(st.st_mode) && IsFile(target_ + "/release") && IsFile(target_ + "/lib/modules");
        if (!image)
            throw CPackError(target_ +
                             " exists and is not a runtime image; lvr-pack replaces only a runtime it could have "
                             "made, so move it away");
    }
    WarnAboutRuntimeSettings(request.config, target_);
    ChooseVm();
}

// Settles vm_ in this order: the request's --vm, the configuration's vm= if it can be expanded now
// and the JDK has it, server, then the first VM by name. A --vm the JDK lacks is an error, while a
// vm= that cannot be met only brings a warning.
void CRuntimeBundle::ChooseVm() {
    // The VMs the linked runtime can have: those of java.base's module, or of the run-time image
    // that jlink links from.
    std::vector<std::string> vms;
    if (!modulePath_.empty()) {
        try {
            CInputFile jmod(modulePath_ + "/java.base.jmod", "module");
            for (const std::string& name : CZipArchive(jmod).EntryNames()) {
                const std::string tail = "/libjvm.so";
                // Takes exactly one directory between lib/ and the file. In lib/server/libjvm.so,
                // 20 characters long, the next slash is at 10, which is 20 less the tail's 10, and
                // the six characters from 4 on are "server". A deeper path has an earlier slash
                // and fails; lib/libjvm.so is too short.
                if (name.compare(0, 4, "lib/") == 0 && name.size() > 4 + tail.size() &&
                    name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
                    name.find('/', 4) == name.size() - tail.size())
                    vms.push_back(name.substr(4, name.size() - 4 - tail.size()));
            }
        } catch (const CPackError&) {
            // jlink reads the module itself and says what is wrong with it.
        }
    } else {
        std::error_code ec;
        for (fs::directory_iterator it(request_.jdk + "/lib", ec), end; !ec && it != end; it.increment(ec))
            if (IsFile(it->path().string() + "/libjvm.so")) vms.push_back(it->path().filename().string());
    }
    std::sort(vms.begin(), vms.end());
    // An empty list means that the VMs could not be found out, not that there are none, so each
    // name is then accepted and jlink has the last word.
    auto has = [&](const std::string& vm) { return vms.empty() || std::find(vms.begin(), vms.end(), vm) != vms.end(); };
    std::string list = Join(vms, ", ");

    std::string configured, expanded;
    FindSetting(request_.config, "vm", &configured);
    // The launcher passes over a vm= of one character, as if it were not there.
    if (configured.size() < 2) configured.clear();
    bool known = !configured.empty() && ExpandAtPackTime(configured, request_.appDir, &expanded);
    if (!request_.vm.empty()) {
        if (!has(request_.vm))
            throw CPackError("--vm " + request_.vm + ": the JDK " + request_.jdk + " has no " + request_.vm +
                             " VM (it has " + list + ")");
        vm_ = request_.vm;
    } else if (known && IsLinkableVm(expanded) && has(expanded)) {
        vm_ = expanded;
    } else {
        // front() is reached only when has("server") is false, which an empty list rules out. The
        // sorting above makes the choice the same on each run.
        vm_ = has("server") ? "server" : vms.front();
    }
    // Compares with the VM finally chosen, so a --vm that overrides the configuration is reported
    // too.
    if (!configured.empty() && (!known || expanded != vm_))
        Note("warning: the configuration's vm=" + configured + " names " +
             (known ? "another VM than the runtime holds" : "a VM only known where the application runs") +
             "; the bundled runtime holds the " + vm_ + " VM alone" +
             (request_.vm.empty() ? " (--vm NAME chooses another)" : ""));
}

// scratch_ is empty before Link has made the directory and after Install has finished. The error
// code keeps a failed removal from throwing out of the destructor.
CRuntimeBundle::~CRuntimeBundle() {
    if (scratch_.empty()) return;
    std::error_code ec;
    fs::remove_all(scratch_, ec);
}

// Besides returning the JARs for jdeps, this stores the application's relative file names in
// appFiles_, so FindModules has that effect as well.
std::vector<std::string> CRuntimeBundle::AnalysedFiles() {
    CApplicationFiles found = FindApplicationFiles(request_.config, request_.jar, request_.appDir);
    for (const CSkippedEntry& s : found.skipped)
        Note("note: " + s.key + " entry " + s.value + " " + s.why +
             ", so jdeps does not analyse it; name the modules it needs with --add-modules");
    appFiles_ = found.relative;
    return found.jars;
}

std::vector<std::string> CRuntimeBundle::FindModules() {
    std::vector<std::string> files = AnalysedFiles();
    // --multi-release with the JDK's own feature number makes jdeps read the class versions that
    // the linked runtime would load. Classes that cannot be found do not stop the analysis.
    std::vector<std::string> argv{jdeps_, "--print-module-deps", "--ignore-missing-deps", "--multi-release",
                                  std::to_string(feature_)};
    argv.insert(argv.end(), files.begin(), files.end());
    CToolResult r = RunTool(argv);
    if (r.status != 0)
        throw CPackError("jdeps could not tell the modules that " + Join(files, ", ") + " need (" + jdeps_ +
                         (r.signal ? "" : " exited with status " + std::to_string(r.status)) + "):\n  " +
                         ToolMessage(r));
    // The list is the last line; lines before it are jdeps' warnings.
    std::vector<std::string> lines;
    // Splits the output into lines without trailing blanks and drops empty ones. Without a final
    // newline, e becomes the size and i ends one past it, which stops the loop.
    size_t i = 0;
    while (i < r.out.size()) {
        size_t e = r.out.find('\n', i);
        if (e == std::string::npos) e = r.out.size();
        std::string line = r.out.substr(i, e - i);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        i = e + 1;
    }
    std::vector<std::string> modules;
    if (!lines.empty()) {
        std::string list = lines.back();
        lines.pop_back();
        size_t start = 0;
        // For "java.base,java.sql", 18 characters, the first comma is at 9, the second name runs
        // from 10 to the end, and start becomes 19. The comparison includes the size so that a
        // trailing comma yields an empty name, which IsModuleName refuses.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            std::string name = list.substr(start, comma - start);
            if (!IsModuleName(name))
                throw CPackError("jdeps printed \"" + list + "\" where a list of modules was expected");
            modules.push_back(name);
            start = comma + 1;
        }
    }
    for (const std::string& line : lines) Note("jdeps: " + line);
    if (!r.err.empty()) Note("jdeps: " + ToolMessage(CToolResult{0, 0, "", r.err}));
    // Classes that need nothing beyond java.base give an empty list; jlink needs a root module.
    if (modules.empty()) modules.push_back("java.base");
    return modules;
}

// Meant to run once for an object, as linked_ is only appended to. jdeps runs first, so a failed
// analysis leaves nothing on the disk.
void CRuntimeBundle::Link() {
    modules_ = FindModules();
    for (const std::string& name : request_.addModules)
        if (std::find(modules_.begin(), modules_.end(), name) == modules_.end()) modules_.push_back(name);

    // The scratch directory lies beside the target so that Install can rename within one file
    // system. mkdtemp writes the real name into its argument and therefore needs a writable copy
    // with a closing zero.
    std::string templ = target_ + ".lvr-pack-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw CPackError("cannot create a directory beside " + target_ + ": " + ErrnoText());
    // Stored at once, so that the destructor cleans up after any throw below. The image goes into
    // a subdirectory not yet there, because jlink refuses an output directory that exists.
    scratch_ = buffer.data();
    std::string output = scratch_ + "/jre";

    std::vector<std::string> argv{jlink_};
    if (!modulePath_.empty()) argv.insert(argv.end(), {"--module-path", modulePath_});
    // --strip-debug also strips the native libraries, with the objcopy on PATH: the build machine's,
    // which reads x86 files only. ARM modules are stripped afterwards by their own binutils.
    bool x86 = launcherElf_.machine == kEm386 || launcherElf_.machine == kEmX86_64;
    // --output and its value stay the last two arguments: the options added below go in at end() -
    // 2, in front of the pair, and must not split it.
    argv.insert(argv.end(),
                {"--add-modules", Join(modules_, ","), x86 ? "--strip-debug" : "--strip-java-debug-attributes",
                 "--no-header-files", "--no-man-pages", "--output", output});
    // The VM the application runs on, alone: the others would only take room.
    if (IsLinkableVm(vm_)) argv.insert(argv.end() - 2, {"--vm", vm_});
    // Zipped, lib/modules takes half the room. The base archive holds the classes a start needs, so
    // only classes beyond it are inflated: about 1% on Hello's start, 3% for hundreds of such classes.
    argv.insert(argv.end() - 2, feature_ >= 21 ? "--compress=zip-6" : "--compress=2");
    CToolResult r = RunTool(argv);
    if (r.status != 0)
        throw CPackError("jlink could not link the runtime from " + (modulePath_.empty() ? request_.jdk : modulePath_) +
                         " (" + jlink_ + (r.signal ? "" : " exited with status " + std::to_string(r.status)) +
                         "):\n  " + ToolMessage(r));

    std::string libjvm = FindLibjvm(output);
    if (libjvm.empty()) throw CPackError("jlink made a runtime without libjvm.so from " + request_.jdk);
    CElfInfo jvm = ReadElfInfo(libjvm, "runtime library");
    if (!jvm.SameMachine(launcherElf_))
        throw CPackError("the modules of " + request_.jdk + " are for another architecture than the launcher: their " +
                         libjvm.substr(output.size() + 1) + " is " + jvm.Describe() + ", the launcher " +
                         request_.launcher + " is " + launcherElf_.Describe() + Hint(launcherElf_));
    // Slim changes the image, so the size is taken after it and counts the stripped libraries and
    // the archives.
    Slim(output, jvm);
    size_ = TreeSize(output);
    // The release file lists the modules as MODULES="a b c".
    std::string release = IsFile(output + "/release") ? CInputFile(output + "/release", "release file").ReadAll() : "";
    // linked_ gets what jlink really put in, including modules that the requested ones require. If
    // the closing quote is missing, the length becomes huge and substr stops at the end of the
    // text. Repeated spaces give no empty names.
    size_t at = release.find("MODULES=\"");
    if (at != std::string::npos) {
        at += strlen("MODULES=\"");
        std::string list = release.substr(at, release.find('"', at) - at);
        size_t start = 0;
        while (start < list.size()) {
            size_t space = list.find(' ', start);
            if (space == std::string::npos) space = list.size();
            if (space > start) linked_.push_back(list.substr(start, space - start));
            start = space + 1;
        }
    }
    // Without a MODULES entry the modules asked for stand in, which may be fewer than the image
    // holds.
    if (linked_.empty()) linked_ = modules_;
}

// After jlink: the native files stripped, then the base class-data archive dumped from the
// stripped runtime, as the application's options can use it.
void CRuntimeBundle::Slim(const std::string& output, const CElfInfo& jvm) {
    CStripResult strip = StripNativeFiles(output);
    stripped_ = strip.stripped;
    stripSaved_ = strip.saved;
    notes_.insert(notes_.end(), strip.notes.begin(), strip.notes.end());

    // One option that cannot be expanded now sets unknown, and the plan then allows for more. On a
    // 64-bit runtime, -Xmx2g alone gives one archive; -Xmx40g, being above 31 GiB, adds the one
    // for uncompressed pointers, and so does an unknown option.
    std::vector<std::string> options;
    bool unknown = false;
    for (const std::string& value : FindSettings(request_.config, "option")) {
        std::string expanded;
        if (ExpandAtPackTime(value, request_.appDir, &expanded))
            options.push_back(expanded);
        else
            unknown = true;
    }
    CArchivePlan plan = PlanBaseArchives(options, unknown, jvm.elfClass);
    // vm_ names the directory under lib where the dump is expected. A failed dump becomes a note,
    // as the runtime works without an archive.
    CArchiveResult dump = DumpBaseArchives(output, vm_, jvm, plan);
    archives_ = dump.archives;
    if (!dump.note.empty()) notes_.push_back("no base class-data archive: " + dump.note);
}

// Needs a finished Link, since both paths are built on scratch_. The old runtime is moved into the
// scratch directory instead of being deleted first, so that it can be brought back if the second
// rename fails.
void CRuntimeBundle::Install() {
    std::string linked = scratch_ + "/jre";
    std::string old = scratch_ + "/old";
    struct stat st;
    bool hadOne = lstat(target_.c_str(), &st) == 0;
    if (hadOne && rename(target_.c_str(), old.c_str()) != 0)
        throw CPackError("cannot replace " + target_ + ": " + ErrnoText());
    if (rename(linked.c_str(), target_.c_str()) != 0) {
        // The text is taken before the old runtime is renamed back, because that call may change
        // errno.
        std::string err = ErrnoText();
        if (hadOne) rename(old.c_str(), target_.c_str());
        throw CPackError("cannot create " + target_ + ": " + err);
    }
    std::error_code ec;
    // By now the directory holds at most the replaced runtime. Clearing the name leaves the
    // destructor nothing to do.
    fs::remove_all(scratch_, ec);
    scratch_.clear();
}

}  // namespace lvrpack
