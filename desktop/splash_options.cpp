#include <string.h>

#include "desktop/desktop.h"

bool CSplashOptions::Take(const char* option) {
    static const char kSplash[] = "-splash:";
    static const char kHeadless[] = "-Djava.awt.headless=";
    if (strncmp(option, kSplash, sizeof kSplash - 1) == 0) {
        file = option + sizeof kSplash - 1;
        fileGiven = true;
        return true;
    }
    // As `java` decides: only the exact "true" means headless, any other value of a later option
    // takes it back.
    if (strncmp(option, kHeadless, sizeof kHeadless - 1) == 0)
        headless = strcmp(option + sizeof kHeadless - 1, "true") == 0;
    return false;
}
