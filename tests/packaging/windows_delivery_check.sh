#!/usr/bin/env bash
# What the Windows installers deliver. Builds the installers of an executable into a folder
# as `make windows-installer` does (scripts/windows-installer), then: the executable each carries, taken out of the
# NSIS setup (7-Zip reads its archive) and the MSI's cabinet (msiextract), is the given
# executable marked with that installer's package kind, byte for byte, and carries no debug
# sections; it passes windows_exe_check.sh. With --delivery the given executable must be a
# delivery build: its version block the configuration's version without the private-build
# flag of test builds, its debug information in kinlume.exe.debug beside it (named by
# .gnu_debuglink, with the debug sections it left), and the setup within its budget.
#
#   windows_delivery_check.sh [--delivery] <source-dir> <executable> <mark-tool> <out-dir>
set -euo pipefail
export LC_ALL=C
delivery=0
if [[ $1 == --delivery ]]; then delivery=1; shift; fi
src=$1 exe=$2 mark=$3 out=$4
# The setup's budget, in bytes (2 MB).
setup_budget=2000000

work=$(mktemp -d "${TMPDIR:-/tmp}/kinlume-delivery.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
sections() { x86_64-w64-mingw32-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }
# The version block's fixed part (VS_FIXEDFILEINFO, after its signature 0xFEEF04BD):
# "<file version MS> <file version LS> <flags>".
version_block() {
  local at
  at=$(grep -obUaP '\xbd\x04\xef\xfe' "$1" | head -n 1 | cut -d: -f1)
  [[ -n $at ]] || { echo none; return; }
  od -An -tu4 -w32 -j "$at" -N 32 "$1" | awk '{ print $3, $4, $8 }'
}

version=$(sed -n 's/.*string_view kVersion = "\([^"]*\)".*/\1/p' "$src/src/host/config/app_config.hpp" | head -n 1)
IFS=. read -r major minor patch <<<"$version"
rm -rf "$out"
"$src/scripts/windows-installer" --exe "$exe" --out "$out" --mark-tool "$mark" >/dev/null
setup=$out/Kinlume_${version}_x64-setup.exe msi=$out/Kinlume_${version}_x64_ru-RU.msi

# The executables the installers carry.
mkdir -p "$work/nsis" "$work/msi"
7z x -y -o"$work/nsis" "$setup" kinlume.exe >/dev/null || fail "7-Zip read no kinlume.exe from $setup"
(cd "$work/msi" && msiextract "$msi" >/dev/null) || fail "msiextract read nothing from $msi"
msi_exe=$(find "$work/msi" -name kinlume.exe | head -n 1)
[[ -n $msi_exe ]] && mv "$msi_exe" "$work/msi-kinlume.exe"
for kind in nsis msi; do
  packed=$work/$kind/kinlume.exe
  [[ $kind == msi ]] && packed=$work/msi-kinlume.exe
  [[ -f $packed ]] || { fail "no kinlume.exe in the $kind installer"; continue; }
  if sections "$exe" | grep -q '^\.debug'; then
    # Stripped on the way (objcopy stamps its own time into the header): the same program.
    [[ $(version_block "$packed") == "$(version_block "$exe")" ]] ||
      fail "the $kind installer's kinlume.exe has another version block than $exe"
  else
    cp "$exe" "$work/expected-$kind.exe"
    "$mark" "$work/expected-$kind.exe" "$kind" >/dev/null
    cmp -s "$packed" "$work/expected-$kind.exe" || fail "the $kind installer's kinlume.exe is not $exe marked $kind"
  fi
  debug=$(sections "$packed" | grep '^\.debug' | tr '\n' ' ' || true)
  [[ -z $debug ]] || fail "the $kind installer's kinlume.exe carries $debug"
  bash "$src/tests/packaging/windows_exe_check.sh" "$packed" >/dev/null || fail "the $kind installer's kinlume.exe: $(bash "$src/tests/packaging/windows_exe_check.sh" "$packed")"
  echo "$kind: kinlume.exe $(stat -c %s "$packed") bytes, version block $(version_block "$packed")"
done

if ((delivery)); then
  expect="$(((major << 16) | minor)) $((patch << 16)) 0"
  [[ $(version_block "$exe") == "$expect" ]] ||
    fail "$exe's version block: $(version_block "$exe"), not $version without flags (a test build?)"
  # The section holds the file's name, zero padding and its CRC-32; objdump shows its bytes.
  hex=$(x86_64-w64-mingw32-objdump -s -j .gnu_debuglink "$exe" 2>/dev/null |
    awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; i++) printf "%s", $i }')
  link=$(printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")" | tr -d '\0' | head -c 17)
  [[ $link == kinlume.exe.debug ]] || fail "$exe names no kinlume.exe.debug (.gnu_debuglink: [$link])"
  [[ -f $exe.debug ]] || fail "no $exe.debug beside it"
  [[ -f $exe.debug ]] && { sections "$exe.debug" | grep -qx '\.debug_info' || fail "$exe.debug holds no .debug_info"; }
  size=$(stat -c %s "$setup")
  ((size <= setup_budget)) || fail "the setup is $size bytes, over its budget of $setup_budget"
  echo "delivery: kinlume.exe $(stat -c %s "$exe") bytes, kinlume.exe.debug $(stat -c %s "$exe.debug" 2>/dev/null || echo -) bytes"
fi
echo "setup $(stat -c %s "$setup") bytes, MSI $(stat -c %s "$msi") bytes"
exit $status
