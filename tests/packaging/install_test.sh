#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the desktop integration as a
# distribution would: the files land under the prefix only, the launcher entry and the
# AppStream metadata validate, and the names that tie them together resolve.
# usage: install_test.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: install_test.sh BUILD_DIR}
id=com.marrowfen.parent
prefix=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT

source "$(dirname "$0")/check.sh"

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
svg=$prefix/share/icons/hicolor/scalable/apps/$id.svg
png=$prefix/share/icons/hicolor/64x64/apps/$id.png

check "binary installed and executable" test -x "$prefix/bin/kinlume"
for f in "$desktop" "$metainfo" "$svg" "$png"; do
  check "installed: ${f#"$prefix"/}" test -s "$f"
done

# Relative destinations: every installed path lies under the prefix given at install time.
outside() { ! grep -v "^$prefix/" "$build/install_manifest.txt"; }
check "nothing installed outside the prefix" outside

check "desktop-file-validate" desktop-file-validate "$desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo"
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$prefix"

# The names that tie the pieces together.
field() { sed -n "s/^$1=//p" "$desktop"; }
exec_name=$(field Exec | awk '{print $1}')
check "Exec names the installed binary" test -x "$prefix/bin/$exec_name"
check "Icon names the installed icon" test "$(field Icon)" = "$id"
check "metainfo id" grep -q "<id>$id</id>" "$metainfo"
check "metainfo launchable" grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
check "metainfo release 0.1.0" grep -q '<release version="0.1.0" date="2026-12-16"' "$metainfo"
check "metainfo content rating" grep -q '<content_rating type="oars-1.1"' "$metainfo"

# The bitmap icon really is a 64 by 64 PNG (signature, then IHDR width and height).
png_size() {
  test "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a &&
    test "$(head -c 24 "$png" | tail -c 8 | od -An -tx1 | tr -d ' \n')" = 0000004000000040
}
check "64x64 PNG" png_size

checks_done install_test
