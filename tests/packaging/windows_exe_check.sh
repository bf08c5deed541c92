#!/usr/bin/env bash
# Each Windows executable given: 64-bit, console subsystem, and importing only system DLLs
# (the C++ runtime, winpthread, zlib and the other libraries are linked in).
set -euo pipefail
status=0
for exe in "$@"; do
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  grep -q '^Magic[[:space:]]*020b' <<<"$headers" || { echo "$exe: not PE32+ (64-bit)"; status=1; }
  grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers" || { echo "$exe: not the console subsystem"; status=1; }
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  # System DLLs only: no lib*.dll (libstdc++, libgcc, libwinpthread, libsodium, libzip),
  # no zlib1.dll, no WebView2Loader.dll.
  bad=$(grep -iE '^(lib.*|zlib1|webview2loader)\.dll$' <<<"$dlls" || true)
  [[ -z $bad ]] || { echo "$exe: depends on $(tr '\n' ' ' <<<"$bad")"; status=1; }
  echo "$(basename "$exe"): $(tr '\n' ' ' <<<"$dlls")"
done
exit $status
