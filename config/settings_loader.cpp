// The configuration object and its loading sequence: paths, the external file next to the executable,
// the embedded text, the embedded switch that drops the external part, and the index of the result.
#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"

CSettingsLoader* pldr = nullptr;

namespace {

enum { PATH_BUFFER_SIZE = 4096 };

// Reads one external candidate whole; false when it is not there to be read, so the next one is tried.
bool ReadExternalFile(const char* path, MyCString& content) {
    if (!OsIsReadable(path)) {
        Trace("external configuration %s: absent or not readable", path);
        return false;
    }
    // A directory, FIFO or device would block, fail or make no sense as text.
    if (!OsIsRegularFile(path)) {
        Trace("external configuration %s: not a regular file, passed over", path);
        return false;
    }
    OsHandle* file = OsOpenRead(path);
    if (file == OS_INVALID_HANDLE) {
        Trace("external configuration %s: cannot be opened", path);
        return false;
    }
    int32_t size = OsGetFileSize(file);
    int32_t got = 0;
    if (size > 0) {
        content.SetLength(size);
        OsReadFile(file, content.data, size, &got);
        if (got < 0) got = 0;
        if (got > size) got = size;
    }
    // Only the bytes actually read belong to the text.
    content.SetLength(got);
    OsCloseHandle(file);
    if (got == size)
        Trace("external configuration %s: read, %d bytes", path, (int)got);
    else
        Trace("external configuration %s: read %d of %d bytes", path, (int)got, (int)size);
    return true;
}

}  // namespace

CSettingsLoader::CSettingsLoader(bool load) : externalLength(0), payloadOffset(0), userLength(0) {
    if (load) Load();
}

CSettingsLoader::~CSettingsLoader() {
    vmVariant.FreeData();
    workDir.FreeData();
    appHome.FreeData();
    exePath.FreeData();
    FreeData();
}

void CSettingsLoader::UpdateWorkingDir() {
    char buffer[PATH_BUFFER_SIZE];
    if (OsGetCurrentDir(sizeof buffer, buffer) < 0) {
        // Unreadable (removed, or too long for the buffer): "./" still names the real current directory
        // for every relative path joined to it.
        workDir.Assign("./");
        return;
    }
    workDir.Assign(buffer);
    char last = workDir.IsEmpty() ? 0 : workDir.data[workDir.length - 1];
    if (last != '\\' && last != '/') workDir.Append('/');
}

void CSettingsLoader::Load() {
    ComputePayloadOffset();
    UpdateWorkingDir();

    char buffer[PATH_BUFFER_SIZE];
    int n = OsGetExePath(buffer, sizeof buffer);
    if (n < 0 || n >= (int)sizeof buffer) n = 0;
    exePath.Assign(buffer, n);

    int slash = exePath.length - 1;
    while (slash >= 0 && exePath.data[slash] != '/' && exePath.data[slash] != '\\') --slash;
    appHome.Assign(exePath.data, slash + 1);

    // Without the executable's path there is nothing to put a candidate name next to.
    if (!exePath.IsEmpty()) {
        int dot = exePath.length - 1;
        while (dot >= 0 && exePath.data[dot] != '.' && exePath.data[dot] != '/') --dot;
        int stem = (dot >= 0 && exePath.data[dot] == '.') ? dot : exePath.length;
        static const char* const suffixes[2] = {".cfg", ".config"};
        MyCString candidate;
        MyCString content;
        for (int i = 0; i < 4; ++i) {
            candidate.Assign(exePath.data, i < 2 ? exePath.length : stem);
            candidate.Append(suffixes[i % 2]);
            if (ReadExternalFile(candidate.c_str(), content)) {
                AppendText(content);
                break;
            }
        }
    }
    if (length > 0) Append("\r\n", 2);
    externalLength = length;

    LoadEmbedded();

    MyCString disable = GetSetting(MyCString("disableexternal"), nullptr, nullptr, true, true);
    if (disable.CompareToIgnoreCase(CStringRefT<char>("true")) == 0) {
        if (externalLength >= length) {
            SetLength(0);
        } else if (externalLength > 0) {
            memmove(data, data + externalLength, (size_t)(length - externalLength));
            SetLength(length - externalLength);
        }
        if (externalLength > 0)
            Trace("disableexternal: external configuration removed (%d bytes)", (int)externalLength);
        externalLength = 0;
        Trace("disableexternal: no per-user configuration is read");
    } else {
        LoadUserSettings();
    }
    // Before the object is published: from then on lookups only read the index, on any thread.
    IndexText();
}
