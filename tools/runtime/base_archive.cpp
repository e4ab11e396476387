#include "tools/runtime/base_archive.h"

#include <ctype.h>
#include <elf.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "jvm/jvm_bridge.h"
#include "tools/common/io.h"
#include "tools/common/program.h"

namespace lvrpack {

namespace {

const int64_t kGiB = 1024 * 1024 * 1024;
// Compressed object pointers reach a heap of 32 GiB less a little; from 31 GiB on, the runtime may
// turn them off.
const int64_t kCompressedOopsHeap = 31 * kGiB;

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// A heap size as HotSpot reads it (the same digits and k, m, g or t as -Xss), -1 when it is none or
// does not fit.
int64_t SizeValue(const std::string& text) {
    uint64_t bytes = 0;
    if (!ParseStackSize(text.c_str(), bytes) || bytes > (uint64_t)INT64_MAX) return -1;
    return (int64_t)bytes;
}

// How this machine runs a program of the runtime's machine: directly, or under the qemu-user
// emulator named here; empty with a note when it cannot.
struct CRunner {
    bool direct = false;
    std::string emulator;
    std::string note;
};

std::string MachineName(const CElfInfo& jvm) {
    switch (jvm.machine) {
        case EM_386:
            return "i386";
        case EM_X86_64:
            return "x86-64";
        case EM_AARCH64:
            return "aarch64";
        case EM_ARM:
            return "ARM";
    }
    return jvm.Describe();
}

CRunner RunnerFor(const CElfInfo& jvm) {
    CRunner runner;
#if defined(__x86_64__)
    // The kernel runs i386 programs beside x86-64 ones (given the i386 C library, which the i386
    // runtime's package brings).
    runner.direct = (jvm.machine == EM_X86_64 && jvm.elfClass == ELFCLASS64) ||
                    (jvm.machine == EM_386 && jvm.elfClass == ELFCLASS32);
#elif defined(__i386__)
    runner.direct = jvm.machine == EM_386 && jvm.elfClass == ELFCLASS32;
#elif defined(__aarch64__)
    runner.direct = jvm.machine == EM_AARCH64 && jvm.elfClass == ELFCLASS64;
#elif defined(__arm__)
    runner.direct = jvm.machine == EM_ARM && jvm.elfClass == ELFCLASS32;
#endif
    if (runner.direct) return runner;
    std::string name = jvm.machine == EM_AARCH64  ? "qemu-aarch64"
                       : jvm.machine == EM_ARM    ? "qemu-arm"
                       : jvm.machine == EM_386    ? "qemu-i386"
                       : jvm.machine == EM_X86_64 ? "qemu-x86_64"
                                                  : "";
    if (name.empty()) {
        runner.note = "its " + MachineName(jvm) + " programs cannot run here";
        return runner;
    }
    runner.emulator = FindProgram(name);
    if (runner.emulator.empty())
        runner.note = "its " + MachineName(jvm) + " programs cannot run here without " + name +
                      ", which is not on PATH (Debian: qemu-user)";
    return runner;
}

}  // namespace

CArchivePlan PlanBaseArchives(const std::vector<std::string>& options, bool unknown, int elfClass) {
    CArchivePlan plan;
    std::string share, oopsOff, zgc, heap, sizedElsewhere;
    for (const std::string& o : options) {
        // The runtime takes the last of each, as java does.
        if (StartsWith(o, "-Xshare:")) share = o;
        if (o == "-XX:-UseCompressedOops") oopsOff = o;
        if (o == "-XX:+UseCompressedOops") oopsOff.clear();
        if (o == "-XX:+UseZGC") zgc = o;
        if (o == "-XX:-UseZGC") zgc.clear();
        int64_t size = StartsWith(o, "-Xmx")               ? SizeValue(o.substr(4))
                       : StartsWith(o, "-XX:MaxHeapSize=") ? SizeValue(o.substr(16))
                                                           : 0;
        if (size != 0) heap = size < 0 || size >= kCompressedOopsHeap ? o : "";
        for (const char* prefix :
             {"-XX:MaxRAM=", "-XX:MaxRAMPercentage=", "-XX:MaxRAMFraction=", "-XX:MinRAMPercentage=",
              "-XX:MinRAMFraction=", "-XX:InitialRAMPercentage=", "-XX:InitialRAMFraction=",
              "-XX:ObjectAlignmentInBytes=", "-XX:Flags=", "-XX:VMOptionsFile=", "@"})
            if (StartsWith(o, prefix)) sizedElsewhere = o;
    }
    if (share == "-Xshare:off" && !unknown) {
        plan.sharing = false;
        plan.why = share;
        return plan;
    }
    if (elfClass != ELFCLASS64) return plan;
    const std::string* decisive[] = {&oopsOff, &zgc, &heap, &sizedElsewhere};
    for (const std::string* d : decisive) {
        if (d->empty()) continue;
        plan.uncompressedOops = true;
        plan.why = *d;
        return plan;
    }
    if (unknown) {
        plan.uncompressedOops = true;
        plan.why = "options that depend on the environment";
    }
    return plan;
}

CArchiveResult DumpBaseArchives(const std::string& image, const std::string& vm, const CElfInfo& jvm,
                                const CArchivePlan& plan) {
    CArchiveResult result;
    if (!plan.sharing) {
        result.note = "the configuration turns class-data sharing off (" + plan.why + ")";
        return result;
    }
    std::string java = image + "/bin/java";
    if (!IsFile(java)) {
        result.note = "the runtime has no bin/java to make it with";
        return result;
    }
    CRunner runner = RunnerFor(jvm);
    if (!runner.direct && runner.emulator.empty()) {
        result.note = runner.note;
        return result;
    }
    struct CDump {
        const char* archive;
        const char* option;  // besides the dump's own
    };
    std::vector<CDump> dumps{{"classes.jsa", nullptr}};
    if (plan.uncompressedOops) dumps.push_back({"classes_nocoops.jsa", "-XX:-UseCompressedOops"});
    for (const CDump& dump : dumps) {
        std::vector<std::string> argv;
        if (!runner.direct) argv.push_back(runner.emulator);
        argv.push_back(java);
        if (dump.option) argv.push_back(dump.option);
        // The heap as the JDK's own build dumps with, so that the archive does not depend on the
        // memory of the machine that packs.
        argv.insert(argv.end(), {"-Xshare:dump", "-Xmx128M", "-Xms128M"});
        CToolResult r;
        try {
            // Options from the packer's environment would go into the archive or break the dump.
            r = RunTool(argv, {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH"});
        } catch (const CPackError&) {
            result.note = "its " + MachineName(jvm) + " programs cannot run here";
            return result;
        }
        std::string archive = "lib/" + vm + "/" + dump.archive;
        if (r.status != 0 || !IsFile(image + "/" + archive)) {
            result.note = "the runtime's java -Xshare:dump" + std::string(dump.option ? " " : "") +
                          (dump.option ? dump.option : "") +
                          (r.status != 0 ? " exited with status " + std::to_string(r.status) : " made no " + archive) +
                          ":\n  " + ToolMessage(r);
            return result;
        }
        result.archives.push_back(archive);
    }
    return result;
}

}  // namespace lvrpack
