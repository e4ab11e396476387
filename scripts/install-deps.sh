#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for both builds and their tests: the 32-bit compilers,
# a real 32-bit Java runtime (lib/server and lib/client), zlib for lvr-pack, the tools that make and
# check lvr's own package. Needs root.
set -euo pipefail

need=()
dpkg -s g++-multilib >/dev/null 2>&1 || need+=(g++-multilib)
dpkg -s openjdk-17-jre-headless:i386 >/dev/null 2>&1 || need+=(openjdk-17-jre-headless:i386)
dpkg -s zlib1g-dev >/dev/null 2>&1 || need+=(zlib1g-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v javac >/dev/null || need+=(openjdk-17-jdk-headless)
command -v unzip >/dev/null || need+=(unzip)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
command -v file >/dev/null || need+=(file)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)  # the dependencies of lvr's own package
command -v groff >/dev/null || need+=(groff-base)         # checks the lvr-pack man page
dpkg -s locales >/dev/null 2>&1 || need+=(locales)  # charmaps, so a test can build a Latin-1 locale
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
[ -d /usr/src/googletest ] || need+=(googletest)
# Real applications that tests/apps packs and compares with java -cp; they bring no runtime of their own.
dpkg -s ant >/dev/null 2>&1 || need+=(ant)
dpkg -s rhino >/dev/null 2>&1 || need+=(rhino)
dpkg -s libh2-java >/dev/null 2>&1 || need+=(libh2-java)

# The i386 JDK's modules, from which the bundled-runtime tests link a 32-bit runtime with its own jlink.
# Multi-Arch: same, so it installs beside the amd64 JDK at the same version; Debian gives the foreign
# architecture's java and javac alternatives a lower priority, so the amd64 ones stay the defaults.
dpkg -s openjdk-17-jdk-headless:i386 >/dev/null 2>&1 || need+=(openjdk-17-jdk-headless:i386)

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]}" >&2
  echo "run as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${need[*]}" >&2
  exit 1
fi
echo "installing: ${need[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
