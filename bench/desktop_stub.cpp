// The desktop code compiled out: what lvr-nodesktop links instead of desktop/, so that the bench can
// set the launcher's own start-up with the splash and dialog code against one without it.
#include "desktop/desktop.h"

bool CSplashOptions::Take(const char*) { return false; }

void ShowSplashScreen(CSettingsLoader&, const CSplashOptions&, const char*) {}

void ShowErrorDialog(CSettingsLoader&, const char*) {}
