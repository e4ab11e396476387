#include "cds/dump.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jvm/jvm_bridge.h"

namespace {

// Creates a VM with options and then the dump's own in a child, and waits for it.
int RunDump(const char* libjvm, int optionCount, char** options, MyCStringArray& dump, bool quiet) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        int null = quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        CJvmBridge bridge;
        for (int i = 0; i < optionCount; ++i) bridge.AddOption(options[i]);
        for (int i = 0; i < dump.Count(); ++i) bridge.AddOption(dump.Item(i));
        int result = bridge.CreateJvm(libjvm);
        fflush(nullptr);
        _exit(result == 0 ? 0 : 100 + result);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

MyCString Joined(const char* option, const MyCString& value) {
    MyCString text(option);
    text.Append(value);
    return text;
}

}  // namespace

int DumpArchive(const char* libjvm, const MyCString& list, const MyCString& output, bool aotLinking, int optionCount,
                char** options, bool quiet) {
    MyCStringArray dump;
    dump.Add("-Xshare:dump");
    if (aotLinking) dump.Add("-XX:+AOTClassLinking");
    dump.Add(Joined("-XX:SharedClassListFile=", list).c_str());
    dump.Add(Joined("-XX:SharedArchiveFile=", output).c_str());
    return RunDump(libjvm, optionCount, options, dump, quiet);
}

int CreateAheadOfTimeCache(const char* libjvm, const MyCString& configuration, const MyCString& output, int optionCount,
                           char** options, bool quiet) {
    MyCStringArray dump;
    dump.Add("-XX:AOTMode=create");
    dump.Add(Joined("-XX:AOTConfiguration=", configuration).c_str());
    dump.Add(Joined("-XX:AOTCache=", output).c_str());
    return RunDump(libjvm, optionCount, options, dump, quiet);
}
