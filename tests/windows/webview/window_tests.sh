#!/usr/bin/env bash
# The window layer of the Windows host under Wine and Xvfb, in a Wine prefix of its own whose
# display is scaled to 150 % (LogPixels 144).
#   1. No runtime: the missing-runtime notice appears with its text and link beside the
#      1770 x 1230 window; pressing OK ends the program with 101 and its stderr line.
#   2. The stand-in runtime (EmbeddedBrowserWebView.dll, loaded by Microsoft's loader from
#      WEBVIEW2_BROWSER_EXECUTABLE_FOLDER): the environment options, the settings, the
#      filters and scripts in place before the first navigation, every page file's answer,
#      the bridge's messages both ways, and the refusals.
#   3. The executable's resources read back from the file.
#   4. The OS layer's web view alone (web_view_probe.exe), with a set-up that prints what
#      reaches the host: the page kept to its own page (navigations, new windows,
#      downloads, permissions, external launches), every caught request answered, the
#      sender of each message and the origin of each follow-up request as the runtime
#      gave them, and a lost renderer or browser process.
#
# window_tests.sh <wine prefix> <kinlume.exe> <helper exe> <stand-in folder> <page dist>
#                 <probe exe> <document scripts checker (.mjs)>
# Prints "N passed, M failed"; exits non-zero on any failure.
set -uo pipefail
prefix=$1 host=$2 helper=$3 standin=$4 page=$5 probe=$6 document_scripts=$7

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
work=$(mktemp -d)
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot -i >/dev/null 2>&1
fi
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1

passed=0
failed=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
has_line() { grep -qxF -- "$2" "$1"; }
has_text() { grep -qF -- "$2" "$1"; }
line_no() { grep -nxF -- "$2" "$1" | head -1 | cut -d: -f1; }
win() { winepath -w "$1" 2>/dev/null; }

# --- 1. No runtime ------------------------------------------------------------------------
start=$(date +%s.%N)
wine "$host" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
wine "$helper" dialog >"$work/dialog.txt" 2>&1
wait "$host_pid"
code=$?
echo "no runtime: $(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)") s" >&2
tr -d '\r' <"$work/dialog.txt" >"$work/dialog"
link='https://developer.microsoft.com/en-us/microsoft-edge/webview2/'
check "the notice appears" has_line "$work/dialog" "dialog: Kinlume"
check "its first paragraph" has_text "$work/dialog" "Could not find the WebView2 Runtime."
check "its second paragraph, with the link" \
  has_text "$work/dialog" "Make sure it is installed or download it from <a href=\"$link\">$link</a>"
check "its third paragraph" \
  has_text "$work/dialog" "You may have it installed on another user account, but it is not available for this one."
# Physical pixels as another process sees them (its view of the window's DPI is its own).
check "the window beside it: 1180 x 820 at 150 %" \
  has_line "$work/dialog" "window: title=Kinlume client=1770x1230"
check "its minimum: 360 x 640 at 150 %" has_line "$work/dialog" "window shrunk: client=540x960"
check "OK pressed" has_line "$work/dialog" "ok: pressed"
check "exit code 101 (got $code)" test "$code" = 101
tr -d '\r' <"$work/host.err" >"$work/err"
check "the stderr line" has_line "$work/err" \
  "Failed to setup app: WebView2 error: the WebView2 Runtime could not be found (0x80070002)"

