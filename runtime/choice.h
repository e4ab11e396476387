// What the runtime search keeps while it walks its sources: the configured version bounds, and the
// first runtime found whose release file puts it outside them, for when no source has one inside.
#pragma once

#include "base/strings.h"

class CSettingsLoader;

class CRuntimeChoice {
public:
    /// Reads minjre and maxjre (first values, not expanded), as the check after start does.
    explicit CRuntimeChoice(CSettingsLoader& settings);
    /// No bounds at all: nothing is ever passed over for its version.
    CRuntimeChoice() : fallbackSource(0) {}

    bool Bounded() const { return !minJre.IsEmpty() || !maxJre.IsEmpty(); }
    /// Whether a version text is within the bounds, by the comparison the check after start makes.
    bool VersionFits(const char* version) const;
    /// For a library a source found: true to take it. False when its runtime's release file puts it
    /// outside the bounds; it is then kept as the fallback if it is the first such.
    bool Accept(const MyCString& libjvm, char source);
    /// Keeps libjvm as the fallback unless an earlier source already gave one.
    void KeepOutside(const MyCString& libjvm, char source);

    MyCString minJre;
    MyCString maxJre;
    MyCString fallback;
    char fallbackSource;
};

/// Source "i" as the search runs it: runtimes outside the bounds go to choice's fallback.
MyCString FindInstalledRuntime(CSettingsLoader& settings, CRuntimeChoice& choice);
