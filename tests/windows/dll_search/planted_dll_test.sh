#!/usr/bin/env bash
# A DLL planted beside the program or in the current folder under the name of a system
# DLL is never loaded.
#   planted_dll_test.sh <wine-run> <dll names, ;-separated> <planted DLLs, ;-separated>
#                       <probe.exe> [kinlume.exe]
# 1. The import tables of the programs name only KnownDLLs, which the loader takes from the
#    system folder whatever lies beside the program; every other system DLL is delay-loaded.
# 2. Under Wine, told to prefer a DLL found on the search path to its own (as Windows does
#    for every DLL outside the KnownDLLs), the probe with a planted copy of each of those
#    DLLs beside it and in the current folder: without the program's first call every
#    planted DLL is loaded (so the test can see a load); with it, none is.
set -euo pipefail
wine_run=$1
IFS=';' read -r -a dlls <<<"$2"
IFS=';' read -r -a planted <<<"$3"
shift 3
probe=$1
status=0

# Windows' KnownDLLs (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs) and
# the loader's own ntdll and kernelbase.
known="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
kernelbase msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore
shell32 shlwapi user32 wldap32 ws2_32"
for exe in "$@"; do
  imported=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    tr 'A-Z' 'a-z' | sed 's/\.dll$//')
  for dll in $imported; do
    if ! grep -qw "$dll" <<<"$known"; then
      echo "$(basename "$exe") imports $dll.dll, which is no KnownDLL: a copy beside it would be loaded"
      status=1
    fi
  done
  echo "$(basename "$exe") imports: $(tr '\n' ' ' <<<"$imported")"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/app" "$work/current"
cp "$probe" "$work/app/probe.exe"
for dll in "${planted[@]}"; do
  cp "$dll" "$work/app/"
  cp "$dll" "$work/current/"
done
overrides="mscoree,mshtml=;$(IFS=,; echo "${dlls[*]}")=n,b"

# Runs the probe from the current folder; prints the planted DLLs that were loaded.
run_probe() {
  rm -f "$work"/app/*.loaded "$work"/current/*.loaded
  (cd "$work/current" && WINEDLLOVERRIDES=$overrides "$wine_run" "$work/app/probe.exe" "$@" >&2)
  (cd "$work" && ls app/*.loaded current/*.loaded 2>/dev/null || true)
}

loaded=$(run_probe --unrestricted)
echo "without the first call, loaded: $(tr '\n' ' ' <<<"$loaded")"
for dll in "${dlls[@]}"; do
  if ! grep -qx "app/$dll.loaded" <<<"$loaded"; then
    echo "the planted $dll.dll beside the program was not loaded even without the first call:"
    echo "this Wine does not show the search, so the test would prove nothing"
    status=1
  fi
done

loaded=$(run_probe)
if [[ -n $loaded ]]; then
  echo "with the first call, planted DLLs were loaded: $(tr '\n' ' ' <<<"$loaded")"
  status=1
else
  echo "with the first call, no planted DLL was loaded"
fi
exit $status
