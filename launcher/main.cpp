// The process entry point and the program's one static initialiser.
#include <locale.h>

#include "base/os.h"
#include "cds/cds.h"
#include "config/settings.h"
#include "instance/instance.h"
#include "jvm/jvm_bridge.h"
#include "launcher/keyshm.h"
#include "launcher/launch.h"
#include "redirect/std_redir.h"

// Before every static initialiser, some of which open files: a standard descriptor that whoever
// started this process left closed would go to the next file opened, and what the application or the
// runtime writes to that stream would land in it (or its input would be read from it).
static void OpenStandardDescriptors(int, char**, char**) { OsOpenStandardDescriptors(); }
typedef void (*CPreinitFunction)(int, char**, char**);
__attribute__((used, section(".preinit_array"))) static CPreinitFunction openStandardDescriptors =
    OpenStandardDescriptors;

// Constructed in this order before main and destroyed in the reverse order at exit, after the caches
// that the launch created on first use: the hand-off block outlives everything that publishes into it,
// and a restart (restartstatus) replaces the process only once everything else is done.
static CRestartAtExit restartAtExit;
static CKeyShm keyShm;
static CStdRedir stdRedir;

namespace {

MyCString ExpandedSetting(CSettingsLoader& settings, const char* key) {
    MyCString value = GetFirstSetting(settings, key);
    return ExpandVariables(value, false);
}

// Once the VM runs, just before main.
void StartHooks() {
    InstallSignalHandlers();
    StartInstanceHandler();
    WatchVmEnd(pjvm ? pjvm->vm : nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // The background writer of a class-data archive is this program too (cds=auto), started by an
    // earlier run of it; it never runs the application.
    if (IsArchiveWriterRequest(argc, argv)) return RunArchiveWriter(argc, argv);
    // lvr-pack and an application package start it to make the application's own archive.
    const char* shipList = ShippedArchiveRequest(argc, argv);
    // A run that records a class list for lvr-pack is no start of the application.
    bool recording = TakeRecordingRequest(argc, argv);
    setlocale(LC_ALL, "");

    CSettingsLoader settings(true);
    // What these runs make is shipped to every user: nothing of this user's own settings goes in.
    if (shipList || recording) settings.DropUserSettings();
    CJvmBridge bridge;

    pldr = &settings;
    pjvm = &bridge;
    if (keyShm.block) {
        keyShm.Words()[0] = &settings;
        keyShm.Words()[1] = &bridge;
    }

    // What a new start would inherit, before forcecwd and the exports change it.
    if (!recording && !shipList) PrepareRestart(settings, bridge, argc, argv);
    MyCString forcecwd = ExpandedSetting(settings, "forcecwd");
    if (!forcecwd.IsEmpty()) {
        ForceWorkingDirectory(forcecwd.c_str());
        settings.UpdateWorkingDir();
    }
    if (shipList) return MakeShippedArchive(shipList);
    // As early as the configuration allows: a run that hands its arguments to the running instance
    // starts no VM and looks for no runtime.
    if (!recording && StartSingleInstance(settings, argc - 1, argv + 1) == INSTANCE_HANDED_OVER) return 0;
    MyCString errTarget = ExpandedSetting(settings, "stderr");
    if (!errTarget.IsEmpty()) stdRedir.RedirectStderr(errTarget.c_str());
    MyCString outTarget = ExpandedSetting(settings, "stdout");
    if (!outTarget.IsEmpty()) stdRedir.RedirectStdout(outTarget.c_str());

    int result = LaunchApplication(argc - 1, argv + 1, StartHooks, 0, nullptr);
    EndSingleInstance();

    // The launch returns once main's thread has left the VM, which waited for the application's
    // non-daemon threads: SIGINT and SIGTERM kept ending it with System.exit(0) until then. The runtime
    // library stays mapped after the unload, so the previous handlers put back afterwards still have
    // their code.
    bridge.Teardown();
    RestoreSignalHandlers();

    pldr = nullptr;
    pjvm = nullptr;
    return result;
}