# --- 2. The stand-in runtime ----------------------------------------------------------------
origin=http://kinlume.localhost
other=http://127.0.0.1:8000 ipc=http://kinlume-ipc.localhost
# Every file of the page, as the page requests them.
mapfile -t files < <(cd "$page" && find . -type f | sed 's|^\./||' | sort)
for file in "${files[@]}"; do echo "request $origin/$file"; done >"$work/steps"
cat >>"$work/steps" <<EOF
request $origin/
request $origin/settings
request http://kinlume-ipc.localhost/channel/999 Origin:$origin Referer:$origin/index.html
message $origin/index.html {"cmd":"plugin:app|version","callback":1,"error":2,"payload":{},"options":null,"key":"{KEY}"}
message http://elsewhere.localhost/index.html {"cmd":"plugin:app|version","callback":3,"error":4,"payload":{},"options":null,"key":"{KEY}"}
message $origin/index.html {"cmd":"plugin:app|version","callback":5,"error":6,"payload":{},"options":null,"key":"00112233445566778899aabbccddeeff"}
message $origin/index.html {"cmd":"plugin:app|version","callback":7,"error":8,"payload":{},"options":null}
message $other/index.html {"pull":true,"key":"{KEY}"}
message $ipc/index.html {"pull":true,"key":"{KEY}"}
message $ipc/index.html {"cmd":"plugin:app|version","callback":9,"error":10,"payload":{},"options":null,"key":"{KEY}"}
message $origin/index.html {"pull":true,"key":"{KEY}"}
request $ipc/channel/998 Origin:$other Referer:$other/index.html
request $ipc/channel/997 Origin:$ipc Referer:$ipc/index.html
request $ipc/channel/996
navigate http://127.0.0.1:8000/page.html
unreadable-request $origin/index.html
close
EOF
log=$work/standin.log
runtime=$(win "$standin")
start=$(date +%s.%N)
LC_ALL=ru_RU.UTF-8 KINLUME_STANDIN_LOG=$(win "$log") KINLUME_STANDIN_STEPS=$(win "$work/steps") \
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$runtime \
  wine "$host" >"$work/host2.out" 2>"$work/host2.err"
code=$?
echo "stand-in: $(printf '%.1f' "$(echo "$(date +%s.%N) - $start" | bc)") s" >&2
check "closing the window ends with 0 (got $code)" test "$code" = 0
tr -d '\r' <"$log" >"$work/log" 2>/dev/null || touch "$work/log"

# %LOCALAPPDATA%\com.marrowfen.parent
data_folder="$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\com.marrowfen.parent"
check "the web view's data folder" has_line "$work/log" "environment runtime_type=1 data_folder=$data_folder"
check "the loader found the runtime the variable names" \
  has_line "$work/log" "environment WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$runtime"
check "browser arguments" has_line "$work/log" \
  "environment arguments=--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
check "language from the user's interface language" has_line "$work/log" "environment language=ru-RU"
check "the SDK's runtime version" has_line "$work/log" "environment target_version=131.0.2903.40"
check "private mode off" has_line "$work/log" "private_mode 0"
check "the controller's parent: the 1770 x 1230 window" has_line "$work/log" \
  "controller parent class=KinlumeWindow title=Kinlume client=1770x1230 dpi=144 visible=1"
for setting in "put_IsStatusBarEnabled 0" "put_AreDevToolsEnabled 0" "put_IsScriptEnabled 1" \
               "put_IsZoomControlEnabled 0" "put_IsPinchZoomEnabled 0"; do
  check "setting $setting" has_line "$work/log" "setting $setting"
done
check "external drops off" has_line "$work/log" "allow_external_drop 0"
check "the web view fills the window" has_line "$work/log" "bounds 1770x1230"

navigate=$(line_no "$work/log" "navigate $origin/index.html")
check "one navigation, to the start page" test -n "$navigate"
navigate=${navigate:-0}
for filter in "filter $origin/* context=0 kinds=ffffffff" \
              "filter http://kinlume-ipc.localhost/* context=0 kinds=ffffffff"; do
  at=$(line_no "$work/log" "$filter")
  check "$filter, before the navigation" test "${at:-999999}" -lt "$navigate"
done
scripts=$(grep -c '^script ' "$work/log")
check "five document-start scripts (got $scripts)" test "$scripts" = 5
check "the transport shim first" has_line "$work/log" "script 1 app_document=$origin bridge=0 shim=1"
check "every script for the application's top document only" \
  test "$(grep -c "^script .* app_document=$origin " "$work/log")" = 5
