#include "tools/runtime/cds.h"

#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "base/strings.h"
#include "cds/facts.h"
#include "cds/shipped.h"
#include "tools/common/io.h"
#include "tools/common/program.h"
#include "tools/executable/layout.h"
#include "tools/executable/zip.h"
#include "tools/runtime/link.h"

namespace lvrpack {

namespace {

// The environment of a writer mode for as long as the object lives: the gate set, and none of the
// variables through which the runtime would take options that the users' runs do not have.
class CWriterEnvironment {
public:
    CWriterEnvironment() {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            saved_.push_back(value ? std::make_pair(true, std::string(value)) : std::make_pair(false, std::string()));
            unsetenv(name);
        }
        setenv(kWriterVariable, "1", 1);
    }
    ~CWriterEnvironment() {
        unsetenv(kWriterVariable);
        for (size_t i = 0; i < saved_.size(); ++i)
            if (saved_[i].first) setenv(kNames[i], saved_[i].second.c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", kWriterVariable};
    std::vector<std::pair<bool, std::string>> saved_;
};

// The names of the classes in a JAR as a class list writes them ("a/b/C"): no module or package
// descriptors, and the base version of each class of a multi-release JAR only.
void AddJarClasses(const std::string& jar, std::set<std::string>& seen, std::string& list, size_t& count) {
    CInputFile file(jar, "JAR");
    CZipArchive zip(file);
    for (const std::string& name : zip.EntryNames()) {
        const std::string suffix = ".class";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string cls = name.substr(0, name.size() - suffix.size());
        size_t slash = cls.rfind('/');
        std::string base = slash == std::string::npos ? cls : cls.substr(slash + 1);
        if (cls.compare(0, 9, "META-INF/") == 0 || base == "module-info" || base == "package-info") continue;
        if (cls.find_first_of(" \t\r\n") != std::string::npos || !seen.insert(cls).second) continue;
        list += cls + "\n";
        ++count;
    }
}

int RuntimeMajor(const std::string& runtime) {
    std::string path = runtime + "/release";
    if (access(path.c_str(), R_OK) != 0) return 0;
    std::string text = CInputFile(path, "release file").ReadAll();
    return ReleaseMajorVersion(MyCString(text.data(), (int)text.size()));
}

// How a training run ended when not with status 0, as a phrase ("exited with status 3"); else "".
std::string TrainingEnded(const CToolResult& r) {
    return r.status == 0    ? ""
           : r.status == -1 ? std::string("was ended by a signal")
                            : "exited with status " + std::to_string(r.status);
}

// What a run that went wrong (a missing file, a bad argument) recorded is the way to its error, not the
// application's work: an error, unless the packer said the run may fail (then a note). Returns
// whether the run exited with 0.
bool TrainingSucceeded(const CClassListRequest& request, const CToolResult& r, const char* what) {
    std::string ended = TrainingEnded(r);
    if (ended.empty()) return true;
    if (!request.trainingMayFail)
        throw CPackError("the training run " + request.app + " (--cds-run) " + ended +
                         " (--cds-run-may-fail takes its " + what + " all the same):\n  " + ToolMessage(r));
    fprintf(stderr, "lvr-pack: note: the training run %s; its %s is used (--cds-run-may-fail)\n", ended.c_str(), what);
    return false;
}

// Where a training run's runtime writes what it records: a directory beside the application that only
// this process may write (mode 0700), so that nobody can put a link in the way of a file the runtime
// creates, and a name with the runtime's "%p" (its process), so that a runtime the application starts
// with the training's options, as its input arguments, writes a file of its own there instead of into
// the training's. Removed with what is left in it.
class CTrainingOutput {
public:
    CTrainingOutput(const std::string& app, const char* suffix) : suffix_(suffix) {
        std::string templ = app + ".lvr-pack-XXXXXX";
        std::vector<char> buffer(templ.begin(), templ.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw CPackError("cannot create a directory " + templ + ": " + ErrnoText());
        dir_ = buffer.data();
    }
    ~CTrainingOutput() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    CTrainingOutput(const CTrainingOutput&) = delete;
    CTrainingOutput& operator=(const CTrainingOutput&) = delete;
    /// What the runtime is told to write.
    std::string Pattern() const { return dir_ + "/training.%p" + suffix_; }
    /// What the runtime of process pid wrote, or empty: named after the process, or, by a runtime that
    /// does not expand "%p", after the pattern itself.
    std::string Written(int pid) const {
        for (const std::string& path : {dir_ + "/training.pid" + std::to_string(pid) + suffix_, Pattern()}) {
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
        }
        return "";
    }

private:
    std::string dir_, suffix_;
};

}  // namespace

bool WantsClassDataArchive(const std::string& config) {
    std::string value;
    return FindSetting(config, "cds", &value) && strcasecmp(value.c_str(), "auto") == 0;
}

bool RuntimeHasAheadOfTimeCache(const std::string& runtime) {
    std::string java = runtime + "/bin/java";
    if (access(java.c_str(), X_OK) != 0) return false;
    CToolResult r;
    {
        CWriterEnvironment environment;
        r = RunTool({java, "-XX:AOTMode=off", "-version"});
    }
    return r.status == 0;
}

size_t MakeClassList(const CClassListRequest& request) {
    std::string listPath = request.app + kShippedListSuffix;
    std::string list;
    size_t count = 0;
    if (request.training && request.aheadOfTime) {
        // The runtime writes the configuration itself; nothing of it is counted or read here.
        std::string configuration = request.app + kShippedConfigurationSuffix;
        unlink(configuration.c_str());
        CTrainingOutput output(request.app, kShippedConfigurationSuffix);
        std::vector<std::string> argv{request.app, kTrainFlag, output.Pattern()};
        argv.insert(argv.end(), request.trainingArgs.begin(), request.trainingArgs.end());
        CToolResult r;
        {
            CWriterEnvironment environment;
            r = RunTool(argv);
        }
        std::string written = output.Written(r.pid);
        struct stat st;
        if (written.empty() || stat(written.c_str(), &st) != 0 || st.st_size == 0)
            throw CPackError("the training run " + request.app + " (--cds-run) recorded no configuration" +
                             (TrainingEnded(r).empty() ? "" : " and " + TrainingEnded(r)) + ":\n  " + ToolMessage(r));
        // A failed run's configuration is not left for a later packing to take: it stays in the
        // directory that goes.
        TrainingSucceeded(request, r, "configuration");
        if (chmod(written.c_str(), 0644) != 0 || rename(written.c_str(), configuration.c_str()) != 0)
            throw CPackError("cannot keep the training run's configuration as " + configuration + ": " + ErrnoText());
        return 0;
    }
    if (request.training) {
        CTrainingOutput output(request.app, ".list");
        std::vector<std::string> argv{request.app, kRecordFlag, output.Pattern()};
        argv.insert(argv.end(), request.trainingArgs.begin(), request.trainingArgs.end());
        CToolResult r;
        {
            CWriterEnvironment environment;
            r = RunTool(argv);
        }
        std::string recorded = output.Written(r.pid);
        if (!recorded.empty()) list = CInputFile(recorded, "class list").ReadAll();
        // Lines of classes; "@" lines describe lambda forms and proxies, "#" lines are comments.
        std::istringstream lines(list);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] != '#' && line[0] != '@') ++count;
        if (count == 0)
            throw CPackError("the training run " + request.app + " (--cds-run) recorded no classes" +
                             (TrainingEnded(r).empty() ? "" : " and " + TrainingEnded(r)) + ":\n  " + ToolMessage(r));
        TrainingSucceeded(request, r, "class list");
    } else {
        // What the runtime loads to start, then every class the application could load.
        std::string startup = request.runtime + "/lib/classlist";
        if (!request.runtime.empty() && access(startup.c_str(), R_OK) == 0)
            list = CInputFile(startup, "class list").ReadAll();
        if (!list.empty() && list.back() != '\n') list += '\n';
        std::set<std::string> seen;
        for (const std::string& jar : request.jars) AddJarClasses(jar, seen, list, count);
        if (count == 0) throw CPackError("the JAR and its libraries hold no classes for a class-data archive");
    }
    COutputFile out(listPath);
    out.Write(list);
    out.Commit(0644);
    return count;
}

uint64_t MakeClassDataArchive(const std::string& app, bool aheadOfTime) {
    CToolResult r;
    {
        CWriterEnvironment environment;
        r = RunTool({app, kShipFlag, app + ClassDataListSuffix(aheadOfTime)});
    }
    if (r.status != 0)
        throw CPackError("the application " + app + " could not make its class-data archive:\n  " + ToolMessage(r));
    struct stat st;
    std::string archive = app + ClassDataSuffix(aheadOfTime);
    if (stat(archive.c_str(), &st) != 0) throw CPackError("the application made no " + archive);
    return (uint64_t)st.st_size;
}

void CheckClassDataArchive(const std::string& app) {
    CToolResult r;
    {
        CWriterEnvironment environment;
        r = RunTool({app, kCheckFlag});
    }
    if (r.status != 0) throw CPackError(ToolMessage(r));
}

bool RuntimeRelocatesArchive(const std::string& runtime) { return RuntimeRelocatesArchives(RuntimeMajor(runtime)); }

std::vector<std::string> ClassDataFiles(const std::string& app) {
    return {app + kShippedArchiveSuffix, app + kShippedSealSuffix, app + kShippedListSuffix, app + kShippedCacheSuffix,
            app + kShippedConfigurationSuffix};
}

const char* ClassDataSuffix(bool aheadOfTime) { return aheadOfTime ? kShippedCacheSuffix : kShippedArchiveSuffix; }
const char* ClassDataListSuffix(bool aheadOfTime) {
    return aheadOfTime ? kShippedConfigurationSuffix : kShippedListSuffix;
}

std::string ArchiveInstallCommands(const std::string& app, const std::string& name) {
    return "# The class-data archive of " + name +
           "'s classes, made here because its runtime checks the\n"
           "# installed paths; without it every user's first run makes one of their own.\n" +
           std::string(kWriterVariable) + "=1 " + app + " " + kShipFlag + " " + app + kShippedListSuffix +
           " ||\n"
           "    echo \"" +
           name + ": no class-data archive was made; each user's first run makes one\" >&2\n";
}

std::string ArchiveRemoveCommands(const std::string& app) {
    return "# What installing made: the package manager knows only the files the package brought.\n"
           "rm -f " +
           app + kShippedArchiveSuffix + " " + app + kShippedSealSuffix + " " + app + kShippedArchiveSuffix +
           ".*.tmp " + app + kShippedSealSuffix + ".*.tmp\n";
}

}  // namespace lvrpack
