// What a desktop user sees of a start besides standard error: the splash screen, shown as `java`
// shows it before the VM exists, and the launcher's messages in a dialog window.
#pragma once

#include "base/strings.h"

class CSettingsLoader;

/// What the JVM options ask of the splash screen, read the way `java` reads its own options.
struct CSplashOptions {
    CSplashOptions() : fileGiven(false), headless(false) {}
    /// True for -splash:FILE, which is the launcher's and never reaches the VM (the last one wins);
    /// -Djava.awt.headless=... is only looked at.
    bool Take(const char* option);

    MyCString file;  // the last -splash: value
    bool fileGiven;
    bool headless;  // the last -Djava.awt.headless= was exactly "true"
};

/// Shows the -splash: file, else the splashimage entry of the executable's own archive, with the
/// splash library of the runtime whose libjvm.so (already loaded) is libjvm. Never prints: when there
/// is no splash (no display, no library, no image) the trace alone says why.
void ShowSplashScreen(CSettingsLoader& settings, const CSplashOptions& options, const char* libjvm);

/// With errordialog=true and a display, shows text in the first dialog program on PATH, started
/// detached; returns without waiting for it. Never prints but the trace.
void ShowErrorDialog(CSettingsLoader& settings, const char* text);
