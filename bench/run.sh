#!/bin/sh
# Builds what the benchmark needs and prints its table; exits non-zero only when a target is missed.
#
#   bench/run.sh [--quick] [--strict-time] [--runs N]
#                [--only startup,cost,config,search,archive,depth,cds,clojure,shipped,package,bundle,splash,instance,emulated]
#
# Build directories: build/bench-x86_64 and build/bench-i386 (override with LVR_BENCH_BUILD64 and
# LVR_BENCH_BUILD32; LVR_BENCH_I386=0 leaves the i386 build out), and build/bench-aarch64 and
# build/bench-armhf, whose start-up is measured under qemu-user (LVR_BENCH_ARM=0 leaves them out).
# Scratch files, among them a 1 GiB archive built once, go to $LVR_BENCH_SCRATCH (default:
# build/bench-scratch).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
b64=${LVR_BENCH_BUILD64:-$src/build/bench-x86_64}
b32=${LVR_BENCH_BUILD32:-$src/build/bench-i386}
scratch=${LVR_BENCH_SCRATCH:-$src/build/bench-scratch}
jre64=${LVR_BENCH_JRE64:-/usr/lib/jvm/java-17-openjdk-amd64}
jre32=${LVR_BENCH_JRE32:-/usr/lib/jvm/java-17-openjdk-i386}
with32=${LVR_BENCH_I386:-1}
witharm=${LVR_BENCH_ARM:-1}

configure() {  # dir, extra cmake arguments...
    dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLVR_TESTS=OFF "$@" >/dev/null
    fi
}

configure "$b64" -DLVR_TEST_JRE="$jre64"
ninja -C "$b64" lvr lvr-pack lvr-limit lvr_nojvm lvr_bench_app lvr_bench_heavy lvr-bench lvr-nodesktop \
    lvr_bench_splash lvr-noinstance lvr_bench_instance >/dev/null
# The splash rows' helper needs Xlib's headers (libx11-dev); without it they say so.
if ninja -C "$b64" -t targets all | grep -q '^lvr-splash-wait:'; then
    ninja -C "$b64" lvr-splash-wait >/dev/null
fi

set -- "$@" --target "x86_64,$b64,$jre64,server"
# A current runtime for the class-data sharing rows only; the bench says so when it is not installed.
jre25=${LVR_BENCH_JRE25:-/usr/lib/jvm/temurin-25-jdk-amd64}
set -- "$@" --cds-target "x86_64-java25,$b64,$jre25,server"
if [ "$with32" != 0 ] && [ -d "$jre32" ]; then
    configure "$b32" --toolchain "$src/cmake/i386.cmake" -DLVR_TEST_JRE="$jre32" -DLVR_PACK="$b64/tools/lvr-pack"
    ninja -C "$b32" lvr lvr-limit lvr_nojvm lvr_bench_app lvr_bench_heavy lvr-nodesktop lvr_bench_splash \
        lvr-noinstance lvr_bench_instance >/dev/null
    variants=
    for v in client server; do
        [ -f "$jre32/lib/$v/libjvm.so" ] && variants=${variants:+$variants:}$v
    done
    set -- "$@" --target "i386,$b32,$jre32,$variants"
else
    echo "bench: no i386 build (LVR_BENCH_I386=0 or no runtime at $jre32)" >&2
fi

if [ "$witharm" != 0 ]; then
    for arch in aarch64:arm64:qemu-aarch64 armhf:armhf:qemu-arm; do
        name=${arch%%:*} rest=${arch#*:}
        debian=${rest%%:*} qemu=/usr/bin/${rest#*:}
        jre=/usr/lib/jvm/java-17-openjdk-$debian
        if [ ! -x "$qemu" ] || [ ! -d "$jre" ]; then
            echo "bench: no $name build (no $qemu or no runtime at $jre)" >&2
            continue
        fi
        dir=$src/build/bench-$name
        configure "$dir" --toolchain "$src/cmake/$name.cmake" -DLVR_TEST_JRE="$jre" -DLVR_PACK="$b64/tools/lvr-pack"
        ninja -C "$dir" lvr lvr-limit lvr_bench_app >/dev/null
        set -- "$@" --emulated-target "$name,$dir,$jre,server,$qemu"
    done
fi

exec "$b64/bench/lvr-bench" --pack "$b64/tools/lvr-pack" --scratch "$scratch" "$@"
