#!/usr/bin/env bash
# Runs every benchmark of bench/ against its reference in the same run and prints one
# table: the figure, ours (median of the runs), the reference, the ratio, the goal and
# whether it was met. Ours and the reference alternate run by run, so that load from
# elsewhere on the machine falls on both.
#
#   bench/run.sh <build folder>      (`make bench` builds it in Release first)
#
# The table goes to <build folder>/bench.txt (with every sample below it) and is copied to
# $BENCH_TABLE_COPY (default build/bench.txt; empty for no copy). BENCH_RUNS sets the
# number of measured runs per figure (default 5, at least 5 for a median worth the name),
# BENCH_BIG_RUNS those of the 1 GiB download (default 2). BENCH_ONLY=download measures the
# download figures alone.
set -euo pipefail
export LC_ALL=C
# Every server here is on loopback; a proxy from the environment must not sit in between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/run.sh <build folder>}" && pwd)
runs=${BENCH_RUNS:-5}
only=${BENCH_ONLY:-}
copy=${BENCH_TABLE_COPY-$root/build/bench.txt}
bin=$build/bench
size=$((256 * 1024 * 1024))

work=$(mktemp -d "${TMPDIR:-/tmp}/kinlume-bench-XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

log() { echo "bench: $*" >&2; }
values=$work/values     # "name value" lines
samples=$work/samples   # "name v1 v2 ..." lines
: >"$values"
: >"$samples"
value() { awk -v k="$1" '$1 == k { v = $2 } END { if (v == "") exit 1; print v }' "$values"; }
median() { tr ' ' '\n' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
started=$EPOCHREALTIME

# --- a package signed in the ED form, for verification and download --------------------------
log "making a $((size >> 20)) MiB package and signing it with minisign"
head -c "$size" /dev/urandom >"$work/package"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/package" -x "$work/package.minisig" -t "kinlume bench" >/dev/null

# --- in process: serving the page, verification ----------------------------------------------
if [[ -z $only ]]; then
log "in-process figures (Google Benchmark, $runs repetitions, interleaved)"
gbench() {  # <memory mode> <file> [flags]: runs kinlume_bench, keeps its VALUE lines under <mode>
  local mode=$1 out=$2
  shift 2
  KINLUME_BENCH_MEMORY=$mode KINLUME_BENCH_PACKAGE=$work/package KINLUME_BENCH_PUBKEY=$work/key.pub \
    "$bin/kinlume_bench" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@" >"$out"
  awk -v m="$mode" '$1 == "VALUE" { print $2 "_" m, $3 }' "$out" >>"$values"
}
"$bin/kinlume_bench" --page-size | awk '$1 == "VALUE" { print $2, $3 }' >>"$values"
echo "page_stored_bytes $(value page_stored_bytes)" >>"$samples"
# Serving with new memory per request (as at start) and with warm memory (the work alone).
gbench cold "$work/inprocess-cold.txt" --benchmark_filter='Serve|Brotli'
gbench warm "$work/inprocess.txt"
fi

# --- download: the updater's against curl, from the same local HTTPS server ------------------
# Both write into the same folder (one file system): the updater into an unnamed file in
# its fresh update folder, verifying as the bytes land; curl into a named file. Peak memory
# is judged against the same probe downloading a 1 MiB package (the process's baseline),
# at 256 MiB and at 1 GiB, since it must not grow with the package.
big=$((1024 * 1024 * 1024))
big_runs=${BENCH_BIG_RUNS:-2}
log "making a 1 MiB and a $((big >> 30)) GiB package and signing them"
head -c $((1024 * 1024)) /dev/urandom >"$work/small"
head -c "$big" /dev/urandom >"$work/big"
for name in small big; do
  minisign -S -s "$work/key.sec" -m "$work/$name" -x "$work/$name.minisig" -t "kinlume bench" >/dev/null
done
mkdir "$work/dl"
log "download of $((size >> 20)) MiB ($runs runs each) and $((big >> 30)) GiB ($big_runs runs each) over loopback HTTPS, alternating"
coproc SERVER { exec "$bin/kinlume_bench_server" "$work/ca.pem" "$work/package" "$work/big" "$work/small"; }
server_pid=$SERVER_PID
read -r _ url <&"${SERVER[0]}"
timed() {  # sets ms (wall), cpu_ms (user + system), peak_kib (maximum resident set size) and faults (minor page faults)
  local t0=$EPOCHREALTIME user sys
  /usr/bin/time -f '%M %R %U %S' -o "$work/rss" "$@"
  ms=$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  read -r peak_kib faults user sys < <(tail -n 1 "$work/rss")
  cpu_ms=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", (u + s) * 1000 }')
}
dl() {  # <package name> <size>: the updater's download into $work/dl, verified
  TMPDIR=$work/dl timed "$bin/kinlume_bench_download" updater "$url$1" "$work/ca.pem" "$2" \
    "$work/key.pub" "$work/$1.minisig"
  if [[ -n $(ls -A "$work/dl") ]]; then log "the download left files behind"; exit 1; fi
}
curl_dl() {  # <package name>
  timed curl -s -f -o "$work/dl/$1" --cacert "$work/ca.pem" "$url$1"
  rm -f "$work/dl/$1"
}
# What a person does by hand: fetch the file, then check its signature with minisign.
by_hand() {  # <package name>
  local file=$work/dl/$1
  timed sh -c 'curl -s -f -o "$1" --cacert "$2" "$3" && minisign -V -q -p "$4" -m "$1" -x "$5"' \
    sh "$file" "$work/ca.pem" "$url$1" "$work/key.pub" "$work/$1.minisig"
  rm -f "$file"
}
discard() { timed "$bin/kinlume_bench_download" discard "$url$1" "$work/ca.pem" "$2"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
dl package "$size"; curl_dl package   # warm-up: connections, page cache, CPU frequency
declare -a dl_hand=() dl_ours=() dl_ref=() rss_ours=() rss_base=() dl_discard=() faults_ours=() faults_ref=() cpu_ours=() cpu_ref=()
declare -a big_ours=() big_ref=() rss_big=()
for ((i = 0; i < runs; i++)); do
  dl package "$size"
  dl_ours+=("$ms") rss_ours+=("$(mib "$peak_kib")") faults_ours+=("$faults") cpu_ours+=("$cpu_ms")
  curl_dl package
  dl_ref+=("$ms") faults_ref+=("$faults") cpu_ref+=("$cpu_ms")
  by_hand package
  dl_hand+=("$ms")
  dl small $((1024 * 1024))
  rss_base+=("$(mib "$peak_kib")")
  # Where the time goes: our HTTPS client dropping the bytes.
  discard package "$size"
  dl_discard+=("$ms")
done
for ((i = 0; i < big_runs; i++)); do
  dl big "$big"
  big_ours+=("$ms") rss_big+=("$(mib "$peak_kib")")
  curl_dl big
  big_ref+=("$ms")
done
kill "$server_pid" 2>/dev/null || true
server_pid=
rm -f "$work/big" "$work/small"
for name in dl_ours dl_ref dl_hand cpu_ours cpu_ref rss_ours rss_base faults_ours faults_ref dl_discard big_ours big_ref rss_big; do
  declare -n list=$name
  echo "$name ${list[*]}" >>"$samples"
  echo "$name $(echo "${list[*]}" | median)" >>"$values"
done

# --- in the web view, under Xvfb ---------------------------------------------------------------
if [[ -z $only ]]; then
log "start-up, memory, bridge, channels and synchronisation in the web view (Xvfb)"
xvfb-run -a -s "-screen 0 1400x1000x24" "$bin/kinlume_bench_page" --runs "$runs" \
  --host "$build/kinlume-test-host" --bare "$bin/kinlume_bench_bare" \
  --server "$root/tests/support/fake-kinlume-server.mjs" >"$work/page.txt"
awk '$1 == "VALUE" { print $2, $3 }' "$work/page.txt" >>"$values"
awk '$1 == "SAMPLES" { $1 = ""; print substr($0, 2) }' "$work/page.txt" >>"$samples"
fi

# --- the table ---------------------------------------------------------------------------------
rows=$work/rows
printf 'Figure\tOurs\tReference\tRatio\tGoal\tResult\n' >"$rows"
# row <figure> <ours> <reference> <goal ratio>: lower is better, met when ours <= goal * reference.
row() {
  awk -v f="$1" -v o="$2" -v r="$3" -v g="$4" 'BEGIN {
    ratio = o / r
    printf "%s\t%.1f\t%.1f\t%.2f\t<= %.2f x ref\t%s\n", f, o, r, ratio, g, (ratio <= g ? "pass" : "MISS")
  }' >>"$rows"
}
us_per_file() { awk -v ns="$1" 'BEGIN { print ns / 1000 / 5 }'; }
ms_of() { awk -v ns="$1" 'BEGIN { print ns / 1e6 }'; }
mbps() { awk -v ns="$1" -v s="$size" 'BEGIN { print s / 1e6 / (ns / 1e9) }'; }

if [[ -z $only ]]; then
row "cold start to mount, ms (vs bare WebKitGTK)" "$(value startup_ms_ours)" "$(value startup_ms_ref)" 1.10
row "first paint of the sign-in screen, ms (vs bare)" "$(value paint_ms_ours)" "$(value paint_ms_ref)" 1.10
row "PSS after mount, MiB, process tree (vs bare)" "$(value pss_mib_ours)" "$(value pss_mib_ref)" 1.10
row "page compressed in the executable, KB (vs budget)" \
  "$(awk -v b="$(value page_stored_bytes)" 'BEGIN { print b / 1000 }')" 70 1.00
row "serve page files, CPU us per file (vs one-shot Brotli)" "$(us_per_file "$(value BM_ServePageFiles_cold)")" \
  "$(us_per_file "$(value BM_BrotliOneShot_cold)")" 1.25
row "  the same with warm memory, work only" "$(us_per_file "$(value BM_ServePageFiles_warm)")" \
  "$(us_per_file "$(value BM_BrotliOneShot_warm)")" 1.25
row "bridge round trip app|version, us (vs bare reply message)" "$(value roundtrip_us_ours)" "$(value roundtrip_us_ref)" 1.15
row "10,000 channel msgs, 1% of 20,000 B, ms (vs callbacks)" "$(value channel_ms_ours)" "$(value channel_ms_ref)" 1.10
row "verify 256 MiB ED package, CPU ms (vs minisign -V)" "$(ms_of "$(value BM_VerifyPackage_warm)")" \
  "$(ms_of "$(value BM_MinisignVerifyCli_warm)")" 1.05
fi
row "download 256 MiB with events, verified, ms (vs curl -o file)" "$(value dl_ours)" "$(value dl_ref)" 1.15
row "download 1 GiB with events, verified, ms (vs curl -o file)" "$(value big_ours)" "$(value big_ref)" 1.15
# The download is a download and a check of the signature: against doing both by hand.
row "download 256 MiB + verify, ms (vs curl -o FILE, then minisign -V FILE)" "$(value dl_ours)" \
  "$(value dl_hand)" 0.80
peak() {  # <figure> <ours>: met when ours <= the process's baseline + 32 MiB
  awk -v f="$1" -v o="$2" -v r="$(value rss_base)" 'BEGIN {
    printf "%s\t%.1f\t%.1f\t%.2f\t<= ref + 32 MiB\t%s\n", f, o, r, o / r, (o <= r + 32 ? "pass" : "MISS")
  }' >>"$rows"
}
peak "download peak memory at 256 MiB, MiB (vs 1 MiB download)" "$(value rss_ours)"
peak "download peak memory at 1 GiB, MiB (vs 1 MiB download)" "$(value rss_big)"
row "  our HTTPS client alone, bytes dropped, ms (vs curl -o file)" "$(value dl_discard)" "$(value dl_ref)" 1.15
# The work itself, whatever the load: ours includes the BLAKE2b-512 of the whole package.
awk -v o="$(value cpu_ours)" -v r="$(value cpu_ref)" 'BEGIN {
  printf "  download 256 MiB, CPU ms, user + system (vs curl -o file)\t%.0f\t%.0f\t%.2f\t(where the time goes)\tinfo\n", o, r, o / r
}' >>"$rows"
if [[ -z $only ]]; then
row "sync, 5 reads at 200 ms latency, ms (vs 1 read)" "$(value sync_ms_ours)" "$(value sync_ms_ref)" 1.30
awk -v o="$(mbps "$(value BM_VerifyPackage_warm)")" -v r="$(mbps "$(value BM_Blake2b512_warm)")" 'BEGIN {
  printf "verify throughput, MB/s (vs raw BLAKE2b-512)\t%.0f\t%.0f\t%.2f\t(higher is better)\tinfo\n", o, r, o / r
}' >>"$rows"
fi