# The scripts as the runtime got them, in documents of each origin, top and frame: the
# transport and the bridge (and its key) only in the application's top document.
node "$document_scripts" "$log".script{1,2,3,4,5} -- "$origin" "$other" "$ipc" null \
  >"$work/documents" 2>&1
check "the application's top document gets the transport and the bridge" \
  has_line "$work/documents" "$origin top __HOST_BRIDGE__,webkit"
for document in "$origin frame" "$other top" "$other frame" "$ipc top" "$ipc frame" \
                "null top" "null frame"; do
  check "a document of $document gets nothing" has_line "$work/documents" "$document -"
done
check "the start page's navigation goes ahead" \
  has_line "$work/log" "navigation_starting $origin/index.html cancel=0"
check "a navigation to another origin is cancelled" \
  has_line "$work/log" "navigation_starting $other/page.html cancel=1"
check "a request that can't be read is answered 500" \
  test "$(grep -F "response $origin/index.html " "$work/log" | tail -1 | cut -d' ' -f3)" = status=500
last_script=$(grep -n '^script ' "$work/log" | tail -1 | cut -d: -f1)
check "the scripts before the navigation" test "${last_script:-999999}" -lt "$navigate"

# Each page file: status, headers and the very bytes of the file.
answer() { grep -F "response $1 " "$work/log" | head -1; }
body_of() { sed -n 's/.* body=\(.*\)$/\1/p' <<<"$1"; }
serves() {  # serves <url> <file> <content type>
  local line body
  line=$(answer "$1")
  [[ $line == *" status=200 reason=OK headers=Access-Control-Allow-Origin: $origin| Content-Type: $3 body="* ]] || return 1
  [[ $line != *Content-Security-Policy* ]] || return 1
  body=$(winepath -u "$(body_of "$line")" 2>/dev/null)
  cmp -s "$body" "$2"
}
for file in "${files[@]}"; do
  case $file in
    *.html) type=text/html ;;
    *.js) type=text/javascript ;;
    *.css) type=text/css ;;
    *.svg) type=image/svg+xml ;;
    *) type=unknown ;;
  esac
  check "$file" serves "$origin/$file" "$page/$file" "$type"
done
check "the page has its document, script and stylesheet" \
  test "$(printf '%s\n' "${files[@]}" | grep -cE '^(index\.html|assets/index-[^/]+\.(js|css))$')" = 3
check "the origin's root serves the document" serves "$origin/" "$page/index.html" text/html
check "an unknown path serves the document" serves "$origin/settings" "$page/index.html" text/html
line=$(answer "http://kinlume-ipc.localhost/channel/999")
check "the bridge's follow-up host answers (no such message: 404)" \
  test "${line%% body=*}" = "response http://kinlume-ipc.localhost/channel/999 status=404 reason=Not Found headers=Access-Control-Allow-Origin: $origin| Content-Type: text/plain| Cache-Control: no-store"

# Messages: page->host <id> is answered by host->page <id> [deliveries], or by the bare
# <id> (undefined) when the host drops the message.
reply() { grep "^host->page $1\( \|$\)" "$work/log"; }
check "a command from the page is answered" test "$(reply 42)" = 'host->page 42 [{"id":1,"value":"0.1.0"}]'
check "the same from another origin, with the key, gets no answer" test "$(reply 43)" = "host->page 43"
check "a wrong key gets no answer" test "$(reply 44)" = "host->page 44"
check "no key gets no answer" test "$(reply 45)" = "host->page 45"
# Source (the application, another origin, the bridge's origin) x message (command, pull,
# large-message fetch): only the application is answered.
check "a pull from another origin gets no answer" test "$(reply 46)" = "host->page 46"
check "a pull from the bridge's origin gets no answer" test "$(reply 47)" = "host->page 47"
check "a command from the bridge's origin gets no answer" test "$(reply 48)" = "host->page 48"
closing=$(line_no "$work/log" "closing the window")
held=$(grep -n "^host->page 49\( \|$\)" "$work/log" | head -1 | cut -d: -f1)
check "the application's pull waits for deliveries" test "${held:-999999}" -gt "${closing:-0}"
refused="status=403 reason=Forbidden headers=Access-Control-Allow-Origin: $origin| Content-Type: text/plain| Cache-Control: no-store"
for fetch in "998 from another origin" "997 from the bridge's origin" "996 without an origin"; do
  line=$(answer "$ipc/channel/${fetch%% *}")
  check "a large-message fetch $fetch is refused" \
    test "${line%% body=*}" = "response $ipc/channel/${fetch%% *} $refused"
