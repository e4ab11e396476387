# The product's first platform: 32-bit x86, built on an x86_64 host with Debian's i686 cross compiler.
# The multilib compilers (-m32) cannot be installed beside the ARM cross compilers; this one can, and
# its C library is the same glibc the i386 runtime runs on.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
