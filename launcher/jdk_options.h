// JDK_JAVA_OPTIONS, read the way the java command reads it for an application it starts with -jar.
#pragma once

#include "base/strings.h"

/// What the variable gives: the virtual machine's options in order, and lines java prints on the way
/// (warnings about old options). error is java's line for the first fault, which stops the launch;
/// empty when there is none.
struct CJdkOptions {
    MyCStringArray vmOptions;
    MyCStringArray warnings;
    MyCString error;
};

/// The value's words: blanks separate, single or double quotes group and are removed; "@file" is
/// replaced by the arguments in that file, "@@x" is the word "@x". False, with error set, for an
/// unmatched quote, a file that cannot be read, an option that only java may take (-jar, -version, ...)
/// or a main class.
bool SplitJdkJavaOptions(const char* value, MyCStringArray& words, MyCString& error);
/// The arguments of an argument file: blanks and line ends separate, "#" starts a comment, quotes
/// group (within a line), and inside quotes a backslash escapes (\n, \r, \t, \f, or itself, a quote;
/// before a line end it joins the next line).
void SplitArgumentFile(const char* text, int n, MyCStringArray& words);
/// The whole reading of a value: its words, then their options as java turns them into the VM's.
bool ReadJdkJavaOptions(const char* value, CJdkOptions& options);
