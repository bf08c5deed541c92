#!/usr/bin/env bash
# Runs the WinHTTP client's tests under Wine against the native test servers:
#   run_winhttp_tests.sh <winhttp_test_server> <wine-run or wine> <winhttp_client_test.exe> [gtest options]
# The servers' line ("main=PORT ... ca=PATH") reaches the test program through
# KINLUME_TEST_SERVERS, the authority's PEM file as a Windows path through KINLUME_TEST_CA_FILE.
set -euo pipefail
server=$1 runner=$2 program=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/kinlume-winhttp.XXXXXX")
# The server ends by itself once its input closes, removing its certificate folder on the
# way out; only one that has not ended after ten seconds is killed.
end_server() {
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
mkfifo "$work/in"
"$server" <"$work/in" >"$work/line" &
server_pid=$!
exec 3>"$work/in"  # the servers run until this closes
trap 'exec 3>&-; end_server "$server_pid"; wait "$server_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [[ -s $work/line ]] && break
  sleep 0.1
done
line=$(head -n 1 "$work/line")
[[ -n $line ]] || { echo "the test servers did not start" >&2; exit 1; }
ca=${line##*ca=}
export KINLUME_TEST_SERVERS=$line
KINLUME_TEST_CA_FILE=$(WINEDEBUG=-all winepath -w "$ca" 2>/dev/null)
export KINLUME_TEST_CA_FILE
export WINEDEBUG=${WINEDEBUG:--all}
"$runner" "$program" "$@"
