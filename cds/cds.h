// Automatic class-data sharing (cds=auto): the first run of an application records the classes it
// loads, a detached background process turns that list into a static archive after the run has
// ended, and later runs map the archive instead of loading, parsing and verifying those classes.
//
// Nothing here may change what the application does or prints: every failure (no cache directory, a
// full disk, a damaged or refused archive) ends in a run without the archive, told only by LVR_TRACE.
#pragma once

#include "base/strings.h"

class CSettingsLoader;
class CJvmBridge;

/// With cds=auto, decides what the runtime at libjvm offers and adds the options for it to the bridge
/// (the archive to map, or the class list to record); adds nothing when the configured or inherited
/// options already deal with sharing. Call after every other option is in and before CreateJvm.
void PrepareClassDataSharing(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm);
/// After a successful CreateJvm: tells (trace) whether the runtime mapped the archive, and removes an
/// archive it refused so that a later run makes a new one.
void CheckClassDataSharing(CJvmBridge& bridge);

/// True when this process was started as the background archive writer of an earlier run.
bool IsArchiveWriterRequest(int argc, char** argv);
/// The archive writer: waits until the recording run has exited, then dumps the archive under a
/// temporary name and renames it into place. Returns the process's exit status.
int RunArchiveWriter(int argc, char** argv);

/// A run for lvr-pack ("--lvr-cds-record LIST ARGS..." or "--lvr-cds-train CONFIGURATION ARGS...",
/// shipped.h): true, with the two words taken off argv, when this run is to record its class list or
/// its ahead-of-time configuration instead of doing what cds= says.
bool TakeRecordingRequest(int& argc, char**& argv);
/// "--lvr-cds-ship LIST" (shipped.h): the class list to make the shipped archive from; "--lvr-cds-check":
/// kCheckFlag itself; else null.
const char* ShippedArchiveRequest(int argc, char** argv);
/// Makes the shipped archive from list with the options and runtime a run of this executable would
/// have, or, for list kCheckFlag, tells whether such a run would map the one there. Returns 0, or 1
/// after one line on standard error.
int WriteShippedArchive(CSettingsLoader& settings, CJvmBridge& bridge, const MyCString& libjvm, const char* list);