done
tr -d '\r' <"$work/host2.err" >"$work/err2"
check "dropped messages are reported without the key" \
  test "$(grep -c "bridge message dropped" "$work/err2")" = 6
check "the controller is closed at the end" has_line "$work/log" "controller closed"

# --- 3. Resources ----------------------------------------------------------------------------
wine "$helper" resources "$(win "$host")" 2>&1 | tr -d '\r' >"$work/resources"
check "file description" has_line "$work/resources" "FileDescription: Kinlume"
check "company" has_line "$work/resources" "CompanyName: marrowfen"
check "version" has_line "$work/resources" "FileVersion: 0.1.0"
check "icon group 32512" has_line "$work/resources" "icon group 32512: yes"
check "manifest: common controls 6" has_line "$work/resources" "manifest common controls 6: yes"
check "manifest: no DPI awareness declared" has_line "$work/resources" "manifest dpi awareness: no"

# --- 4. The OS layer's web view alone ---------------------------------------------------------
# Source (the application's origin, another origin, the bridge's) x message (a command, the
# pull, the large-message fetch): each reaches the host with the sender the runtime named.
table=()
for source in "$origin" "$other" "$ipc"; do
  table+=("message $source/index.html {\"cmd\":\"plugin:app|version\",\"key\":\"k\"}"
          "message $source/index.html {\"pull\":true,\"key\":\"k\"}"
          "request $ipc/channel/7 Origin:$source Referer:$source/index.html")
done
cat >"$work/probe-steps" <<EOF
navigate $other/page.html
navigate http://kinlume.localhost.evil.example/
navigate http://kinlume.localhost:8080/
navigate http://kinlume.localhost@evil.example/
navigate $ipc/channel/1
navigate about:blank
navigate data:text/html,hello
navigate $origin/index.html?again
new-window https://example.org/help
download $origin/report.csv
$(for kind in 1 2 3 4 5 6 7 8 9 10 11 12; do echo "permission $kind $origin/index.html"; done)
external-uri mailto:parent@example.org
request $origin/fails
unreadable-request $origin/unreadable
$(printf '%s\n' "${table[@]}")
process-failed 3
process-failed 2
process-failed 6
process-failed 1
await-navigation
process-failed 0
await-navigation
process-failed 1
EOF
probe_log=$work/probe.log
KINLUME_STANDIN_LOG=$(win "$probe_log") KINLUME_STANDIN_STEPS=$(win "$work/probe-steps") \
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$runtime \
  wine "$probe" >"$work/probe.out" 2>"$work/probe.err"
code=$?
tr -d '\r' <"$probe_log" >"$work/plog" 2>/dev/null || touch "$work/plog"
tr -d '\r' <"$work/probe.out" >"$work/pout"
first_navigate=$(line_no "$work/plog" "navigate $origin/index.html")
for event in NavigationStarting NewWindowRequested DownloadStarting PermissionRequested \
             ProcessFailed LaunchingExternalUriScheme; do
  at=$(line_no "$work/plog" "add_$event")
  check "$event handled from before the first navigation" test "${at:-999999}" -lt "${first_navigate:-0}"
