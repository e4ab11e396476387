// Stripping a linked runtime's native files: the JDK's libraries keep their symbol tables, which only
// a debugger wants and which make up a sixth of libjvm.so. Each file is stripped by the binutils that
// read its machine; a machine without them on PATH keeps its files as they are.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lvrpack {

/// The strip program for ELF files of machine (e_machine) and class, e.g. "strip" for i386 and
/// x86-64, "aarch64-linux-gnu-strip"; empty for a machine lvr does not build for.
std::string StripToolFor(int machine, int elfClass);

struct CStripResult {
    int stripped = 0;                // files stripped
    uint64_t saved = 0;              // bytes they lost
    std::vector<std::string> notes;  // why some files were left as they were
};

/// Strips every ELF file below image (symbol tables, debug sections, .comment and .note), each with
/// the tool for its machine. A missing tool or a file it cannot strip leaves that file unchanged and
/// adds a note; nothing here fails.
CStripResult StripNativeFiles(const std::string& image);

}  // namespace lvrpack
