# 64-bit ARM, built on the x86_64 host with Debian's cross compiler; the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# How this machine runs the build's programs (the tests): qemu-user, with the libraries of Debian's
# arm64 packages found through the ordinary paths. Without it, only a binfmt_misc registration can.
find_program(LVR_QEMU_AARCH64 qemu-aarch64)
if(LVR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LVR_QEMU_AARCH64} -L /)
endif()
