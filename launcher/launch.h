// The launch procedure and what it leans on: messages, forced working directory, signals, hand-off.
#pragma once

#include <stdint.h>

#include "base/strings.h"

class CSettingsLoader;

typedef void (*LaunchHook)();

/// Drives one launch from settings to the Java main method, which runs on a thread of its own, and back
/// once the VM has been left. 0, 1 (an exception escaped main or the main class failed to initialise),
/// or a message number, whose message it has printed.
int LaunchApplication(int count, char** args, LaunchHook hook, int extraCount, char** extraArgs);

/// Sets the export values in the environment, once per configuration object: a run that hands its arguments to the
/// running instance expands its argv values as its own launch would, and may still launch after that.
void ApplyExports(CSettingsLoader& settings);

/// The writer mode of an application's shipped archive: the options and runtime of a launch, then the
/// dump of the archive from classList instead of the application. 0, or a failure whose line it printed.
int MakeShippedArchive(const char* classList);

/// Runs body(arg) on a new thread with stackSize bytes of stack (the system's default for 0), waits for
/// it and returns its result; on this thread when none can be made. *ownThread, set before body runs,
/// tells which.
int RunOnOwnThread(uint64_t stackSize, int (*body)(void*), void* arg, bool* ownThread);

struct MsgTableEntry {
    int32_t id;
    const char* text;
};
/// The built-in messages, ending with id 0 and an empty text. Exported.
extern const MsgTableEntry msgTable[];

/// The configured or built-in text for id, or id in decimal.
MyCString GetMessageText(int id);
/// Resolves \n, \r, \t and \<any> in an override text.
MyCString UnescapeMessageText(const char* text);
/// Substitutes only "%s" (by args in order, then empty text) and "%%"; every other "%" stays as written.
MyCString FormatMessageTemplate(const char* templ, const char* const* args, int argCount);

/// Changes into value, taken relative to the executable's directory; silent on failure.
void ForceWorkingDirectory(const char* value);
/// Joins base and path into buffer; returns the full length, which may exceed what fitted.
int CombinePath(const char* base, const char* path, char* buffer, int bufferSize);

/// The signal hook: SIGINT and SIGTERM become System.exit(0), then reach the previous handlers.
void InstallSignalHandlers();
/// Puts back the dispositions InstallSignalHandlers replaced; called before the runtime is unloaded.
void RestoreSignalHandlers();
void OnTerminationSignal(int signal);
