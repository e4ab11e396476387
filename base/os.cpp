#include "base/os.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/strings.h"

namespace {

OsHandle* NewHandle(intptr_t value, int32_t kind, int32_t length) {
    OsHandle* h = static_cast<OsHandle*>(malloc(sizeof(OsHandle)));
    if (!h) LvrOutOfMemory();
    h->value = value;
    h->kind = kind;
    h->length = length;
    return h;
}

void FillEntry(const struct dirent* d, OsFindEntry* entry) {
    memset(entry, 0, sizeof *entry);
    strncpy(entry->name, d->d_name, sizeof entry->name - 1);
    if (d->d_type == DT_DIR) entry->attributes = OS_ATTR_DIRECTORY;
}

}  // namespace

void OsOpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Every lower number is open by now, so this one is what open gives.
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

int OsGetExePath(char* buffer, int size) {
    if (size <= 0) return -1;
    ssize_t n = readlink("/proc/self/exe", buffer, (size_t)size);
    if ((size_t)n < (size_t)size) buffer[n] = 0;
    return (int)n;
}

OsHandle* OsOpenRead(const char* path) {
    // O_NONBLOCK keeps a FIFO without a writer from stalling start-up; it changes nothing for files.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OS_INVALID_HANDLE;
    return NewHandle(fd, OS_HANDLE_FILE, 0);
}

int32_t OsGetFileSize(OsHandle* file) {
    if (!file || file == OS_INVALID_HANDLE || file->kind != OS_HANDLE_FILE) return -1;
    struct stat st;
    if (fstat((int)file->value, &st) != 0) return -1;
    if (st.st_size < 0 || st.st_size > INT32_MAX) return -1;
    return (int32_t)st.st_size;
}

OsHandle* OsMapFile(OsHandle* file) {
    int32_t size = OsGetFileSize(file);
    if (size <= 0) return OS_INVALID_HANDLE;
    void* base = mmap(nullptr, (size_t)size, PROT_READ, MAP_PRIVATE, (int)file->value, 0);
    if (base == MAP_FAILED) return OS_INVALID_HANDLE;
    return NewHandle((intptr_t)base, OS_HANDLE_MAPPING, size);
}

const char* OsMapView(OsHandle* mapping, int32_t offset) {
    return reinterpret_cast<const char*>(mapping->value) + offset;
}

int OsUnmapView(const void*) { return 1; }

int OsCloseHandle(OsHandle* handle) {
    if (!handle || handle == OS_INVALID_HANDLE) return 1;
    if (handle->kind == OS_HANDLE_FILE)
        close((int)handle->value);
    else if (handle->kind == OS_HANDLE_MAPPING)
        munmap(reinterpret_cast<void*>(handle->value), (size_t)handle->length);
    free(handle);
    return 1;
}

int OsReadFile(OsHandle* file, void* buffer, int32_t count, int32_t* bytesRead) {
    ssize_t n = read((int)file->value, buffer, (size_t)(count < 0 ? 0 : count));
    if (bytesRead) *bytesRead = (int32_t)n;
    return 1;
}

int OsGetCurrentDir(int size, char* buffer) {
    if (size <= 0) return -1;
    if (!getcwd(buffer, (size_t)size)) {
        buffer[0] = 0;
        return -1;
    }
    return (int)strlen(buffer);
}

int OsCopyPath(const char* source, int size, char* destination) {
    int n = (int)strlen(source);
    if (size > 0) strncpy(destination, source, (size_t)size);
    return n;
}

bool OsIsReadable(const char* path) { return access(path, R_OK) == 0; }

bool OsIsRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool OsIsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t OsRegularFileSize(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}

bool OsReadSmallFile(const char* path, int limit, MyCString& text) {
    text.SetLength(0);
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buffer[4096];
    while (text.length < limit) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.Append(buffer, (int)n);
    }
    close(fd);
    if (text.length > limit) text.SetLength(limit);
    return true;
}

bool OsWriteFileDurably(int dirFd, const char* name, const char* temporary, const char* text, int length) {
    unlinkat(dirFd, temporary, 0);
    int fd = openat(dirFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text, (size_t)length) == (ssize_t)length && fsync(fd) == 0;
    close(fd);
    ok = ok && renameat(dirFd, temporary, dirFd, name) == 0;
    if (!ok) unlinkat(dirFd, temporary, 0);
    return ok;
}

bool OsMakeDirectories(const char* path, int mode) {
    if (OsIsDirectory(path)) return true;
    MyCString partial;
    for (int i = 0;; ++i) {
        char c = path[i];
        if ((c == 0 || c == '/') && partial.length > 0) {
            if (mkdir(partial.c_str(), (mode_t)mode) != 0 && errno != EEXIST) return false;
        }
        if (c == 0) break;
        partial.Append(c);
    }
    return OsIsDirectory(path);
}

bool OsGetFileId(const char* path, uint64_t* device, uint64_t* inode) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *device = (uint64_t)st.st_dev;
    *inode = (uint64_t)st.st_ino;
    return true;
}

OsFindHandle OsFindFirst(const char* pattern, OsFindEntry* entry) {
    // Paths of any depth are listed, so the working copy grows with the pattern.
    MyCString dir(pattern);
    const char* slash = strrchr(dir.c_str(), '/');
    if (slash) dir.SetLength((int)(slash - dir.data) + 1);
    DIR* stream = opendir(dir.c_str());
    if (!stream) return OS_INVALID_HANDLE;
    struct dirent* d = readdir(stream);
    if (!d) {
        closedir(stream);
        return OS_INVALID_HANDLE;
    }
    FillEntry(d, entry);
    return stream;
}

int OsFindNext(OsFindHandle find, OsFindEntry* entry) {
    struct dirent* d = readdir(static_cast<DIR*>(find));
    if (!d) return -1;
    FillEntry(d, entry);
    return 0;
}

int OsFindClose(OsFindHandle find) {
    closedir(static_cast<DIR*>(find));
    return 0;
}

void OsWriteStderr(const char* text, int length) {
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    bool broken = false;
    while (length > 0) {
        ssize_t n = write(2, text, (size_t)length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken = n < 0 && errno == EPIPE;
            break;
        }
        text += n;
        length -= (int)n;
    }
    if (broken && !wasPending) {
        struct timespec now = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

OsLibrary OsLoadLibrary(const char* path) { return dlopen(path, RTLD_LAZY); }

int OsFreeLibrary(OsLibrary library) {
    dlclose(library);
    return 1;
}

void* OsGetSymbol(OsLibrary library, const char* name) { return dlsym(library, name); }

void OsInitSpawnAttributes(posix_spawnattr_t* attributes, short flags) {
    posix_spawnattr_init(attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &all);
    posix_spawnattr_setflags(attributes, (short)(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}
