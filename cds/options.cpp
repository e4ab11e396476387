#include "cds/options.h"

#include <string.h>

namespace {

// With any of these lvr adds nothing.
const char* const kSharingOptions[] = {"-Xshare", "SharedArchiveFile", "ArchiveClassesAtExit",
                                       "AutoCreateSharedArchive", "AOTCache", "AOTMode", "AOTConfiguration",
                                       "DumpLoadedClassList", "SharedClassListFile",
                                       // Options files can hold any of the above, unseen.
                                       "VMOptionsFile", "-XX:Flags="};

// Everything else stays out of the dump: an agent, a debugger port, a flight recording or a log file of
// the user's must not come to life in a background process.
const char* const kDumpOptionPrefixes[] = {"-Djava.class.path=",
                                           "-Djdk.module.",
                                           "--module-path=",
                                           "--upgrade-module-path=",
                                           "--add-modules=",
                                           "--limit-modules=",
                                           "--patch-module=",
                                           "--add-exports=",
                                           "--add-opens=",
                                           "--add-reads=",
                                           "--enable-preview",
                                           "-Xbootclasspath/a:",
                                           "-Xmx",
                                           "-XX:MaxHeapSize=",
                                           "-XX:MaxRAM",
                                           "-XX:+UseCompressedOops",
                                           "-XX:-UseCompressedOops",
                                           "-XX:+UseCompressedClassPointers",
                                           "-XX:-UseCompressedClassPointers",
                                           "-XX:ObjectAlignmentInBytes=",
                                           "-XX:CompressedClassSpaceSize=",
                                           "-XX:+UnlockDiagnosticVMOptions",
                                           "-XX:+UnlockExperimentalVMOptions"};

// The tags whose messages a refused archive produces; "aot" exists only from Java 25 on, and an
// unknown tag would make the runtime refuse to start.
const char kQuietCds[] = "-Xlog:cds*=off";
const char kQuietCdsAot[] = "-Xlog:cds*=off,aot*=off";
const int kAotTagJava = 25;

}  // namespace

const char* const kOptionVariables[2] = {"JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS"};

bool NamesSharing(const char* text) {
    for (const char* name : kSharingOptions)
        if (strstr(text, name)) return true;
    return false;
}

bool KeepForDump(const char* option) {
    for (const char* prefix : kDumpOptionPrefixes)
        if (strncmp(option, prefix, strlen(prefix)) == 0) return true;
    return false;
}

// Quotes are rare in these variables and left alone.
void SplitWords(const char* text, MyCStringArray& words) {
    MyCString word;
    for (const char* p = text;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
            if (word.length) words.Add(word.c_str());
            word.SetLength(0);
            if (*p == 0) return;
        } else {
            word.Append(*p);
        }
    }
}

const char* QuietSharingOption(int major) { return major >= kAotTagJava ? kQuietCdsAot : kQuietCds; }
