// Which virtual machine options concern sharing: those that make lvr stay out of the way, and those
// the background dump must repeat to make an archive the run can map.
#pragma once

#include "base/strings.h"

/// The variables through which the runtime itself reads options.
extern const char* const kOptionVariables[2];

/// True when text names an option that already decides about sharing (or an options file, which may).
bool NamesSharing(const char* text);
/// True for an option that decides where classes come from or how the archive's pointers are laid out.
bool KeepForDump(const char* option);
/// Adds the words of an option variable, as the runtime splits it (at blanks), to words.
void SplitWords(const char* text, MyCStringArray& words);
/// The option that switches the runtime's own sharing messages off, for a runtime of this version.
const char* QuietSharingOption(int major);
