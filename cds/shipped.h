// The archive an application ships with (lvr-pack --runtime, with cds=auto): made from a class list
// when the application is packed or, for a runtime that checks the class path's own paths, when its
// package is installed, and mapped by every user's first run. What the launcher and lvr-pack agree on.
#pragma once

/// Beside the executable, its path with these suffixes: the archive, its seal, the class list.
extern const char kShippedArchiveSuffix[];
extern const char kShippedSealSuffix[];
extern const char kShippedListSuffix[];
/// For a runtime with the ahead-of-time cache, instead of the archive and the class list: the cache,
/// made from the configuration a training run records (which holds its method profiles as well).
extern const char kShippedCacheSuffix[];
extern const char kShippedConfigurationSuffix[];

/// The environment variable that must be "1" for a writer mode; the mode is the first argument.
extern const char kWriterVariable[];
/// "--lvr-cds-record LIST ARGS...": the application runs with ARGS and records the classes it loads
/// in LIST (a new file), for the shipped archive.
extern const char kRecordFlag[];
/// "--lvr-cds-train CONFIGURATION ARGS...": the same with the ahead-of-time cache's training, which
/// records CONFIGURATION (-XX:AOTMode=record).
extern const char kTrainFlag[];
/// "--lvr-cds-ship LIST": makes the shipped archive from LIST beside the executable, sealed for every
/// run that has the executable's configuration and runtime; prints one line and fails when it cannot.
/// A LIST that ends in kShippedConfigurationSuffix makes the ahead-of-time cache instead.
extern const char kShipFlag[];
/// "--lvr-cds-check": exits with 0 when a run of the executable, as it lies, would map its shipped
/// archive; else prints why and exits with 1. For lvr-pack, on a package's files as dpkg installs them.
extern const char kCheckFlag[];

/// True when a runtime of this version maps an archive made for the same application at another path.
/// Measured: Java 25 does; Java 17 refuses one whose class path was elsewhere when it was made.
bool RuntimeRelocatesArchives(int major);
