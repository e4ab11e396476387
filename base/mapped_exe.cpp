#include "base/mapped_exe.h"

CMappedExe::CMappedExe() : file(OS_INVALID_HANDLE), mapping(OS_INVALID_HANDLE), view(nullptr), size(-1) {
    int n = OsGetExePath(path, sizeof path);
    if (n < 0 || n >= (int)sizeof path) {
        path[0] = 0;
        return;
    }
    file = OsOpenRead(path);
    if (file == OS_INVALID_HANDLE) return;
    size = OsGetFileSize(file);
    mapping = OsMapFile(file);
    if (mapping == OS_INVALID_HANDLE) return;
    view = OsMapView(mapping, 0);
    // The mapping's own length is what may be read, even if the file changed size meanwhile.
    size = mapping->length;
}

CMappedExe::~CMappedExe() {
    if (view) OsUnmapView(view);
    OsCloseHandle(mapping);
    OsCloseHandle(file);
}