done
for target in "$other/page.html" http://kinlume.localhost.evil.example/ http://kinlume.localhost:8080/ \
              http://kinlume.localhost@evil.example/ "$ipc/channel/1" about:blank data:text/html,hello; do
  check "a navigation to $target is cancelled" has_line "$work/plog" "navigation_starting $target cancel=1"
done
check "a navigation within the application goes ahead" \
  has_line "$work/plog" "navigation_starting $origin/index.html?again cancel=0"
check "a new window is handled without a web view" \
  has_line "$work/plog" "new_window https://example.org/help handled=1 new_window_set=0"
check "its address goes to the host" has_line "$work/pout" "new-window https://example.org/help"
check "no web view made but the first and the one after the browser's loss" \
  test "$(grep -c '^create_controller' "$work/plog")" = 2
check "a download is cancelled, without the runtime's bubble" \
  has_line "$work/plog" "download $origin/report.csv cancel=1 handled=1"
for kind in 1 2 3 4 5 6 7 8 9 10 11 12; do
  check "permission $kind is denied" has_line "$work/plog" "permission $kind $origin/index.html state=2"
done
check "an external protocol launch is cancelled" \
  has_line "$work/plog" "external_uri mailto:parent@example.org cancel=1"
plain500="status=500 reason=Internal Server Error headers=Content-Type: text/plain; charset=utf-8| Cache-Control: no-store"
pans() { grep -F "response $1 " "$work/plog" | head -1; }
line=$(pans "$origin/fails")
check "a handler that throws is answered 500" test "${line%% body=*}" = "response $origin/fails $plain500"
check "with a short plain text" test "$(cat "$(winepath -u "$(body_of "$line")" 2>/dev/null)")" = \
  "the host could not answer this request"
line=$(pans "$origin/unreadable")
check "a request that can't be read is answered 500" \
  test "${line%% body=*}" = "response $origin/unreadable $plain500"
check "the scripts are for the application's top document" \
  test "$(grep -c "^script .* app_document=$origin " "$work/plog")" = "$(grep -c '^script ' "$work/plog")"
n=$(grep -c '^page->host ' "$work/plog")
for source in "$origin" "$other" "$ipc"; do
  check "a command from $source reaches the host with its sender" \
    has_line "$work/pout" "message $source/index.html {\"cmd\":\"plugin:app|version\",\"key\":\"k\"}"
  check "a pull from $source reaches the host with its sender" \
    has_line "$work/pout" "message $source/index.html {\"pull\":true,\"key\":\"k\"}"
  check "a fetch from $source reaches the host with its Origin and Referer" \
    has_line "$work/pout" "bridge $ipc/channel/7 Origin=$source Referer=$source/index.html"
done
check "every message answered (got $(grep -c '^host->page [0-9]* ok$' "$work/plog") of $n)" \
  test "$(grep -c '^host->page [0-9]* ok$' "$work/plog")" = "$n"
check "frame, unresponsive and GPU failures are not a lost page; three losses are (got $code)" \
  test "$code" = 3
check "three losses reported" test "$(grep -c '^renderer-gone ' "$work/pout")" = 3
check "a lost renderer loads the start page again, a lost browser the whole web view" \
  test "$(grep -c "^navigate $origin/index.html$" "$work/plog")" = 3
check "the web view made again from its environment after the browser's loss" \
  test "$(grep -c '^environment runtime_type=' "$work/plog")" = 2
last_loss=$(grep -n '^process_failed 1$' "$work/plog" | tail -1 | cut -d: -f1)
last_navigate=$(grep -n '^navigate ' "$work/plog" | tail -1 | cut -d: -f1)
check "the third loss loads nothing more" test "${last_navigate:-999999}" -lt "${last_loss:-0}"

if [[ $failed -gt 0 ]]; then
  for f in dialog err log err2 resources documents plog pout; do
    echo "--- $f" >&2
    cat "$work/$f" >&2 2>/dev/null
  done
fi
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
