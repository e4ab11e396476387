// Runs one runtime operation in a process of its own, for what only a fresh process shows: the trace
// (read once per process) and scans inside a private mount namespace.
//   runtime_probe find CONFIG       FindJavaRuntime      -> "runtime=<path>"
//   runtime_probe which             FindRuntimeOnPath    -> "runtime=<path>"
//   runtime_probe classpath CONFIG  BuildClassPath       -> "classpath=<text>"
//   runtime_probe scan DIRECTORY    ScanLibraryDirectory -> "scan=<text>"
// CONFIG is a file with configuration text, or "-" for none. The application directory is the
// probe's own; the working directory is the current one. LVRTEST_PLACES, when set, is the one place
// source "i" lists instead of the machine's own.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/os.h"
#include "config/settings.h"
#include "runtime/runtime.h"

namespace {

MyCString ReadWhole(const char* path) {
    MyCString text;
    if (strcmp(path, "-") == 0) return text;
    FILE* f = fopen(path, "rb");
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.Append(buf, (int)n);
    fclose(f);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* mode = argv[1];
    const char* arg = argc > 2 ? argv[2] : "-";

    CSettingsLoader settings(false);
    if (strcmp(mode, "scan") != 0) settings.AppendText(ReadWhole(arg));
    char exe[4096];
    int n = OsGetExePath(exe, (int)sizeof exe);
    if (n <= 0 || n >= (int)sizeof exe) return 2;
    settings.exePath = MyCString(exe, n);
    const char* slash = strrchr(exe, '/');
    settings.appHome = MyCString(exe, (int)(slash - exe) + 1);
    settings.UpdateWorkingDir();
    pldr = &settings;
    const char* places[1] = {getenv("LVRTEST_PLACES")};
    if (places[0]) UseInstalledRuntimePlaces(places, 1);

    MyCString result;
    if (strcmp(mode, "find") == 0) {
        result = FindJavaRuntime(settings);
        printf("runtime=%s\n", result.c_str());
    } else if (strcmp(mode, "which") == 0) {
        result = FindRuntimeOnPath(settings);
        printf("runtime=%s\n", result.c_str());
    } else if (strcmp(mode, "classpath") == 0) {
        result = BuildClassPath(settings);
        printf("classpath=%s\n", result.c_str());
    } else if (strcmp(mode, "scan") == 0) {
        ScanLibraryDirectory(arg, result);
        printf("scan=%s\n", result.c_str());
    } else {
        return 2;
    }
    pldr = nullptr;
    return 0;
}
