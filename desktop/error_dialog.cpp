// errordialog=true: a launcher message also goes to a dialog window, for a user who started the
// application from a menu and has no terminal to read standard error in.
#include <ctype.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "desktop/desktop.h"
#include "desktop/dialog.h"

extern char** environ;

namespace {

// "KEYSHM" and eight hexadecimal digits: the address of a block in this process, meaningless and
// misleading anywhere else.
bool IsHandOffVariable(const char* entry) {
    if (strncmp(entry, "KEYSHM", 6) != 0) return false;
    for (int i = 6; i < 14; ++i)
        if (!isxdigit((unsigned char)entry[i])) return false;
    return entry[14] == '=';
}

bool IsSet(const char* name) {
    const char* value = getenv(name);
    return value && *value;
}

MyCString ApplicationName(MyCString& exePath) {
    const char* slash = strrchr(exePath.c_str(), '/');
    return MyCString(slash ? slash + 1 : exePath.c_str());
}

}  // namespace

bool SpawnDetached(MyCStringArray& args) {
    CBufferT<char*> argv;
    for (int i = 0; i < args.Count(); ++i) argv.Append(args.Item(i));
    argv.Append(nullptr);
    CBufferT<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!IsHandOffVariable(*e)) envp.Append(*e);
    envp.Append(nullptr);

    // Standard streams on /dev/null: one inherited from a pipeline (app | tee log) would keep the
    // pipeline open for as long as the window stays. Nothing else either: the runtime's, the splash
    // library's and the application's descriptors are theirs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own session, so that the terminal's hang-up or a Ctrl-C meant for the application does not
    // take the window with it; and every signal as a new program expects it, whatever the runtime
    // blocked or ignored.
    posix_spawnattr_t attributes;
    OsInitSpawnAttributes(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv.data[0], &actions, &attributes, argv.data, envp.data);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        Trace("error dialog: %s could not be started: %s", argv.data[0], strerror(rc));
        return false;
    }
    Trace("error dialog: %s started (process %ld)", argv.data[0], (long)pid);
    return true;
}

void ShowErrorDialog(CSettingsLoader& settings, const char* text) {
    MyCString enabled = GetFirstSetting(settings, "errordialog");
    if (enabled.CompareToIgnoreCase(CStringRefT<char>("true")) != 0) return;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        Trace("error dialog: none, neither DISPLAY nor WAYLAND_DISPLAY is set");
        return;
    }
    MyCString name;
    MyCString program = FindDialogProgram(getenv("PATH"), name);
    if (program.IsEmpty()) {
        Trace("error dialog: none, no zenity, kdialog, yad or xmessage on PATH");
        return;
    }
    MyCStringArray args;
    DialogArguments(name.c_str(), program.c_str(), ApplicationName(settings.exePath).c_str(), text, args);
    SpawnDetached(args);
}
