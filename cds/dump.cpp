#include "cds/dump.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jvm/jvm_bridge.h"

int DumpArchive(const char* libjvm, const MyCString& list, const MyCString& output, bool aotLinking, int optionCount,
                char** options, bool quiet) {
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
        bridge.AddOption("-Xshare:dump");
        if (aotLinking) bridge.AddOption("-XX:+AOTClassLinking");
        MyCString option("-XX:SharedClassListFile=");
        option.Append(list);
        bridge.AddOption(option.c_str());
        option = "-XX:SharedArchiveFile=";
        option.Append(output);
        bridge.AddOption(option.c_str());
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
