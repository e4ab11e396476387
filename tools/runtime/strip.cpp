#include "tools/runtime/strip.h"

#include <elf.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tools/common/io.h"
#include "tools/common/program.h"
#include "tools/runtime/link.h"

namespace fs = std::filesystem;

namespace lvrpack {

namespace {

// The Debian package that brings a strip tool, for the note when it is missing.
std::string PackageOf(const std::string& tool) {
    if (tool == "strip") return "binutils";
    return "binutils-" + tool.substr(0, tool.size() - strlen("-strip"));
}

uint64_t FileSize(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

}  // namespace

std::string StripToolFor(int machine, int elfClass) {
    // The host's binutils read both x86 machines; each ARM machine has binutils of its own.
    if ((machine == EM_386 && elfClass == ELFCLASS32) || (machine == EM_X86_64 && elfClass == ELFCLASS64))
        return "strip";
    if (machine == EM_AARCH64 && elfClass == ELFCLASS64) return "aarch64-linux-gnu-strip";
    if (machine == EM_ARM && elfClass == ELFCLASS32) return "arm-linux-gnueabihf-strip";
    return "";
}

CStripResult StripNativeFiles(const std::string& image) {
    // The ELF files by the tool that strips them, so that each missing tool is named once.
    std::map<std::string, std::vector<std::string>> byTool;
    std::vector<std::string> foreign;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(image, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (it->is_symlink(statError) || !it->is_regular_file(statError)) continue;
        std::string path = it->path().string();
        CElfInfo elf = ReadElfInfo(path, "runtime file");
        if (!elf.elf) continue;
        std::string tool = StripToolFor(elf.machine, elf.elfClass);
        if (tool.empty())
            foreign.push_back(path.substr(image.size() + 1));
        else
            byTool[tool].push_back(path);
    }

    CStripResult result;
    if (!foreign.empty())
        result.notes.push_back("not stripped, no strip tool known for their machine: " + foreign.front() +
                               (foreign.size() > 1 ? " and " + std::to_string(foreign.size() - 1) + " more" : ""));
    for (auto& [tool, files] : byTool) {
        std::sort(files.begin(), files.end());
        std::string program = FindProgram(tool);
        if (program.empty()) {
            result.notes.push_back(std::to_string(files.size()) + " native files not stripped: " + tool +
                                   " is not on PATH (Debian: " + PackageOf(tool) + ")");
            continue;
        }
        uint64_t before = 0, after = 0;
        for (const std::string& file : files) before += FileSize(file);
        // As Debian strips shared libraries: what the dynamic loader does not need goes, and with it the
        // sections that only describe the build. A file strip cannot read stays as it was.
        std::vector<std::string> argv{program, "--strip-unneeded", "--remove-section=.comment",
                                      "--remove-section=.note"};
        argv.insert(argv.end(), files.begin(), files.end());
        CToolResult r = RunTool(argv);
        for (const std::string& file : files) after += FileSize(file);
        if (r.status != 0) {
            result.notes.push_back(tool + " could not strip every native file: " + ToolMessage(r));
        } else {
            result.stripped += (int)files.size();
        }
        if (after < before) result.saved += before - after;
    }
    return result;
}

}  // namespace lvrpack
