#!/usr/bin/env bash
# What a family downloads on Windows: the sizes of the delivery build's installers and
# executable (`make windows-installer`, build-windows-release), as rows of bench/run.sh's
# table. The setup has a budget of 2 MB; the MSI is held to the same. The executable is set
# against itself with its debug sections (kinlume.exe + kinlume.exe.debug): the share of
# what it was that the installers now carry.
#
#   bench/windows_sizes.sh [<folder>]        prints the table (folder: build-windows-release)
#   bench/windows_sizes.sh --rows <folder>   only the tab-separated rows, for bench/run.sh
set -euo pipefail
export LC_ALL=C
rows_only=0
if [[ ${1:-} == --rows ]]; then rows_only=1; shift; fi
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows-release}
budget_kb=2000

version=$(sed -n 's/.*string_view kVersion = "\([^"]*\)".*/\1/p' "$root/src/host/config/app_config.hpp" | head -n 1)
setup=$dir/Kinlume_${version}_x64-setup.exe msi=$dir/Kinlume_${version}_x64_ru-RU.msi exe=$dir/kinlume.exe
for f in "$setup" "$msi" "$exe" "$exe.debug"; do
  [[ -f $f ]] || { echo "windows_sizes: no $f (make windows-installer makes it)" >&2; exit 1; }
done
kb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { print b / 1000 }'; }
row() {  # <figure> <ours> <reference> <goal ratio>, as bench/run.sh's rows
  awk -v f="$1" -v o="$2" -v r="$3" -v g="$4" 'BEGIN {
    ratio = o / r
    printf "%s\t%.1f\t%.1f\t%.2f\t<= %.2f x ref\t%s\n", f, o, r, ratio, g, (ratio <= g ? "pass" : "MISS")
  }'
}
rows=$(
  row "Windows setup (NSIS), KB (vs budget)" "$(kb "$setup")" "$budget_kb" 1.00
  row "Windows MSI package, KB (vs budget)" "$(kb "$msi")" "$budget_kb" 1.00
  awk -v o="$(kb "$exe")" -v d="$(kb "$exe.debug")" 'BEGIN {
    printf "  kinlume.exe as shipped, KB (vs with its debug sections)\t%.1f\t%.1f\t%.2f\t(what the installers carry)\tinfo\n", o, o + d, o / (o + d)
  }'
)
if ((rows_only)); then
  echo "$rows"
  exit 0
fi
echo "Kinlume on Windows, $(date -u '+%Y-%m-%d %H:%M UTC'): $dir"
echo
{ printf 'Figure\tOurs\tReference\tRatio\tGoal\tResult\n'; echo "$rows"; } |
  awk -F'\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NF }
    END { for (r = 1; r <= NR; r++) { line = ""; for (i = 1; i <= n; i++) line = line sprintf(i == 1 ? "%-" w[i] "s" : "  %" w[i] "s", cell[r, i]); print line } }'
! grep -q $'\tMISS$' <<<"$rows"
