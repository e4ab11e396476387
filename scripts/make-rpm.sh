#!/usr/bin/env bash
# Builds the RPM package of lvr itself from finished builds:
#   scripts/make-rpm.sh LVR_PACK I386_LAUNCHER X86_64_LAUNCHER AARCH64_LAUNCHER ARMHF_LAUNCHER OUTPUT_DIR
# writes OUTPUT_DIR/lvr-VERSION-1.x86_64.rpm and OUTPUT_DIR/lvr.rpmlintrc (rpmlint's filters for what
# the package does on purpose) and prints the package's path. It holds what the Debian package holds
# (scripts/make-deb.sh): lvr-pack in /usr/bin, the launchers in /usr/lib/lvr/ARCH/lvr, the man page,
# the README and the licence. `./build.sh rpm` builds the four architectures and runs this. The
# Packager comes from DEBFULLNAME and DEBEMAIL, as the Debian package's maintainer does.
set -euo pipefail

if [ $# -ne 6 ]; then
  sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
pack=$1 launcher32=$2 launcher64=$3 launcher_aarch64=$4 launcher_armhf=$5 outdir=$6
source_dir=$(cd "$(dirname "$0")/.." && pwd)

for tool in rpmbuild strip gzip; do
  command -v "$tool" >/dev/null || {
    echo "make-rpm: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
for f in "$pack" "$launcher32" "$launcher64" "$launcher_aarch64" "$launcher_armhf"; do
  [ -f "$f" ] || {
    echo "make-rpm: $f does not exist (build it first: ./build.sh build x86_64 i386 aarch64 armhf)" >&2
    exit 1
  }
done
[ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ] || {
  echo "make-rpm: DEBFULLNAME and DEBEMAIL are not both set; they name the package's packager, e.g." \
    "DEBFULLNAME='Jane Doe' DEBEMAIL=jane@example.org" >&2
  exit 1
}
case "$DEBFULLNAME$DEBEMAIL" in *%* | *$'\n'*)
  echo "make-rpm: DEBFULLNAME and DEBEMAIL may hold neither % nor a line break" >&2
  exit 1
  ;;
esac
version=$("$pack" --version | sed -n 's/^lvr-pack //p')
[ -n "$version" ] || {
  echo "make-rpm: $pack --version gave no version" >&2
  exit 1
}

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
install -d "$root/usr/bin" "$root/usr/lib/lvr/i386" "$root/usr/lib/lvr/x86_64" "$root/usr/lib/lvr/aarch64" \
  "$root/usr/lib/lvr/armhf" "$root/usr/share/man/man1" "$root/usr/share/doc/lvr" "$root/usr/share/licenses/lvr"
strip --strip-unneeded --remove-section=.comment -o "$root/usr/bin/lvr-pack" "$pack"
chmod 0755 "$root/usr/bin/lvr-pack"
install -m 0755 "$launcher32" "$root/usr/lib/lvr/i386/lvr"
install -m 0755 "$launcher64" "$root/usr/lib/lvr/x86_64/lvr"
install -m 0755 "$launcher_aarch64" "$root/usr/lib/lvr/aarch64/lvr"
install -m 0755 "$launcher_armhf" "$root/usr/lib/lvr/armhf/lvr"
gzip -9n <"$source_dir/tools/lvr-pack.1" >"$root/usr/share/man/man1/lvr-pack.1.gz"
install -m 0644 "$source_dir/README.md" "$root/usr/share/doc/lvr/README.md"
install -m 0644 "$source_dir/LICENSE" "$root/usr/share/licenses/lvr/LICENSE"
chmod 0644 "$root/usr/share/man/man1/lvr-pack.1.gz"

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}
cat >"$work/lvr.recipe" <<RECIPE
# The launchers are copied into applications for the machines they are for; they need nothing here,
# and three of them are of other architectures than the package's.
%global __requires_exclude_from ^/usr/lib/lvr/.*\$
%global __provides_exclude_from ^/usr/lib/lvr/.*\$
# The files are laid out and stripped already; no debug package, no build-id links.
%global __os_install_post %{nil}
%global debug_package %{nil}
%global _build_id_links none

Name: lvr
Version: $version
Release: 1
Summary: Native launcher for packaged Java applications
License: MIT
Packager: $DEBFULLNAME <$DEBEMAIL>

%description
lvr-pack turns a copy of the lvr launcher and an application's JAR into
one executable that starts the application inside its own process through
JNI, with a Java runtime it finds on the machine. The package holds
lvr-pack and the launchers for 32-bit x86, x86_64, 64-bit ARM and 32-bit
ARM (hard-float) Linux, which lvr-pack --arch i386, x86_64, aarch64 and
armhf use.

%install
cp -a '$root'/. "%{buildroot}"/

%files
%defattr(-,root,root,-)
/usr/bin/lvr-pack
/usr/lib/lvr
/usr/share/man/man1/lvr-pack.1.gz
%doc /usr/share/doc/lvr/README.md
%dir /usr/share/doc/lvr
%license /usr/share/licenses/lvr/LICENSE
%dir /usr/share/licenses/lvr

%changelog
* $(LC_ALL=C date -u -d "@$epoch" '+%a %b %d %Y') $DEBFULLNAME <$DEBEMAIL> - $version-1
- lvr $version, built from its sources.
RECIPE

mkdir -p "$outdir"
rpmbuild -bb --quiet --target x86_64 --define "_topdir $work/top" --define "_rpmdir $work/out" \
  --define "_build_name_fmt %{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm" "$work/lvr.recipe" >/dev/null
rpm=$outdir/lvr-$version-1.x86_64.rpm
cp "$work/out/lvr-$version-1.x86_64.rpm" "$rpm"
# rpmlint reads the filters beside the package; each says why.
cat >"$outdir/lvr.rpmlintrc" <<'RC'
# rpmlint's filters for lvr: what the package does on purpose.
# Signed by whoever publishes it, with their own key (rpmsign --addsign).
addFilter(r"^lvr\.[^:]*: [EW]: no-signature")
# Fedora no longer uses the Group tag, and other distributions' lists differ.
addFilter(r"^lvr\.[^:]*: [EW]: no-group-tag")
# An SPDX expression, as Fedora's packaging guidelines ask; this rpmlint knows no list of licences.
addFilter(r"^lvr\.[^:]*: [EW]: invalid-license MIT")
RC
echo "$rpm"
