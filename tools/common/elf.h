// The machine an ELF file is for, from its header alone: lvr-pack compares the launcher's with the
// runtime's, names the Debian architecture of a package by it, and explains a program this machine
// cannot start.
#pragma once

#include <string>

namespace lvrpack {

// e_machine values of the machines lvr builds for.
const int kEm386 = 3;
const int kEmX86_64 = 62;
const int kEmArm = 40;
const int kEmAarch64 = 183;

/// What the ELF header of a file says about the machine it runs on.
struct CElfInfo {
    bool elf = false;
    int elfClass = 0;  // 1: 32-bit, 2: 64-bit
    int machine = 0;   // e_machine
    /// "i386", "amd64", "arm64" or "armhf" (Debian's names), empty for any other machine.
    std::string DebianArch() const;
    /// For messages: "32-bit i386", "64-bit x86-64", "not an ELF file", ...
    std::string Describe() const;
    bool SameMachine(const CElfInfo& other) const { return elfClass == other.elfClass && machine == other.machine; }
};

/// Reads the ELF header of path; throws when the file cannot be read.
CElfInfo ReadElfInfo(const std::string& path, const char* what);

}  // namespace lvrpack
