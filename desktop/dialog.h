// The dialog programs a launcher message can be shown with, and how one is started.
#pragma once

#include "base/strings.h"

/// The first of zenity, kdialog, yad and xmessage that is an executable file in a directory of
/// searchPath (":"-separated; only absolute directories count), with its name; empty when none is.
MyCString FindDialogProgram(const char* searchPath, MyCString& name);
/// The whole command line that makes the program name (at path) show text as an error titled title;
/// text and title are single arguments that no program can take for an option.
void DialogArguments(const char* name, const char* path, const char* title, const char* text, MyCStringArray& args);
/// Starts args[0] with args, detached: a session of its own, default signal handling, nothing of ours
/// open but /dev/null as its three standard streams, the environment without the hand-off variable.
/// Returns once it runs (true) or could not be started, never waiting for it to end.
bool SpawnDetached(MyCStringArray& args);
