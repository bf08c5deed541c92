#!/usr/bin/env bash
# The Windows installers (scripts/windows-installer) under Wine, in a fresh prefix, around a
# stand-in for kinlume.exe that writes every start to a start log (version, package kind,
# path, arguments):
#   - NSIS, silent: the files, the Start-menu shortcut and the Uninstall entry; WebView2
#     missing and its bootstrapper not to be had: the installation goes on and the message
#     with the download page is logged; the program is not started without /R; the default
#     folder keeps the profile's access list
#   - the PowerShell command for the bootstrapper (a stand-in for powershell.exe records it),
#     also with an apostrophe, a typographic quote and brackets in TEMP: the path reaches it
#     through the environment, never in the command's text, and TLS 1.2 is asked for
#   - the uninstaller keeps the web view's data folder, and removes it with /REMOVEDATA;
#     WebView2 present (Microsoft's registry key): nothing logged
#   - the update path: an installed 0.1.0 (in a folder of the user's choice, its shortcut
#     removed by the user, the program running and closed first, another copy of the program
#     running from another folder and left alone) gets the 0.2.0 installer of the same script
#     with the update service's own parameters ("/P /R /UPDATE /ARGS" and the escaped relaunch arguments,
#     tests/windows/installer/handover.cpp): 0.2.0 lands in the registered folder, no
#     shortcut comes back, and the new program starts with exactly those arguments; that
#     folder, outside the profile, has a protected access list: the user, SYSTEM, the
#     administrators
#   - the same with the MSI package (AUTOLAUNCHAPP, LAUNCHAPPARGS)
# Given the update driver and the native update server (kinlume_update_test_server), also
# the whole update: the driver checks, downloads the signed 0.2.0 installer (NSIS, then MSI)
# from the local HTTPS server, verifies it and hands it over through ShellExecuteW, ending
# with 0; the installer really runs and starts 0.2.0 with the driver's own arguments. A
# package signed with another key, a changed trusted comment, a redirect to http and a
# server gone silent leave no file and start nothing.
# Runs under Xvfb (the passive modes show their progress window).
#   windows_installer_test.sh <source-dir> <mark-tool> <stand-in.exe> <stand-in 0.2.0.exe> <handover.exe>
#                             <powershell stand-in.exe>
#                             [<kinlume-update-driver.exe> <kinlume_update_test_server>]
set -euo pipefail
src=$1 mark=$2 stand_in=$3 stand_in_next=$4 handover=$5 powershell=$6
driver=${7:-} update_server=${8:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/kinlume-installer.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# No desktop entries on the machine for the shortcuts the installers make.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export KINLUME_TEST_START_LOG=$work/start.log
# The PowerShell stand-in's record (a Windows path: the stand-in runs under Wine).
export KINLUME_TEST_POWERSHELL_LOG
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
begin=$(date +%s.%N)
elapsed() { printf '%.1f' "$(echo "$(date +%s.%N) - $begin" | bc)"; }
step() { echo "-- $* (at $(elapsed) s)"; }
fail() {
  echo "FAIL: $*" >&2
  # The update driver's last words, when a step of its part failed.
  for f in "$work/driver.out" "$work/driver.err"; do
    [[ -s $f ]] && { echo "--- ${f##*/}:" >&2; tail -n 20 "$f" >&2; }
  done
  exit 1
}
expect_eq() { [[ $1 == "$2" ]] || fail "$3: expected [$2], got [$1]"; }

step "building the installers of 0.1.0 and 0.2.0"
"$src/scripts/windows-installer" --exe "$stand_in" --out "$work/out" --mark-tool "$mark" >/dev/null 2>&1 ||
  fail "building the 0.1.0 installers"
"$src/scripts/windows-installer" --exe "$stand_in_next" --out "$work/out" --version 0.2.0 \
  --mark-tool "$mark" >/dev/null 2>&1 || fail "building the 0.2.0 installers"
setup1=$work/out/Kinlume_0.1.0_x64-setup.exe setup2=$work/out/Kinlume_0.2.0_x64-setup.exe
msi1=$work/out/Kinlume_0.1.0_x64_ru-RU.msi msi2=$work/out/Kinlume_0.2.0_x64_ru-RU.msi

step "a fresh Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i >/dev/null 2>&1
windows_var() { wine cmd /c "echo %$1%" | tr -d '\r'; }
local_win=$(windows_var LOCALAPPDATA)
local_dir=$(winepath -u "$local_win" 2>/dev/null)
temp_dir=$(winepath -u "$(windows_var TEMP)" 2>/dev/null)
appdata_dir=$(winepath -u "$(windows_var APPDATA)" 2>/dev/null)
shortcut="$appdata_dir/Microsoft/Windows/Start Menu/Programs/Kinlume.lnk"
data_dir=$local_dir/com.marrowfen.parent
install_log=$temp_dir/Kinlume-install.log
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.marrowfen.parent'
webview2_machine_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
webview2_user_key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
webview2_page=https://developer.microsoft.com/microsoft-edge/webview2/
# Wine's powershell.exe does nothing; the stand-in records how it was called.
system32=$WINEPREFIX/drive_c/windows/system32
cp "$powershell" "$system32/WindowsPowerShell/v1.0/powershell.exe"
powershell_log=$work/powershell.log
KINLUME_TEST_POWERSHELL_LOG=$(winepath -w "$powershell_log" 2>/dev/null)
# The last PowerShell run: its command line, and the file it was told to write.
last_command() { tail -n 1 "$powershell_log" | jq -r .command_line; }
last_setup() { tail -n 1 "$powershell_log" | jq -r '"\(.setup) \(.folder_exists)"'; }
# The bootstrapper's command: the path only through the environment, TLS 1.2 asked for.
check_bootstrapper_command() {  # <TEMP as Windows sees it>
  local command setup
  [[ -s $powershell_log ]] || fail "PowerShell was not run for the missing runtime"
  command=$(last_command)
  [[ $command == '"C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe" -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "'*'"' ]] ||
    fail "the PowerShell command line: $command"
  [[ $command == *"[Net.ServicePointManager]::SecurityProtocol = [Net.ServicePointManager]::SecurityProtocol -bor [Net.SecurityProtocolType]::Tls12;"* ]] ||
    fail "the command does not ask for TLS 1.2: $command"
  [[ $command == *'$f = $env:KINLUME_WEBVIEW2_SETUP;'* ]] || fail "the command does not read its file's path: $command"
  [[ $command != *"$1"* && $command != *'Webview2Setup.exe'* ]] || fail "a path in the command's text: $command"
  setup=$(last_setup)
  [[ $setup =~ ^(.*)\\ns[^\\]*\.tmp\\MicrosoftEdgeWebview2Setup\.exe\ true$ ]] ||
    fail "the bootstrapper's file: $setup"
  expect_eq "${BASH_REMATCH[1]}" "$1" "the bootstrapper's folder"
}
# Wine 8 keeps no access lists on files (it answers with one made from the Unix mode), so
# what the installer asks for is read from Wine's trace of the calls instead: the list in
# SDDL, and the folder it is set on (SE_FILE_OBJECT, DACL_SECURITY_INFORMATION |
# PROTECTED_DACL_SECURITY_INFORMATION, which Wine prints as a signed number).
traced() { WINEDEBUG=trace+advapi,trace+security "$@" 2>"$work/trace"; }
protected_folders() { sed -n 's/^.*:trace:advapi:SetNamedSecurityInfoW L"\(.*\)" 1 -2147483644 .*$/\1/p' "$work/trace"; }
protected_list() { sed -n 's/^.*:trace:security:ConvertStringSecurityDescriptorToSecurityDescriptorW L"\([^"]*\)".*$/\1/p' "$work/trace"; }

# A value of the Uninstall entry, or nothing when it or the entry is missing.
reg_value() { wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^    $1    REG_[A-Z_]*    //p"; }
# Waits for a state the installer reaches on its own (the uninstaller runs as a copy of
# itself, the started program runs detached); the bound is only against hanging.
wait_for() { for _ in $(seq 1200); do "$@" && return 0; sleep 0.1; done; return 1; }
# No installer or program of this test still running: a started program that has written its
# start line may still be alive, and an installer goes on after starting the program (its
# current folder, the installation folder, can't be removed until it has ended).
# A Wine program's command line starts with its own path.
settled() { ! pgrep -f -- '^[^ ]*(setup|installer|uninstall|Au_)[^ /\\]*\.exe|^[^ ]*[/\\]kinlume\.exe' >/dev/null; }
gone() { [[ ! -e $1 ]]; }
# The last start in the start log: "<version> <kind> <path>" and the arguments as JSON.
last_start() { tail -n 1 "$KINLUME_TEST_START_LOG" | jq -r '"\(.version) \(.kind) \(.path)"'; }
last_args() { tail -n 1 "$KINLUME_TEST_START_LOG" | jq -c .args; }
started_version() { [[ -f $KINLUME_TEST_START_LOG ]] && [[ $(tail -n 1 "$KINLUME_TEST_START_LOG" | jq -r .version) == "$1" ]]; }
log_text() { [[ -f $install_log ]] && iconv -f UTF-16LE -t UTF-8 "$install_log" || true; }

step "NSIS: silent installation, WebView2 missing and not to be fetched"
folder_win="$local_win\\Programs\\Kinlume"
folder=$(winepath -u "$folder_win" 2>/dev/null)
traced wine "$setup1" /S || fail "the silent installation ended with $?"
# Inside the profile the profile's own list applies: none is set.
expect_eq "$(protected_folders)" "" "folders given an access list in the profile"
cmp -s "$folder/kinlume.exe" "$work/out/installer-stage/0.1.0/nsis/kinlume.exe" || fail "kinlume.exe not installed"
[[ -f $folder/uninstall.exe ]] || fail "no uninstaller"
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
expect_eq "$(reg_value DisplayName)" "Kinlume" DisplayName
expect_eq "$(reg_value DisplayVersion)" "0.1.0" DisplayVersion
expect_eq "$(reg_value Publisher)" "marrowfen" Publisher
expect_eq "$(reg_value DisplayIcon)" "$folder_win\\kinlume.exe,0" DisplayIcon
expect_eq "$(reg_value InstallLocation)" "$folder_win" InstallLocation
expect_eq "$(reg_value UninstallString)" "\"$folder_win\\uninstall.exe\"" UninstallString
expect_eq "$(reg_value QuietUninstallString)" "\"$folder_win\\uninstall.exe\" /S" QuietUninstallString
size=$(reg_value EstimatedSize)
(( size > 0 && size < 4096 )) || fail "EstimatedSize $size KiB"
log_text | grep -qF "$webview2_page" || fail "no WebView2 message in the log: $(log_text)"
check_bootstrapper_command "$(windows_var TEMP)"
[[ ! -e $KINLUME_TEST_START_LOG ]] || fail "the program was started without /R"
# The installed program reads the package kind its installer marked.
wine "$folder/kinlume.exe" first
expect_eq "$(last_start)" "0.1.0 nsis $folder_win\\kinlume.exe" "the installed program"

step "NSIS: the uninstaller keeps the web view's data"
mkdir -p "$data_dir/EBWebView/Default"
echo session >"$data_dir/EBWebView/Default/Local Storage"
wait_for settled || fail "an installer or program still runs"
wine "$folder/uninstall.exe" /S
wait_for gone "$folder" || fail "the installation folder stays: $(ls "$folder")"
wait_for gone "$shortcut" || fail "the shortcut stays"
[[ -z $(reg_value DisplayName) ]] || fail "the Uninstall entry stays"
[[ -f "$data_dir/EBWebView/Default/Local Storage" ]] || fail "the data folder was removed"

# Microsoft's two keys: the runtime installed for the machine, or for the user.
for webview2_key in "$webview2_machine_key" "$webview2_user_key"; do
  step "NSIS: WebView2 present (${webview2_key%%\\*}); the uninstaller with /REMOVEDATA removes the data"
  wine reg add "$webview2_key" /v pv /t REG_SZ /d 131.0.2903.70 /f >/dev/null
  rm -f "$install_log"
  wine "$setup1" /S || fail "the silent installation ended with $?"
  [[ -z $(log_text) ]] || fail "logged with WebView2 present: $(log_text)"
  wine "$folder/uninstall.exe" /S /REMOVEDATA
  wait_for gone "$folder" || fail "the installation folder stays"
  wait_for gone "$data_dir" || fail "the data folder stays with /REMOVEDATA"
  wine reg delete "$webview2_key" /f >/dev/null
  mkdir -p "$data_dir"
done
rm -rf "$data_dir"

step "NSIS: the bootstrapper's command with an apostrophe, brackets and spaces in TEMP"
odd_temp_win="$(windows_var USERPROFILE)\\Temp of O'Brien [1]"
odd_temp=$(winepath -u "$odd_temp_win" 2>/dev/null)
mkdir -p "$odd_temp"
# A process started from here takes TEMP and TMP from the user's environment in the registry.
user_environment='HKCU\Environment'
saved_tmp=$(wine reg query "$user_environment" /v TMP 2>/dev/null | tr -d '\r' | sed -n 's/^    TMP    REG_[A-Z_]*    //p')
saved_temp=$(wine reg query "$user_environment" /v TEMP 2>/dev/null | tr -d '\r' | sed -n 's/^    TEMP    REG_[A-Z_]*    //p')
for name in TMP TEMP; do wine reg add "$user_environment" /v $name /t REG_SZ /d "$odd_temp_win" /f >/dev/null; done
expect_eq "$(windows_var TEMP)" "$odd_temp_win" "TEMP as a program sees it"
: >"$powershell_log"
wine "$setup1" /S || fail "the silent installation with TEMP=$odd_temp_win ended with $?"
check_bootstrapper_command "$odd_temp_win"
iconv -f UTF-16LE -t UTF-8 "$odd_temp/Kinlume-install.log" | grep -qF "$webview2_page" ||
  fail "no WebView2 message in the log in $odd_temp_win"
wait_for settled || fail "an installer or program still runs"
wine "$folder/uninstall.exe" /S
wait_for gone "$folder" || fail "the installation folder stays"
for name in TMP TEMP; do
  saved_name=saved_${name,,}
  saved=${!saved_name}
  if [[ -n $saved ]]; then
    wine reg add "$user_environment" /v $name /t REG_EXPAND_SZ /d "$saved" /f >/dev/null
  else
    wine reg delete "$user_environment" /v $name /f >/dev/null
  fi
done
expect_eq "$(winepath -u "$(windows_var TEMP)" 2>/dev/null)" "$temp_dir" "TEMP set back"

# What the update service passes on: spaces, quotes, a trailing backslash, an empty
# argument, and arguments that NSIS itself would take as its /S and /D= switches.
relaunch=("two words" 'say "hi"' 'trailing\' 'C:\a folder\' '' '--mode=x' '/S' '/D=C:\elsewhere'
  'x" /D=C:\smuggled "y' 'x" /S "y')
expected_args=$(printf '%s\n' "${relaunch[@]}" | jq -R . | jq -sc .)

step "NSIS: the update of 0.1.0 in its own folder to 0.2.0, handed over as the update service does"
custom_win='C:\FamilyApps\Kinlume'
custom=$(winepath -u "$custom_win" 2>/dev/null)
traced wine "$setup1" /S "/D=$custom_win" || fail "the installation into $custom_win ended with $?"
expect_eq "$(reg_value InstallLocation)" "$custom_win" "InstallLocation with /D="
# Outside the profile: the user, SYSTEM and the administrators only, nothing inherited.
expect_eq "$(protected_folders)" "${custom_win//\\/\\\\}" "the folder given a protected access list"
[[ $(protected_list) =~ ^D:P\(A\;OICI\;FA\;\;\;S-1-5-21-[0-9-]+\)\(A\;OICI\;FA\;\;\;SY\)\(A\;OICI\;FA\;\;\;BA\)$ ]] ||
  fail "the custom folder's access list: [$(protected_list)]"
rm -f "$shortcut" "$KINLUME_TEST_START_LOG"
# The same program from another folder, running too: it is not this installation's.
other_win='C:\OtherCopy\Kinlume'
other=$(winepath -u "$other_win" 2>/dev/null)
mkdir -p "$other"
cp "$custom/kinlume.exe" "$other/kinlume.exe"
KINLUME_TEST_START_LOG=$work/other.log KINLUME_TEST_STAND_IN_STAYS=1 wine "$other/kinlume.exe" &
other_running=$!
wait_for test -s "$work/other.log" || fail "the copy in $other_win did not start"
# 0.1.0 still runs (with its window) when the update comes: it is asked to close first.
KINLUME_TEST_STAND_IN_STAYS=1 wine "$custom/kinlume.exe" &
running=$!
wait_for started_version 0.1.0 || fail "0.1.0 did not start"
wine "$handover" nsis passive "$(winepath -w "$setup2" 2>/dev/null)" "${relaunch[@]}" 2>"$work/handover.err" ||
  fail "the installer ended with $?: $(cat "$work/handover.err")"
wait "$running" || fail "the running 0.1.0 ended with $?"
wait_for started_version 0.2.0 || fail "0.2.0 was not started: $(cat "$KINLUME_TEST_START_LOG" 2>/dev/null)"
expect_eq "$(sed -n 2p "$KINLUME_TEST_START_LOG")" '{"closed":"0.1.0"}' "the running program closed by its window"
expect_eq "$(last_start)" "0.2.0 nsis $custom_win\\kinlume.exe" "the started program"
expect_eq "$(last_args)" "$expected_args" "the relaunch arguments"
expect_eq "$(wc -l <"$KINLUME_TEST_START_LOG")" 3 "starts and ends"
cmp -s "$custom/kinlume.exe" "$work/out/installer-stage/0.2.0/nsis/kinlume.exe" || fail "0.2.0 not installed in place"
expect_eq "$(reg_value DisplayVersion)" "0.2.0" "DisplayVersion after the update"
expect_eq "$(reg_value InstallLocation)" "$custom_win" "InstallLocation after the update"
[[ ! -e $shortcut ]] || fail "the update brought back the shortcut the user had removed"
[[ ! -e $folder ]] || fail "the update installed into the default folder as well"
kill -0 "$other_running" 2>/dev/null || fail "the update ended the copy in $other_win"
expect_eq "$(jq -sc 'map(.closed // .path)' "$work/other.log")" "$(jq -cn --arg p "$other_win\\kinlume.exe" '[$p]')" \
  "the copy in $other_win: started, never asked to close"
kill "$other_running"
wait "$other_running" 2>/dev/null || true
rm -rf "$WINEPREFIX/drive_c/OtherCopy"
for smuggled in elsewhere smuggled; do
  [[ ! -e $WINEPREFIX/drive_c/$smuggled ]] || fail "a relaunch argument chose the folder C:\\$smuggled"
done
wait_for settled || fail "an installer or program still runs"
wine "$custom/uninstall.exe" /S
wait_for gone "$custom" || fail "the custom folder stays"

# Wine's msiexec reads a doubled quote inside a property value as no quote at all (Windows
# reads one quote), so there the relaunch arguments are ones without spaces and quotes.
msi_relaunch=('trailing\' '--mode=x' 'plain')
msi_expected=$(printf '%s\n' "${msi_relaunch[@]}" | jq -R . | jq -sc .)
step "MSI: 0.1.0 installed, updated to 0.2.0 as the update service hands it over"
rm -f "$KINLUME_TEST_START_LOG"
wine "$handover" msi quiet "$(winepath -w "$msi1" 2>/dev/null)" 2>"$work/handover.err" ||
  fail "msiexec ended with $?: $(cat "$work/handover.err")"
wait_for started_version 0.1.0 || fail "0.1.0 was not started after its installation"
expect_eq "$(last_start)" "0.1.0 msi $folder_win\\kinlume.exe" "the program the MSI started"
expect_eq "$(last_args)" "[]" "no relaunch arguments"
[[ -f $shortcut ]] || fail "no Start-menu shortcut from the MSI"
rm -f "$KINLUME_TEST_START_LOG"
wine "$handover" msi passive "$(winepath -w "$msi2" 2>/dev/null)" "${msi_relaunch[@]}" 2>"$work/handover.err" ||
  fail "msiexec ended with $?: $(cat "$work/handover.err")"
wait_for started_version 0.2.0 || fail "0.2.0 was not started: $(cat "$KINLUME_TEST_START_LOG" 2>/dev/null)"
expect_eq "$(last_start)" "0.2.0 msi $folder_win\\kinlume.exe" "the program the MSI update started"
expect_eq "$(last_args)" "$msi_expected" "the MSI's relaunch arguments"
expect_eq "$(wc -l <"$KINLUME_TEST_START_LOG")" 1 "starts after the MSI update"
cmp -s "$folder/kinlume.exe" "$work/out/installer-stage/0.2.0/msi/kinlume.exe" || fail "0.2.0 not installed by the MSI"
expect_eq "$(ls "$folder")" "kinlume.exe" "the MSI's folder"

if [[ -z $driver ]]; then
  step "passed (the update driver was not given: its part was not run)"
  exit 0
fi

# --- the update driver ------------------------------------------------------------------------
step "the update driver: signed packages on a local HTTPS server"
wine msiexec /x "$(winepath -w "$msi2" 2>/dev/null)" /quiet
wait_for gone "$folder/kinlume.exe" || fail "the MSI was not removed"
files=$work/files keys=$work/keys
mkdir -p "$files" "$keys"
cp "$setup2" "$files/setup.exe"
cp "$msi2" "$files/setup.msi"
minisign -G -W -p "$keys/key.pub" -s "$keys/key.sec" >/dev/null
minisign -G -W -p "$keys/other.pub" -s "$keys/other.sec" >/dev/null
sign() {  # <secret key> <file>: the .minisig file in base64, as a manifest carries it
  minisign -S -s "$1" -m "$2" -x "$work/sig" -t "timestamp:1 file:$(basename "$2")" >/dev/null
  base64 -w0 "$work/sig"
}
# The manifests are written once the server's port is known; the server reads each file
# again at every request.
cases=(nsis msi another-key changed-comment to-http silent)
for c in "${cases[@]}"; do : >"$files/$c.json"; done
# The server ends by itself once its input closes, removing its certificate folder on the
# way out; only one that has not ended after ten seconds is killed.
end_server() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
mkfifo "$work/server-in"
"$update_server" "$files" <"$work/server-in" >"$work/server-line" &
server_pid=$!
exec 3>"$work/server-in"
trap 'exec 3>&-; end_server "$server_pid"; wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
wait_for test -s "$work/server-line" || fail "the update server did not start"
read -r port_field ca_field <"$work/server-line"
base=https://localhost:${port_field#port=}
manifest() {  # <case> <url> <signature>
  jq -n --arg url "$2" --arg sig "$3" \
    '{version: "0.2.0", notes: "Исправления", pub_date: "2026-12-01T10:00:00Z",
      platforms: {"windows-x86_64": {url: $url, signature: $sig}}}' >"$files/$1.json"
}
good_sig=$(sign "$keys/key.sec" "$files/setup.exe")
manifest nsis "$base/files/setup.exe" "$good_sig"
manifest msi "$base/files/setup.msi" "$(sign "$keys/key.sec" "$files/setup.msi")"
manifest another-key "$base/files/setup.exe" "$(sign "$keys/other.sec" "$files/setup.exe")"
changed=$(base64 -d <<<"$good_sig" | sed 's/^trusted comment: timestamp:1 /trusted comment: timestamp:2 /' | base64 -w0)
manifest changed-comment "$base/files/setup.exe" "$changed"
manifest to-http "$base/to-http/setup.exe" "$good_sig"
manifest silent "$base/silent/setup.exe" "$good_sig"
pubkey=$(base64 -w0 "$keys/key.pub")
export KINLUME_TEST_CA_FILE KINLUME_TEST_STALL_SECONDS=2
KINLUME_TEST_CA_FILE=$(winepath -w "${ca_field#ca=}" 2>/dev/null)
# Runs the driver against one manifest; its lines in $work/driver.out, its code in $code.
run_driver() {  # <case> [relaunch arguments...]
  local c=$1
  shift
  wait_for settled || fail "an installer or program still runs before the driver's $c case"
  KINLUME_TEST_UPDATER_SECTION=$(jq -cn --arg e "$base/files/$c.json" --arg k "$pubkey" \
    '{endpoints: [$e], pubkey: $k, windows: {installMode: "passive"}}') \
    wine "$driver" "$@" 2>"$work/driver.err" | tr -d '\r' >"$work/driver.out" && code=0 || code=${PIPESTATUS[0]}
}
updater_files() { find "$temp_dir" -maxdepth 2 -path '*Kinlume-0.2.0-updater-*' | sort; }
# Started, Progress adding up to the package's length, Finished.
check_events() {  # <package>
  local size
  size=$(stat -c %s "$1")
  expect_eq "$(head -n 1 "$work/driver.out" | jq -cS .)" "{\"data\":{\"contentLength\":$size},\"event\":\"Started\"}" Started
  expect_eq "$(tail -n 1 "$work/driver.out" | jq -cS .)" '{"event":"Finished"}' Finished
  expect_eq "$(sed '1d;$d' "$work/driver.out" | jq -s 'map(select(.event == "Progress") | .data.chunkLength) | add')" \
    "$size" "the progress events' sum"
  expect_eq "$(sed '1d;$d' "$work/driver.out" | jq -r .event | sort -u)" Progress "the events between"
}

step "the update driver: NSIS 0.1.0 installed, 0.2.0 downloaded, verified and handed over"
wine "$setup1" /S || fail "the installation of 0.1.0 ended with $?"
rm -f "$KINLUME_TEST_START_LOG"
run_driver nsis "${relaunch[@]}"
expect_eq "$code" 0 "the driver's exit code after the hand-over ($(cat "$work/driver.err"))"
check_events "$files/setup.exe"
wait_for started_version 0.2.0 || fail "0.2.0 was not started: $(cat "$KINLUME_TEST_START_LOG" 2>/dev/null)"
expect_eq "$(last_start)" "0.2.0 nsis $folder_win\\kinlume.exe" "the program the update started"
expect_eq "$(last_args)" "$expected_args" "the relaunch arguments through the driver"
expect_eq "$(reg_value DisplayVersion)" "0.2.0" "DisplayVersion after the driver's update"
handed=$(updater_files | grep -- '-installer.exe$')
cmp -s "$handed" "$files/setup.exe" || fail "the handed-over installer $handed differs from the package"

step "the update driver: MSI 0.1.0 installed, 0.2.0 handed over to msiexec"
wait_for settled || fail "an installer or program still runs"
wine "$folder/uninstall.exe" /S
wait_for gone "$folder" || fail "the NSIS installation stays"
wine "$handover" msi quiet "$(winepath -w "$msi1" 2>/dev/null)" 2>"$work/handover.err" || fail "msiexec ended with $?"
wait_for started_version 0.1.0 || fail "0.1.0 was not started after its installation"
rm -f "$KINLUME_TEST_START_LOG"
run_driver msi "${msi_relaunch[@]}"
expect_eq "$code" 0 "the driver's exit code after the MSI hand-over ($(cat "$work/driver.err"))"
check_events "$files/setup.msi"
wait_for started_version 0.2.0 || fail "0.2.0 was not started by the MSI: $(cat "$KINLUME_TEST_START_LOG" 2>/dev/null)"
expect_eq "$(last_start)" "0.2.0 msi $folder_win\\kinlume.exe" "the program the MSI update started"
expect_eq "$(last_args)" "$msi_expected" "the MSI's relaunch arguments through the driver"

step "the update driver: refused packages leave no file and start nothing"
before=$(updater_files)
rm -f "$KINLUME_TEST_START_LOG"
refusals=(
  "another-key|The signature was created with a different key than the one provided"
  "changed-comment|The signature verification failed"
  "to-http|error sending request for url ("
  # The client's no-progress limit, whether its own watch or WinHTTP's receive time-out of
  # the same length notices first.
  "silent|error decoding response body: no data received for 2 s"
)
for refusal in "${refusals[@]}"; do
  c=${refusal%%|*} text=${refusal#*|}
  run_driver "$c" --relaunch
  expect_eq "$code" 1 "$c: the driver's exit code"
  last=$(tail -n 1 "$work/driver.out")
  [[ $last == "$text"* ]] || fail "$c: the last line is [$last], not [$text...]"
  expect_eq "$(updater_files)" "$before" "$c: the update folders"
done
[[ ! -e $KINLUME_TEST_START_LOG ]] || fail "a refused package started something: $(cat "$KINLUME_TEST_START_LOG")"

step "passed"
