/*
 * Reads the first 20 bytes of a file and turns them into the word size and machine number that the
 * naming methods translate for packages and messages. A file that is too short or fails the header
 * test comes back as the default CElfInfo, with elf false and both numbers zero, so callers test
 * elf instead of catching an error.
 */
#include "tools/common/elf.h"

#include "tools/common/io.h"

namespace lvrpack {

std::string CElfInfo::DebianArch() const {
    if (elfClass == 1 && machine == kEm386) return "i386";
    if (elfClass == 2 && machine == kEmX86_64) return "amd64";
    if (elfClass == 2 && machine == kEmAarch64) return "arm64";
    if (elfClass == 1 && machine == kEmArm) return "armhf";
    return "";
}

std::string CElfInfo::Describe() const {
    if (!elf) return "not an ELF file";
    std::string bits = elfClass == 1 ? "32-bit" : elfClass == 2 ? "64-bit" : "ELF class " + std::to_string(elfClass);
    if (machine == kEm386) return bits + " i386";
    if (machine == kEmX86_64) return bits + " x86-64";
    if (machine == kEmAarch64) return bits + " AArch64";
    if (machine == kEmArm) return bits + " ARM";
    return bits + " ELF for machine " + std::to_string(machine);
}

CElfInfo ReadElfInfo(const std::string& path, const char* what) {
    CInputFile file(path, what);
    CElfInfo info;
    if (file.Size() < 20) return info;
    // Twenty bytes end just past e_machine, whose offset of 18 is the same in 32-bit and 64-bit
    // files.
    std::string header = file.Read(0, 20);
    // Every machine lvr builds for is little-endian; a big-endian file is of none of them.
    if (header.compare(0, 4,
                       "\x7F"
                       "ELF") != 0 ||
        header[5] != 1)
        return info;
    info.elf = true;
    info.elfClass = (unsigned char)header[4];
    info.machine = Get16(&header[18]);
    return info;
}

}  // namespace lvrpack
