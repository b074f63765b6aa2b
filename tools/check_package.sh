#!/usr/bin/env bash
# Builds the Debian package from a configured build directory and tries it:
# lintian's verdict, its control fields, the binary, the manual page and the
# copyright file it installs (unpacked with dpkg -x into a scratch root, not
# installed on the system), and the same files installed by `cmake --install`
# with DESTDIR.
#
# Usage: tools/check_package.sh BUILD_DIR
# Needs cmake, cpack, dpkg-deb, dpkg-shlibdeps (package dpkg-dev), lintian,
# iconv and man. Exits non-zero at the first failure.
set -euo pipefail

fail() {
  echo "check_package: FAIL: $*" >&2
  exit 1
}

[ $# -eq 1 ] || {
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
}
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build directory"
for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian iconv man; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (dpkg-shlibdeps: apt-get install dpkg-dev; lintian: apt-get install lintian)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qirva-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The version is defined once, by project() in CMakeLists.txt.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

echo "== building the package"
cmake --build "$build"
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out") \
  >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
packages=("$scratch"/out/qirva_*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one qirva_*.deb"
deb=${packages[0]}
echo "built $(basename "$deb")"

echo "== control fields"
[ "$(dpkg-deb -f "$deb" Package)" = qirva ] || fail "package name is not qirva"
got=$(dpkg-deb -f "$deb" Version)
[ "$got" = "$version" ] || fail "package version $got, project version $version"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends line"
case "$depends" in
  *libc6*) ;;
  *) fail "Depends does not name libc6: $depends" ;;
esac
# The authors at the configured address, or the whole field configured.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
address=$(sed -n 's/^QIRVA_PACKAGE_MAINTAINER:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$address" in
  *"<"*) expected=$address ;;
  *) expected="The qirva authors <$address>" ;;
esac
[ "$maintainer" = "$expected" ] || fail "Maintainer is '$maintainer', not '$expected'"
echo "Version: $got"
echo "Depends: $depends"
echo "Maintainer: $maintainer"

# Errors fail the check; warnings and notes are shown for the reader.
echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian finds errors in $(basename "$deb")"

# Runs an installed qirva ($1) and checks its version line and a conversion.
check_binary() {
  local qirva=$1 where=$2 work="$scratch/run-$2"
  [ -x "$qirva" ] || fail "$where: no executable $qirva"
  [ "$("$qirva" -V)" = "qirva V$version" ] || fail "$where: -V prints '$("$qirva" -V)'"
  mkdir "$work"
  iconv -f CP1251 -t UTF-8 "$source_dir/samples/sample-cp1251.txt" >"$work/expected"
  # Run in a directory of its own: the intermediate file is made there.
  (cd "$work" && "$qirva" 51 "$source_dir/samples/sample-cp1251.txt" out 2>report) ||
    fail "$where: translation 51 failed with status $?"
  cmp "$work/expected" "$work/out" || fail "$where: translation 51 differs from iconv"
  [ ! -s "$work/report" ] || fail "$where: unexpected report: $(cat "$work/report")"
  [ "$(ls "$work")" = "$(printf 'expected\nout\nreport')" ] ||
    fail "$where: files left behind: $(ls "$work")"
  echo "$where: -V and translation 51 of the sample are right"
}

# Runs an installed qirva-detect ($1) and checks its version line and that
# it places the sample.
check_detect() {
  local detect=$1 where=$2
  [ -x "$detect" ] || fail "$where: no executable $detect"
  [ "$("$detect" --version)" = "qirva-detect V$version" ] ||
    fail "$where: --version prints '$("$detect" --version)'"
  local got
  got=$("$detect" "$source_dir/samples/sample-cp1251.txt") ||
    fail "$where: qirva-detect failed with status $?"
  [ "$got" = "$source_dir/samples/sample-cp1251.txt: 5 CP1251 (Microsoft Windows)" ] ||
    fail "$where: qirva-detect says '$got'"
  echo "$where: qirva-detect --version and its placing of the sample are right"
}

# Renders an installed page ($1) with man and checks that it warns nothing.
check_page() {
  local page=$1 where=$2
  [ -f "$page" ] || fail "$where: no manual page $page"
  MANWIDTH=80 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/page.err" ||
    fail "$where: man -l $page failed"
  [ ! -s "$scratch/page.err" ] || fail "$where: man warns: $(cat "$scratch/page.err")"
  grep -q '^NAME' "$scratch/page.txt" || fail "$where: the page has no NAME section"
  echo "$where: man -l $(basename "$page") renders without warnings"
}

# Checks the copyright file under a root ($1): machine-readable, with the
# copyright line and the licence text of LICENSE.
check_copyright() {
  local file="$1/share/doc/qirva/copyright" where=$2
  [ -f "$file" ] || fail "$where: no $file"
  head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$where: the copyright file does not name its format"
  local holder
  holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
  grep -qx "Copyright: $holder" "$file" || fail "$where: no line 'Copyright: $holder'"
  # The licence text, less the indent and the " ." of its empty lines.
  sed -n '/^License: Expat$/,$p' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//' >"$scratch/licence"
  sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | cmp -s - "$scratch/licence" ||
    fail "$where: the licence text differs from LICENSE"
  echo "$where: copyright file in the machine-readable format, with the licence of LICENSE"
}

echo "== the package, unpacked with dpkg -x"
dpkg-deb -c "$deb"
root="$scratch/root"
dpkg -x "$deb" "$root"
check_binary "$root/usr/bin/qirva" package
check_page "$root/usr/share/man/man1/qirva.1.gz" package
check_detect "$root/usr/bin/qirva-detect" package
check_page "$root/usr/share/man/man1/qirva-detect.1.gz" package
check_copyright "$root/usr" package

echo "== cmake --install with DESTDIR"
dest="$scratch/destdir"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
check_binary "$dest/usr/bin/qirva" install
page=$(ls "$dest"/usr/share/man/man1/qirva.1* 2>/dev/null || true)
[ -n "$page" ] || fail "install: no share/man/man1/qirva.1 or qirva.1.gz"
check_page "$page" install
check_detect "$dest/usr/bin/qirva-detect" install
page=$(ls "$dest"/usr/share/man/man1/qirva-detect.1* 2>/dev/null || true)
[ -n "$page" ] || fail "install: no share/man/man1/qirva-detect.1 or .1.gz"
check_page "$page" install
check_copyright "$dest/usr" install

echo "check_package: OK ($(basename "$deb"))"
