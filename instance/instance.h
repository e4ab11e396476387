// The application's running instance: one per user and executable (singleinstance=true, whose later
// runs hand their arguments to instancehandler=CLASS.METHOD), and its start again when it ends with
// restartstatus=N.
#pragma once

#include <jni.h>

class CSettingsLoader;
class CJvmBridge;

enum CInstanceRole {
    INSTANCE_NONE,         // no single instance for this run: it starts as it always has
    INSTANCE_OWN,          // this run is the instance and takes messages until the application ends
    INSTANCE_HANDED_OVER,  // the running instance took this run's arguments: it ends with status 0
};

/// With singleinstance=true: hands this run's working directory and main's arguments (the argv values,
/// expanded and split, then count and args) to the user's running instance of this executable, or
/// becomes that instance. Decided before any runtime is looked for. Call after forcecwd.
CInstanceRole StartSingleInstance(CSettingsLoader& settings, int count, char** args);
/// Once the VM runs: the Java thread that calls the handler for each message taken, in order.
void StartInstanceHandler();
/// After the application has ended: no more messages, and the next run may become the instance.
void EndSingleInstance();

/// With restartstatus=N: keeps what a new start of this process needs (argv, the environment, the
/// working directory, inherited descriptors, signal state) and has the bridge report the VM's exit
/// status. Call right after the configuration is loaded, before anything changes the process.
void PrepareRestart(CSettingsLoader& settings, CJvmBridge& bridge, int argc, char** argv);

/// Once the VM runs: what the single instance and the restart do at the VM's end, after the shutdown
/// hooks and while Java can still be called.
void WatchVmEnd(JavaVM* vm);

/// A static object of the entry point's file, constructed before all others: its destructor, the last
/// clean-up at exit, starts the application again when its status asked for it.
struct CRestartAtExit {
    CRestartAtExit() {}
    ~CRestartAtExit();
};