# What a family downloads on Windows, when `make windows-installer` has built the installers
# (bench/windows_sizes.sh; BENCH_WINDOWS_DIR, default build-windows-release).
if sizes=$("$root/bench/windows_sizes.sh" --rows "${BENCH_WINDOWS_DIR:-$root/build-windows-release}" 2>/dev/null); then
  echo "$sizes" >>"$rows"
fi

table=$build/bench.txt
{
  echo "Kinlume benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Ours and Reference: medians of $runs runs measured alternately in this run (start-up, first paint, memory and the bridge round trip: $((3 * runs)));"
  echo "Ratio = Ours / Reference. CPU figures count the work's own CPU time, the others wall-clock time."
  echo
  awk -F'\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NF }
    END { for (r = 1; r <= NR; r++) { line = ""; for (i = 1; i <= n; i++) line = line sprintf(i == 1 ? "%-" w[i] "s" : "  %" w[i] "s", cell[r, i]); print line } }' "$rows"
  echo
  echo "$(grep -c $'\tpass$' "$rows") of $(grep -cE $'\t(pass|MISS)$' "$rows") goals met."
} >"$work/table"
{
  cat "$work/table"
  echo
  echo "Samples (each run; ms, MiB or us as in the figure):"
  sed 's/^/  /' "$samples"
  if [[ -z $only ]]; then
    sed -n 's/^VALUE /  median ns, cold memory: /p' "$work/inprocess-cold.txt"
    sed -n 's/^VALUE /  median ns, warm memory: /p' "$work/inprocess.txt"
  fi
} >"$table"
if [[ -n $copy ]]; then
  mkdir -p "$(dirname "$copy")"
  cp "$table" "$copy"
fi
sed -n '1,/goals met/p' "$table"
log "done in $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') s; table in $table${copy:+ and $copy}"
