#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for every build and its tests: the cross compilers for
# i386, aarch64 and armhf (Debian's, which install side by side; the multilib compilers would not),
# real Java runtimes of all four architectures with their modules, qemu-user to run the ARM ones, zlib
# for lvr-pack, the tools that make and check the packages, and the X server and tools of the desktop
# tests. Needs root.
set -euo pipefail

need=()
want() { dpkg -s "$1" >/dev/null 2>&1 || need+=("$1"); }
want_command() { command -v "$1" >/dev/null || need+=("$2"); }

# Compilers: the host's, and one cross compiler per other architecture.
want_command cmake cmake
want_command ninja ninja-build
want_command clang++ clang
want_command clang-format clang-format
want g++-i686-linux-gnu
want g++-aarch64-linux-gnu
want g++-arm-linux-gnueabihf
want zlib1g-dev
want libclang-rt-14-dev
[ -d /usr/src/googletest ] || need+=(googletest)

# Java: the amd64 JDK builds and runs the host tests; each other architecture's runtime runs its own
# build's tests, and its JDK's modules are what the bundled-runtime tests link. Multi-Arch: same, so they
# install beside the amd64 JDK at the same version; Debian gives the foreign architectures' java and
# javac alternatives a lower priority, so the amd64 ones stay the defaults. The full i386 runtime (AWT
# on X11, the splash library) joins the headless one for the desktop tests.
want_command javac openjdk-17-jdk-headless
want openjdk-17-jre:amd64
for arch in i386 arm64 armhf; do
  want "openjdk-17-jre-headless:$arch"
  want "openjdk-17-jdk-headless:$arch"
done
want openjdk-17-jre:i386
want qemu-user

# Tools the tests and the packages use.
want_command unzip unzip
want_command file file
want_command dpkg-shlibdeps dpkg-dev  # the dependencies of lvr's own package
want_command groff groff-base         # checks the lvr-pack man page
want_command lintian lintian
want_command desktop-file-validate desktop-file-utils
want_command rpmbuild rpm  # RPM packages: rpmbuild, and rpm to install them into a private database
want_command rpmlint rpmlint
want_command cpio cpio  # reads an RPM package's files (rpm2cpio)
want locales  # charmaps, so a test can build a Latin-1 locale
# File types and services of packages: the MIME database and the tools a desktop asks (xdg-mime
# finds a file's type through mimetype), the unit checker, the service user's maker.
want_command update-mime-database shared-mime-info
want_command xdg-mime xdg-utils
want_command mimetype libfile-mimeinfo-perl
want_command systemd-analyze systemd
want_command adduser adduser
want_command deb-systemd-helper init-system-helpers
# The desktop tests: a private X server, screenshots and window queries.
want_command Xvfb xvfb
want_command xwd x11-apps
want_command xdotool xdotool
want_command xwininfo x11-utils
want libx11-dev  # the splash benchmark's helper reads the screen through Xlib
# Real applications that tests/apps packs and compares with java -cp; they bring no runtime of their own.
want ant
want rhino
want libh2-java
# Clojure: its JAR names its libraries by the manifest's Class-Path, which class-data sharing must cover.
want clojure

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${need[*]}" >&2
  echo "run as root: dpkg --add-architecture i386 && dpkg --add-architecture arm64 &&" \
    "dpkg --add-architecture armhf && apt-get update && apt-get install -y ${need[*]}" >&2
  exit 1
fi
echo "installing: ${need[*]}"
for arch in i386 arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${need[@]}"
