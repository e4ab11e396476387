#include <stdlib.h>
#include <strings.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "runtime/runtime.h"

namespace {

struct DirectoryId {
    uint64_t device;
    uint64_t inode;
};

// Directories from the scan's root down to the one being listed. A directory mounted inside itself
// is listed as a plain directory, so only its identity shows the loop.
typedef CBufferT<DirectoryId> WalkPath;

bool IsOnWalkPath(const WalkPath& walk, const DirectoryId& id) {
    for (int i = 0; i < walk.length; ++i)
        if (walk.data[i].device == id.device && walk.data[i].inode == id.inode) return true;
    return false;
}

bool IsLibraryName(const char* name) {
    const char* extension = strrchr(name, '.');
    return extension && (strcasecmp(extension, ".jar") == 0 || strcasecmp(extension, ".zip") == 0);
}

// directory ends in a separator. The listing is read whole and closed before descending, so a deep
// tree holds one open directory at a time.
void ScanTree(MyCString& directory, MyCString& accumulator, WalkPath& walk) {
    MyCString pattern(directory);
    pattern.Append("*.*");
    OsFindEntry entry;
    OsFindHandle find = OsFindFirst(pattern.c_str(), &entry);
    if (find == OS_INVALID_HANDLE) return;
    MyCStringArray names;
    CBufferT<char> isDirectory;
    do {
        names.Add(entry.name);
        isDirectory.Append((char)((entry.attributes & OS_ATTR_DIRECTORY) != 0));
    } while (OsFindNext(find, &entry) == 0);
    OsFindClose(find);

    for (int i = 0; i < names.Count(); ++i) {
        const char* name = names.Item(i);
        if (!isDirectory.data[i]) {
            if (IsLibraryName(name)) {
                accumulator.Append(':');
                accumulator.Append(directory);
                accumulator.Append(name);
            }
            continue;
        }
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        MyCString sub(directory);
        sub.Append(name);
        sub.Append('/');
        DirectoryId id;
        bool known = OsGetFileId(sub.c_str(), &id.device, &id.inode);
        if (known && IsOnWalkPath(walk, id)) {
            Trace("libs: not descending into %s, it is one of its own parents", sub.c_str());
            continue;
        }
        if (known) walk.Append(id);
        ScanTree(sub, accumulator, walk);
        if (known) walk.SetLength(walk.length - 1);
    }
}

}  // namespace

MyCString ResolveRelativePath(CSettingsLoader& settings, const MyCString& path) {
    int first = path.CharAt(0, 0);
    if (first == '/' || first == '\\' || path.CharAt(1, 0) == ':') return path;
    MyCString belowHome(settings.appHome);
    belowHome.Append(path);
    if (OsIsReadable(belowHome.c_str())) return belowHome;
    MyCString belowWorkDir(settings.workDir);
    belowWorkDir.Append(path);
    if (OsIsReadable(belowWorkDir.c_str())) return belowWorkDir;
    return belowHome;
}

void AppendClassPathEntries(void* context, const char* value) {
    MyCString& classPath = *static_cast<MyCString*>(context);
    const char* piece = value;
    while (*piece) {
        const char* end = strchr(piece, ':');
        if (!end) end = piece + strlen(piece);
        if (end > piece) {
            MyCString entry(piece, (int)(end - piece));
            MyCString expanded = ExpandVariables(entry, false);
            classPath.Append(':');
            classPath.Append(ResolveRelativePath(*pldr, expanded));
        }
        piece = *end ? end + 1 : end;
    }
}

void ScanLibraryDirectory(const char* directory, MyCString& accumulator) {
    MyCString root(directory);
    int last = root.CharAt(root.length - 1, 0);
    if (last != '/' && last != '\\') root.Append('/');
    WalkPath walk;
    DirectoryId id;
    if (OsGetFileId(root.c_str(), &id.device, &id.inode)) walk.Append(id);
    ScanTree(root, accumulator, walk);
}

MyCString BuildClassPath(CSettingsLoader& settings) {
    char exe[4096];
    int n = OsGetExePath(exe, (int)sizeof exe);
    // Loading read the same link; its copy stands in when this read fails or does not fit.
    MyCString result = (n > 0 && n < (int)sizeof exe) ? MyCString(exe, n) : settings.exePath;

    MyCString entries;
    settings.GetSetting(MyCString("classpath"), AppendClassPathEntries, &entries, false, true);
    result.Append(entries);

    MyCStringArray libs;
    settings.GetSetting(MyCString("libs"), CSettingsLoader::EnumCommonCallback, &libs, false, true);
    for (int i = 0; i < libs.Count(); ++i) {
        MyCString directory = ResolveRelativePath(settings, MyCString(libs.Item(i)));
        MyCString found;
        ScanLibraryDirectory(directory.c_str(), found);
        if (!found.IsEmpty()) result.Append(found);
    }

    const char* inherited[] = {getenv("CLASSPATH"), getenv("CLASS_PATH")};
    for (const char* value : inherited) {
        if (!value) continue;
        result.Append(':');
        result.Append(value);
    }
    Trace("class path: %s", result.c_str());
    return result;
}
