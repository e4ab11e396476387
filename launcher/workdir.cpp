// The forced working directory: relative values are taken from the executable's directory, so an
// application finds its files wherever it was started from.
#include <unistd.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "launcher/launch.h"

namespace {

const int WORKDIR_BUFFER_SIZE = 4096;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int CombinePath(const char* base, const char* path, char* buffer, int bufferSize) {
    if (!base) base = "";
    if (!path) path = "";
    MyCString combined;
    if (path[0] == '/' || (path[0] && path[1] == ':')) {
        combined = path;
    } else if (path[0] == '\\') {
        if (base[0] && base[1] == ':') combined.Append(base, 2);
        combined.Append(path);
    } else if (base[0] == 0) {
        // No executable directory to lean on: the path stays relative to the current directory
        // rather than turning into one below the root.
        combined = path;
    } else {
        combined = base;
        if (!IsSeparator(base[strlen(base) - 1])) combined.Append('/');
        combined.Append(path);
    }
    if (bufferSize > 0 && buffer) OsCopyPath(combined.c_str(), bufferSize, buffer);
    return combined.length;
}

void ForceWorkingDirectory(const char* value) {
    MyCString base;
    if (pldr) base = pldr->appHome;
    char buffer[WORKDIR_BUFFER_SIZE];
    int n = CombinePath(base.c_str(), value, buffer, WORKDIR_BUFFER_SIZE);
    if (n < 1 || n >= WORKDIR_BUFFER_SIZE) {
        Trace("forcecwd: path of %d bytes not used", n);
        return;
    }
    if (chdir(buffer) == 0) {
        Trace("forcecwd: changed into %s", buffer);
    } else {
        Trace("forcecwd: cannot change into %s", buffer);
    }
}
