# 32-bit ARM with the hard-float ABI (Debian's armhf), built on the x86_64 host with Debian's cross
# compiler; the tests run under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# How this machine runs the build's programs (the tests): qemu-user, with the libraries of Debian's
# armhf packages found through the ordinary paths. Without it, only a binfmt_misc registration can.
find_program(LVR_QEMU_ARM qemu-arm)
if(LVR_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LVR_QEMU_ARM} -L /)
endif()
