#!/usr/bin/env bash
# The everyday commands:
#   ./build.sh demo   build the host launcher and lvr-pack, pack the demo application and run it
#   ./build.sh test   build the x86_64, i386, sanitizer, aarch64 and armhf builds and run every test
#   ./build.sh deb    build the four architectures and make build/lvr_VERSION_amd64.deb (lvr-pack, the
#                     launchers; DEBFULLNAME and DEBEMAIL name its maintainer)
#   ./build.sh rpm    the same as build/lvr-VERSION-1.x86_64.rpm, with build/lvr.rpmlintrc beside it
# Other commands: ./build.sh build [preset...]   (presets: x86_64 i386 asan aarch64 armhf)
set -euo pipefail
cd "$(dirname "$0")"

configure_and_build() {
  for preset in "$@"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
}

case "${1:-}" in
  demo)
    # lvr-pack reads and writes archives with zlib; a fresh machine may lack its headers.
    if [ ! -e /usr/include/zlib.h ]; then
      if [ "$(id -u)" -ne 0 ]; then
        echo "lvr-pack needs zlib's headers: apt-get install zlib1g-dev (as root)" >&2
        exit 1
      fi
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zlib1g-dev ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq zlib1g-dev; }
    fi
    configure_and_build x86_64
    cmake --build build/x86_64 --target demo-app
    echo "--- running build/x86_64/demo/hello-lvr world"
    exec build/x86_64/demo/hello-lvr world
    ;;
  test)
    scripts/install-deps.sh
    configure_and_build x86_64 i386 asan aarch64 armhf
    # As many tests at once as the machine has cores, unless the caller says otherwise.
    export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
    status=0
    for preset in x86_64 i386 asan aarch64 armhf; do
      echo "=== tests: $preset"
      ctest --preset "$preset" || status=1
    done
    exit $status
    ;;
  deb)
    configure_and_build x86_64 i386 aarch64 armhf
    exec scripts/make-deb.sh build/x86_64/tools/lvr-pack build/i386/lvr build/x86_64/lvr build/aarch64/lvr \
      build/armhf/lvr build
    ;;
  rpm)
    configure_and_build x86_64 i386 aarch64 armhf
    exec scripts/make-rpm.sh build/x86_64/tools/lvr-pack build/i386/lvr build/x86_64/lvr build/aarch64/lvr \
      build/armhf/lvr build
    ;;
  build)
    shift
    configure_and_build "${@:-x86_64}"
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
