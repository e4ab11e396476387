#include <elf.h>

#include "base/os.h"
#include "base/trace.h"
#include "config/settings.h"
#include "runtime/runtime.h"

namespace {

// The first six places cover the classic layouts (a runtime, a development kit with its jre/, and
// the bin/ directory of either); the last two are where runtimes since Java 9 keep their variants.
const char* const kPlaces[] = {
    "",
    LVR_ARCH_DIR "/",
    "lib/" LVR_ARCH_DIR "/",
    "jre/lib/" LVR_ARCH_DIR "/",
    "../lib/" LVR_ARCH_DIR "/",
    "../jre/lib/" LVR_ARCH_DIR "/",
    "lib/",
    "../lib/",
};

const char kLibraryName[] = "libjvm.so";

const unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
const unsigned char kOwnData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
const int kOwnMachine = EM_X86_64;
#elif defined(__i386__)
const int kOwnMachine = EM_386;
#elif defined(__aarch64__)
const int kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
const int kOwnMachine = EM_ARM;
#else
#error "no ELF machine number known for this architecture"
#endif

bool IsUsableLibrary(MyCString& path) {
    if (!OsIsReadable(path.c_str())) return false;
    // Loading a FIFO would wait for a writer forever, and a directory is never a library.
    if (!OsIsRegularFile(path.c_str())) {
        Trace("passed over %s: not a regular file", path.c_str());
        return false;
    }
    if (IsLoadableByThisProcess(path.c_str())) return true;
    Trace("passed over %s: libjvm.so is for another architecture", path.c_str());
    return false;
}

}  // namespace

bool IsLoadableByThisProcess(const char* path) {
    OsHandle* file = OsOpenRead(path);
    if (file == OS_INVALID_HANDLE) return true;
    unsigned char header[EI_NIDENT + 4];
    int32_t got = 0;
    while (got < (int32_t)sizeof header) {
        int32_t n = 0;
        OsReadFile(file, header + got, (int32_t)sizeof header - got, &n);
        if (n <= 0) break;
        got += n;
    }
    OsCloseHandle(file);

    // Only a header that says "another class", "another byte order" or "another machine" is proof;
    // anything else (not ELF, cut short, a byte order that is neither) goes to the loader, whose
    // failure is the message for a broken runtime. An x86-64 and an AArch64 library are both 64-bit
    // ELF, so the class alone does not tell them apart.
    if (got <= EI_CLASS || memcmp(header, ELFMAG, SELFMAG) != 0) return true;
    if (header[EI_CLASS] != kOwnClass) return false;
    if (got < (int32_t)sizeof header) return true;
    unsigned char data = header[EI_DATA];
    if (data != ELFDATA2LSB && data != ELFDATA2MSB) return true;
    if (data != kOwnData) return false;
    // e_machine follows the 16 identification bytes and the 2 of e_type, in the file's byte order.
    const unsigned char* field = header + EI_NIDENT + 2;
    int machine = data == ELFDATA2LSB ? field[0] | (field[1] << 8) : (field[0] << 8) | field[1];
    return machine == kOwnMachine;
}

MyCString GetVmVariant(CSettingsLoader& settings) {
    if (!settings.vmVariant.IsEmpty()) return settings.vmVariant;
    MyCString value = settings.GetSetting(MyCString("vm"), nullptr, nullptr, false, true);
    settings.vmVariant = ExpandVariables(value, false);
    if (settings.vmVariant.IsEmpty()) settings.vmVariant = "-";
    return settings.vmVariant;
}

MyCString ProbeJvmLibrary(CSettingsLoader& settings, const char* directory) {
    return ProbeJvmLibraryAt(settings, directory, kPlaces, (int)(sizeof kPlaces / sizeof kPlaces[0]));
}

MyCString ProbeJvmLibraryAt(CSettingsLoader& settings, const char* directory, const char* const* places, int count) {
    MyCString base(directory);
    int last = base.CharAt(base.length - 1, 0);
    if (last != '/' && last != '\\') base.Append('/');

    for (int p = 0; p < count; ++p) {
        const char* place = places[p];
        MyCString dir(base);
        dir.Append(place);

        MyCString candidate(dir);
        candidate.Append(kLibraryName);
        if (IsUsableLibrary(candidate)) return candidate;

        MyCString variant = GetVmVariant(settings);
        if (variant.length >= 2) {
            candidate = dir;
            candidate.Append(variant);
            candidate.Append('/');
            candidate.Append(kLibraryName);
            if (IsUsableLibrary(candidate)) return candidate;
        }

        MyCString pattern(dir);
        pattern.Append("*.*");
        OsFindEntry entry;
        OsFindHandle find = OsFindFirst(pattern.c_str(), &entry);
        if (find == OS_INVALID_HANDLE) continue;
        do {
            if (!(entry.attributes & OS_ATTR_DIRECTORY)) continue;
            if (strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0) continue;
            candidate = dir;
            candidate.Append(entry.name);
            candidate.Append('/');
            candidate.Append(kLibraryName);
            if (IsUsableLibrary(candidate)) {
                OsFindClose(find);
                return candidate;
            }
        } while (OsFindNext(find, &entry) == 0);
        OsFindClose(find);
    }
    return MyCString();
}
