// The single instance and the restart compiled out: what lvr-noinstance links instead of instance/,
// so that the bench can set the launcher's start with singleinstance=false against one without the code.
#include "instance/instance.h"

CInstanceRole StartSingleInstance(CSettingsLoader&, int, char**) { return INSTANCE_NONE; }

void StartInstanceHandler() {}

void EndSingleInstance() {}

void PrepareRestart(CSettingsLoader&, CJvmBridge&, int, char**) {}

void WatchVmEnd(JavaVM*) {}

CRestartAtExit::~CRestartAtExit() {}
