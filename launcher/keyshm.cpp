#include "launcher/keyshm.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/ipc.h>

#include "base/os.h"
#include "base/trace.h"

namespace {

enum { KEYSHM_SIZE = 4096, EXE_PATH_SIZE = 255, KEYSHM_PROJECT = 255 };

// A path that does not fit the buffer has no terminator, so it is treated like a file that ftok cannot
// examine: key -1, the same name every such executable gets.
key_t ExecutableKey() {
    char path[EXE_PATH_SIZE];
    int n = OsGetExePath(path, sizeof path);
    if (n < 0 || n >= (int)sizeof path) return (key_t)-1;
    return ftok(path, KEYSHM_PROJECT);
}

}  // namespace

MyCString HandOffVariableName() {
    MyCString name;
    name.Format("KEYSHM%08X", (unsigned)ExecutableKey());
    return name;
}

CKeyShm::CKeyShm() : block(nullptr), size(KEYSHM_SIZE), owner(false) {
    MyCString variable = HandOffVariableName();
    const char* name = variable.c_str();

    // Nothing of ours runs before this constructor, so a variable of this name came with the
    // environment from another process (the application starting this executable again, or a key
    // collision) and holds an address in that process. It is never read through: this process gets a
    // block of its own and the variable is replaced.
    if (getenv(name)) Trace("replacing the inherited hand-off variable %s", name);

    block = new char[size];
    char value[32];
    snprintf(value, sizeof value, "%lX", (unsigned long)(uintptr_t)block);
    setenv(name, value, 1);
    owner = true;
}

CKeyShm::~CKeyShm() {
    if (owner && block) {
        delete[] static_cast<char*>(block);
        block = nullptr;
    }
}
