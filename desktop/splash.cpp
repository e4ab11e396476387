// The splash screen, in the order the JDK's launcher drives the runtime's splash library: before the
// VM is created, so that the image is up while the runtime starts, and handed the image's name and
// archive so that java.awt.SplashScreen in the application finds it.
#include <stdlib.h>

#include "base/mapped_exe.h"
#include "base/trace.h"
#include "config/settings.h"
#include "desktop/archive.h"
#include "desktop/desktop.h"
#include "desktop/splash_library.h"

namespace {

// A splash image larger than this is no splash image; the limit keeps a damaged size field from
// asking for gigabytes.
const int32_t kMaxImageSize = 64 << 20;

// The image from the executable's own archive, or from the scaled entry where the library asked for
// one and the archive has it. The library decodes it from memory before returning. False when there
// is no image to hand it.
bool ShowFromArchive(CSplashLibrary& library, const char* entryName, const char* scaledName, float scale) {
    CMappedExe exe;
    if (!exe.view) {
        Trace("splash screen: none, the executable cannot be mapped");
        return false;
    }
    CArchiveEntry entry;
    const char* shown = nullptr;
    if (scaledName && FindArchiveEntry(exe.view, exe.size, scaledName, entry)) {
        shown = scaledName;
    } else if (FindArchiveEntry(exe.view, exe.size, entryName, entry)) {
        shown = entryName;
        scale = 1;
    } else {
        Trace("splash screen: none, the archive has no entry %s", entryName);
        return false;
    }
    CBufferT<unsigned char> image;
    if (!ReadArchiveEntry(exe.view, entry, kMaxImageSize, image)) {
        Trace("splash screen: none, the entry %s cannot be read (method %d, %d bytes)", shown, (int)entry.method,
              (int)entry.size);
        return false;
    }
    if (library.setScaleFactor) library.setScaleFactor(scale);
    if (library.loadMemory(image.data, image.length))
        Trace("splash screen: %s (%d bytes, scale %g)", shown, (int)image.length, (double)scale);
    else
        Trace("splash screen: none, %s is no image the splash library shows, or the display cannot be opened", shown);
    return true;
}

void ShowFromFile(CSplashLibrary& library, const char* file, const char* scaledName, float scale) {
    const char* shown = scaledName ? scaledName : file;
    if (scaledName && library.setScaleFactor) library.setScaleFactor(scale);
    if (!library.loadFile(shown)) {
        Trace(
            "splash screen: none, %s cannot be read, is no image the splash library shows, or the display cannot "
            "be opened",
            shown);
        return;
    }
    Trace("splash screen: %s (scale %g)", shown, scaledName ? (double)scale : 1.0);
}

}  // namespace

void ShowSplashScreen(CSettingsLoader& settings, const CSplashOptions& options, const char* libjvm) {
    // -splash: wins over the image the archive names, as on java's command line over the manifest.
    MyCString file;
    const char* jar = nullptr;
    if (options.fileGiven) {
        file = options.file;
    } else {
        // The entry's name as the manifest gave it: UTF-8, not expanded.
        file = settings.GetSetting(MyCString("splashimage"), nullptr, nullptr, false, false);
        if (file.IsEmpty()) return;
        jar = settings.exePath.c_str();
    }
    if (options.headless) {
        Trace("splash screen: none, java.awt.headless=true");
        return;
    }
    if (file.IsEmpty()) {
        Trace("splash screen: none, -splash: names no file");
        return;
    }
    // The library would find out itself, at the cost of loading it and the X libraries.
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        Trace("splash screen: none, DISPLAY is not set");
        return;
    }
    MyCString path = SplashLibraryPath(libjvm);
    if (!OsIsReadable(path.c_str())) {
        Trace("splash screen: none, no %s (a runtime without a desktop)", path.c_str());
        return;
    }
    CSplashLibrary library = {};
    if (!LoadSplashLibrary(path.c_str(), library)) return;

    // SplashInit reports nothing in the runtimes of Java 17; a display it cannot open makes every
    // later load fail, so its result is never needed.
    library.init();
    float scale = 1;
    MyCString scaled;
    bool isScaled = false;
    if (library.getScaledImageName) {
        int size = library.getScaledImageNameSize(file.c_str());
        if (size > 0) {
            scaled.SetLength(size);
            memset(scaled.data, 0, (size_t)size);
            isScaled = library.getScaledImageName(jar, file.c_str(), &scale, scaled.data, (size_t)size) != 0;
            scaled.SetLength((int)strnlen(scaled.data, (size_t)size));
        }
    }
    const char* scaledName = isScaled && !scaled.IsEmpty() ? scaled.c_str() : nullptr;
    if (jar) {
        if (!ShowFromArchive(library, file.c_str(), scaledName, scale)) library.close();
    } else {
        ShowFromFile(library, file.c_str(), scaledName, scale);
    }
    library.setFileJarName(file.c_str(), jar);
}
