// The thin layer through which the launcher reaches the operating system. Every operation is one to
// three system calls; nothing here keeps state, caches or prints.
#pragma once

#include <spawn.h>
#include <stdint.h>

class MyCString;

/// An open file (kind 1) or a mapping of one (kind 2). Allocated by OsOpenRead / OsMapFile, freed only
/// by OsCloseHandle.
struct OsHandle {
    intptr_t value;  // descriptor, or base address of a mapping
    int32_t kind;
    int32_t length;  // mapped bytes; 0 for an open file
};

enum { OS_HANDLE_FILE = 1, OS_HANDLE_MAPPING = 2 };

/// Failure result of OsOpenRead, OsMapFile and OsFindFirst.
#define OS_INVALID_HANDLE ((OsHandle*)(intptr_t)-1)

enum { OS_ATTR_DIRECTORY = 0x10 };

/// One directory entry, cleared before each fill. The times and size are always 0.
struct OsFindEntry {
    uint32_t attributes;
    int32_t creationTime;
    int32_t accessTime;
    int32_t writeTime;
    int32_t size;
    char name[260];
};

typedef void* OsFindHandle;  // an open directory stream, or OS_INVALID_HANDLE
typedef void* OsLibrary;     // a dynamic-loader handle, or null

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (reading for 0, writing for 1 and
/// 2), so that no file opened later takes one of their numbers and receives what is meant for a
/// standard stream. Nothing happens when /dev/null cannot be opened.
void OsOpenStandardDescriptors();
/// Reads "/proc/self/exe" into buffer; terminates it when the path is shorter than size. Returns the
/// link's length, or -1. A result of size or more means the path did not fit.
int OsGetExePath(char* buffer, int size);
/// Opens for reading only. OS_INVALID_HANDLE on failure, with nothing allocated.
OsHandle* OsOpenRead(const char* path);
/// Size of the open file; -1 when it cannot be read or does not fit 31 bits.
int32_t OsGetFileSize(OsHandle* file);
/// Maps the whole file read-only and private. OS_INVALID_HANDLE for an empty or unmappable file.
OsHandle* OsMapFile(OsHandle* file);
/// Address offset bytes into the mapping; no new mapping is made.
const char* OsMapView(OsHandle* mapping, int32_t offset);
int OsUnmapView(const void* address);
/// Closes a file or unmaps a mapping, then frees the record. Ignores OS_INVALID_HANDLE and null.
int OsCloseHandle(OsHandle* handle);
/// One read of at most count bytes; bytesRead (if given) receives the read's result. Returns 1.
int OsReadFile(OsHandle* file, void* buffer, int32_t count, int32_t* bytesRead);
/// Stores the working directory (terminated) and returns its length; on failure stores an empty text
/// and returns -1.
int OsGetCurrentDir(int size, char* buffer);
/// Bounded copy: zero-fills the rest when source is shorter than size, else adds no terminator.
/// Returns the source's length, so a result of size or more tells that the copy was cut.
int OsCopyPath(const char* source, int size, char* destination);
/// The one test by which the launcher decides that a candidate file is there: read permission.
bool OsIsReadable(const char* path);
/// True for a regular file (links followed). Reading anything else could block or make no sense.
bool OsIsRegularFile(const char* path);
/// True for a directory (links followed).
bool OsIsDirectory(const char* path);
/// The size of a regular file (links followed); -1 for anything else or when it is not there.
int64_t OsRegularFileSize(const char* path);
/// The first bytes of a file, up to limit, into text (emptied first); false when it cannot be opened.
/// Opened without blocking, so a FIFO in its place yields nothing instead of a hang.
bool OsReadSmallFile(const char* path, int limit, MyCString& text);
/// Writes length bytes of text to the new file temporary in the directory dirFd (mode 0600, no link
/// followed), flushes them to disk, then renames it to name there, so that name is never seen half
/// written. False on any failure, with temporary removed.
bool OsWriteFileDurably(int dirFd, const char* name, const char* temporary, const char* text, int length);
/// mkdir -p: creates the missing directories of path with mode. True when path is a directory then.
bool OsMakeDirectories(const char* path, int mode);
/// Identity of a directory (device and inode), for walks that must not loop. False when unknown.
bool OsGetFileId(const char* path, uint64_t* device, uint64_t* inode);
/// Lists the directory part of pattern (up to its last "/"); the rest filters nothing.
OsFindHandle OsFindFirst(const char* pattern, OsFindEntry* entry);
/// 0 and the next entry, or -1 with entry unchanged.
int OsFindNext(OsFindHandle find, OsFindEntry* entry);
int OsFindClose(OsFindHandle find);
/// Writes all of text to standard error. A reader that has gone away costs the text, not the process:
/// SIGPIPE is held back for the write and the one it raised is taken back.
void OsWriteStderr(const char* text, int length);

/// Initialises attributes for a child that starts as a new program expects: no signal blocked and
/// every signal at its default, whatever this process blocked or ignored; flags adds more
/// (POSIX_SPAWN_SETSID). The caller destroys them.
void OsInitSpawnAttributes(posix_spawnattr_t* attributes, short flags);
/// dlopen with lazy binding; null on failure (dlerror tells why).
OsLibrary OsLoadLibrary(const char* path);
int OsFreeLibrary(OsLibrary library);
void* OsGetSymbol(OsLibrary library, const char* name);
