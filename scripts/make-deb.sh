#!/usr/bin/env bash
# Builds the Debian package of lvr itself from finished builds:
#   scripts/make-deb.sh LVR_PACK I386_LAUNCHER X86_64_LAUNCHER AARCH64_LAUNCHER ARMHF_LAUNCHER OUTPUT_DIR
# writes OUTPUT_DIR/lvr_VERSION_amd64.deb and prints its path. The package holds lvr-pack in /usr/bin,
# the launchers in /usr/lib/lvr/ARCH/lvr for ARCH i386, x86_64, aarch64 and armhf (where lvr-pack
# --arch finds them), the man page lvr-pack(1), the README, the copyright file (LICENSE, MIT) and a
# changelog. `./build.sh deb` builds the four architectures and runs this. The Maintainer field comes
# from DEBFULLNAME and DEBEMAIL, which must be set: a package names who answers for it.
set -euo pipefail

if [ $# -ne 6 ]; then
  sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
pack=$1 launcher32=$2 launcher64=$3 launcher_aarch64=$4 launcher_armhf=$5 outdir=$6
source_dir=$(cd "$(dirname "$0")/.." && pwd)

for tool in dpkg-deb dpkg-shlibdeps strip gzip; do
  command -v "$tool" >/dev/null || {
    echo "make-deb: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
for f in "$pack" "$launcher32" "$launcher64" "$launcher_aarch64" "$launcher_armhf"; do
  [ -f "$f" ] || {
    echo "make-deb: $f does not exist (build it first: ./build.sh build x86_64 i386 aarch64 armhf)" >&2
    exit 1
  }
done
# The launchers go in as they are: lvr-pack copies them byte for byte into every application, so a
# launcher of the wrong kind here would make every application wrong.
check_elf() {
  local got
  got=$(od -An -tx1 -j4 -N1 "$1" | tr -d ' ')/$(od -An -tu2 -j18 -N2 "$1" | tr -d ' ')
  if [ "$(head -c4 "$1")" != $'\x7fELF' ] || [ "$got" != "$2" ]; then
    echo "make-deb: $1 is not the $3 launcher" >&2
    exit 1
  fi
}
check_elf "$launcher32" 01/3 i386
check_elf "$launcher64" 02/62 x86_64
check_elf "$launcher_aarch64" 02/183 aarch64
check_elf "$launcher_armhf" 01/40 armhf

maintainer_problem() {
  [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ] || {
    echo "DEBFULLNAME and DEBEMAIL are not both set"
    return
  }
  case $DEBFULLNAME in *[\<\>,\"@]* | root) echo "DEBFULLNAME \"$DEBFULLNAME\" is no person's name" && return ;; esac
  # A host of at least two labels with a top-level domain: lintian refuses anything else.
  if ! [[ $DEBEMAIL =~ ^[A-Za-z0-9.!#$%\&\'*+/=?^_\`{|}~-]+@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}$ ]] ||
    [[ $DEBEMAIL == root@* || $DEBEMAIL =~ @(.*\.)?(localhost|localdomain)$ ]]; then
    echo "DEBEMAIL \"$DEBEMAIL\" is no address others can write to"
  fi
}
problem=$(maintainer_problem)
if [ -n "$problem" ]; then
  echo "make-deb: $problem; they name the package's maintainer, e.g." \
    "DEBFULLNAME='Jane Doe' DEBEMAIL=jane@example.org" >&2
  exit 1
fi

version=$("$pack" --version | sed -n 's/^lvr-pack //p')
[ -n "$version" ] || {
  echo "make-deb: $pack --version gave no version" >&2
  exit 1
}

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib/lvr/i386" "$root/usr/lib/lvr/x86_64" \
  "$root/usr/lib/lvr/aarch64" "$root/usr/lib/lvr/armhf" "$root/usr/share/man/man1" "$root/usr/share/doc/lvr"
# lvr-pack is built with debug information; the launchers are already stripped and stay untouched.
strip --strip-unneeded --remove-section=.comment -o "$root/usr/bin/lvr-pack" "$pack"
chmod 0755 "$root/usr/bin/lvr-pack"
install -m 0755 "$launcher32" "$root/usr/lib/lvr/i386/lvr"
install -m 0755 "$launcher64" "$root/usr/lib/lvr/x86_64/lvr"
install -m 0755 "$launcher_aarch64" "$root/usr/lib/lvr/aarch64/lvr"
install -m 0755 "$launcher_armhf" "$root/usr/lib/lvr/armhf/lvr"
gzip -9n <"$source_dir/tools/lvr-pack.1" >"$root/usr/share/man/man1/lvr-pack.1.gz"
gzip -9n <"$source_dir/README.md" >"$root/usr/share/doc/lvr/README.md.gz"

# Debian's machine-readable copyright format; its short name for the MIT licence is Expat.
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: lvr"
  echo "Comment: lvr is under the MIT licence, the text below (LICENSE in its sources)."
  echo
  echo "Files: *"
  echo "Copyright: $(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")"
  echo "License: Expat"
  sed '1,/^Copyright (c) /d' "$source_dir/LICENSE" | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
} >"$root/usr/share/doc/lvr/copyright"
# A version without a Debian revision makes lvr a native package: changelog.gz, dated reproducibly.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
{
  printf 'lvr (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * lvr %s, built from its sources.\n\n' "$version"
  printf ' -- %s <%s>  %s\n' "$DEBFULLNAME" "$DEBEMAIL" "$(LC_ALL=C date -u -R -d "@$epoch")"
} | gzip -9n >"$root/usr/share/doc/lvr/changelog.gz"
# The ARM launchers are of other architectures on purpose: nothing here runs them, lvr-pack copies them
# into applications for ARM machines.
install -d "$root/usr/share/lintian/overrides"
{
  echo "# The launchers for ARM machines are what lvr-pack --arch aarch64 and --arch armhf copy into"
  echo "# applications for those machines; nothing on this one runs them."
  echo "lvr: binary-from-other-architecture [usr/lib/lvr/aarch64/lvr]"
  echo "lvr: binary-from-other-architecture [usr/lib/lvr/armhf/lvr]"
} >"$root/usr/share/lintian/overrides/lvr"
chmod 0644 "$root/usr/share/man/man1/lvr-pack.1.gz" "$root/usr/share/doc/lvr/README.md.gz" \
  "$root/usr/share/doc/lvr/copyright" "$root/usr/share/doc/lvr/changelog.gz" "$root/usr/share/lintian/overrides/lvr"

# Only lvr-pack runs on this machine. The launchers need nothing but the C library, and on the machine
# the applications run on, not here; three of them are not even of this package's architecture.
mkdir -p "$work/shlibs/debian"
printf 'Source: lvr\n\nPackage: lvr\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$root/usr/bin/lvr-pack" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || {
  echo "make-deb: dpkg-shlibdeps found no dependencies for lvr-pack" >&2
  exit 1
}

(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(du -s --apparent-size --block-size=1024 "$root/usr" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: lvr
Version: $version
Architecture: amd64
Maintainer: $DEBFULLNAME <$DEBEMAIL>
Installed-Size: $size
Depends: $depends
Section: devel
Priority: optional
Description: native launcher for packaged Java applications
 lvr-pack turns a copy of the lvr launcher and an application's JAR into
 one executable that starts the application inside its own process through
 JNI, with a Java runtime it finds on the machine. The package holds
 lvr-pack and the launchers for 32-bit x86, x86_64, 64-bit ARM and 32-bit
 ARM (hard-float) Linux, which lvr-pack --arch i386, x86_64, aarch64 and
 armhf use.
EOF

mkdir -p "$outdir"
deb=$outdir/lvr_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
