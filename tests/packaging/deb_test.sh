#!/usr/bin/env bash
# Builds the Debian package from the already built tree and checks it the way a user
# would meet it: the control fields, lintian, the unpacked files, the executable marked
# as shipped by the package, and the unpacked program starting until its page mounts.
# Run under Xvfb (ctest does). usage: deb_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=${1:?usage: deb_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: deb_test.sh SOURCE_DIR BUILD_DIR}
id=com.marrowfen.parent
work=$(mktemp -d)
log=$(mktemp)
program_pid=
proxy_pid=
cleanup() {
  local status=$?
  set +e
  [[ -n $program_pid ]] && kill "$program_pid" && wait "$program_pid"
  [[ -n $proxy_pid ]] && kill "$proxy_pid" && wait "$proxy_pid"
  rm -rf "$work" "$log"
  exit "$status"
} 2>/dev/null
trap cleanup EXIT

source "$(dirname "$0")/check.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate node; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done

# The package of the tree that was built; written outside the tree so runs never mix.
(cd "$build" && cpack -G DEB -B "$work/out") >"$log" 2>&1 || { cat "$log"; exit 1; }
version=$(sed -n 's/.*string_view kVersion = "\([0-9.]*\)".*/\1/p' "$source_dir/src/host/config/app_config.hpp")
deb=$work/out/kinlume_${version}_amd64.deb
[[ -f $deb ]] || { echo "no $deb among: $(ls "$work/out")"; exit 1; }

control() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(control Package)" = kinlume
check "version from the package information ($version)" test "$(control Version)" = "$version"
check "architecture" test "$(control Architecture)" = amd64
# Found by dpkg-shlibdeps from what the executable links, never listed by hand.
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsodium23 libzip4 libbrotli1 libc6; do
  check "depends on $library" grep -Eq "(^|, )$library( |,|$)" <<<"$(control Depends)"
done
# The web view's sandbox runs the renderer under these two programs: listed by hand.
for program in bubblewrap xdg-dbus-proxy; do
  check "depends on $program" grep -Eq "(^|, )$program( |,|$)" <<<"$(control Depends)"
done
check "lintian reports no errors" lintian --fail-on error "$deb"

root=$work/root
dpkg-deb -x "$deb" "$root"
exe=$root/usr/bin/kinlume
desktop=$root/usr/share/applications/$id.desktop
check "executable unpacked" test -x "$exe"
check "metainfo unpacked" test -s "$root/usr/share/metainfo/$id.metainfo.xml"
check "copyright and changelog" test -s "$root/usr/share/doc/kinlume/copyright" -a -s "$root/usr/share/doc/kinlume/changelog.gz"
check "desktop-file-validate" desktop-file-validate "$desktop"

# The names that tie the pieces together, resolved inside the unpacked root.
field() { sed -n "s/^$1=//p" "$desktop"; }
exec_name=$(field Exec | awk '{print $1}')
check "Exec resolves to the unpacked executable" test "$root/usr/bin/$exec_name" -ef "$exe"
icon=$(field Icon)
icons=("$root/usr/share/icons/hicolor"/*/apps/"$icon".{png,svg})
existing=0
for f in "${icons[@]}"; do [[ -s $f ]] && existing=$((existing + 1)); done
check "Icon resolves to installed icons (png and svg)" test "$existing" -eq 2

# The packaged executable names its package kind; the built one is left as it was.
marker() { LC_ALL=C grep -c -aP "\\x01kinlume-package-kind\\x02$2\\x00" "$1"; }
check "packaged executable marked deb" test "$(marker "$exe" deb)" = 1
check "built executable not marked" test "$(marker "$build/kinlume" deb)" = 0

# Started as the desktop would, the program's page mounts and at once asks the update
# server for news (the automatic check): a proxy given through the environment sees that
# request arrive, which nothing before the page's first render can cause.
mkfifo "$work/proxy.out"
node -e '
  const server = require("net").createServer((socket) => {
    socket.once("data", (data) => { console.log(String(data).split("\r\n")[0]); socket.destroy(); });
  });
  server.listen(0, "127.0.0.1", () => console.log(server.address().port));
' >"$work/proxy.out" &
proxy_pid=$!
exec 3<"$work/proxy.out"
read -r port <&3
mkdir -p "$work/home"/{data,cache,config}
env -u no_proxy -u NO_PROXY https_proxy="http://127.0.0.1:$port" HTTPS_PROXY="http://127.0.0.1:$port" \
  XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" XDG_CONFIG_HOME="$work/home/config" \
  NO_AT_BRIDGE=1 "$exe" 2>"$work/program.err" &
program_pid=$!
request=
read -r -t 120 request <&3 || true
check "the unpacked program's page mounted and checked for updates (got: ${request:-nothing})" \
  grep -q "^CONNECT updates.kinlume.app:443 " <<<"$request"
check "the program was still running" kill -0 "$program_pid"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=
if ((failed)); then sed 's/^/  program: /' "$work/program.err"; fi

checks_done deb_test
