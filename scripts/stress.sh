#!/usr/bin/env bash
# Runs the tests again and again beside busy processes, as a loaded machine or a small CI
# runner would, and counts the failures of each case over the runs.
#
#   scripts/stress.sh [--journeys] [--runs N] [--load N] [--cores LIST]
#
#   --journeys    the browser journeys alone (CTest's ui_browser); otherwise every suite
#   --runs N      how many runs, one after the other (3)
#   --load N      busy processes beside them (twice the cores they may use); 0 for none
#   --cores LIST  the cores the tests and the load are pinned to, as taskset takes them
#                 (0,1 is a two-core machine)
#
# The build must be current (make build, or cmake --build build). Each run's output and
# the evidence its failed journeys left are kept under build/stress/<time>/; the end is a
# table of the cases that failed, with how many runs each failed in. Exits 1 when a run
# failed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${VELTRIX_BUILD_DIR:-$here/build}"

journeys=0
runs=3
load=""
cores=""
while [ $# -gt 0 ]; do
  case "$1" in
    --journeys) journeys=1 ;;
    --runs) runs="$2"; shift ;;
    --load) load="$2"; shift ;;
    --cores) cores="$2"; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi
usable=$("${pin[@]}" nproc)
load="${load:-$((usable * 2))}"
[ -d "$build" ] || { echo "no build in $build: run make build first" >&2; exit 2; }

out="$build/stress/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"

busy=()
stop_load() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM
for _ in $(seq "$load"); do
  "${pin[@]}" sh -c 'while :; do :; done' &
  busy+=("$!")
done

if [ "$journeys" = 1 ]; then
  what="the journeys"
  tests=(ctest --test-dir "$build" --output-on-failure -R '^ui_browser$')
else
  what="every suite"
  tests=(ctest --test-dir "$build" --output-on-failure -j"$usable" --timeout 300)
fi
echo "$what, $runs runs, beside $load busy processes${cores:+ on cores $cores}; output in $out"

# The test browser's own crashes: Chromium writes a dump for each, and a journey file's
# cases after one fail with "Target page, context or browser has been closed".
crash_dumps() { find "$HOME/.config/chromium/Crash Reports/pending" -name '*.dmp' 2>/dev/null | wc -l; }

failed_runs=0
for run in $(seq "$runs"); do
  log="$out/run-$run.log"
  start=$(date +%s)
  status=0
  dumps_before=$(crash_dumps)
  "${pin[@]}" bash "$here/scripts/test-keyring.sh" "${tests[@]}" >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - start ))
  crashes=$(( $(crash_dumps) - dumps_before ))
  if [ -d "$build/tests/journey-failures" ]; then cp -r "$build/tests/journey-failures" "$out/run-$run-evidence"; fi
  # The failed CTest tests, and for the journeys the failed cases by file and name: from
  # the summary, and from the cases marked as they ran, which a run stopped at its time
  # limit leaves without a summary.
  {
    sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p'
    sed -n 's/^[[:space:]]*FAIL[[:space:]]\{1,\}\(e2e\/[^ ]*\.ts .*\)$/\1/p' "$log" | sed 's/ [0-9.]*m\{0,1\}s$//'
    awk '/^ *❯ e2e\/[^ ]*\.ts/ { file = $2 } /^ *× / && file != "" { sub(/^ *× /, ""); sub(/ [0-9.]+m?s$/, ""); print file " > " $0 }' "$log"
  } | sort -u >"$out/run-$run.failed"
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    crashed=""
    if [ "$crashes" -gt 0 ]; then
      crashed="; Chromium crashed $crashes time(s) on this machine meanwhile (its dumps: ~/.config/chromium/Crash Reports/pending)"
    fi
    echo "run $run: FAILED in ${seconds}s ($(wc -l <"$out/run-$run.failed") failed)$crashed"
  else
    echo "run $run: passed in ${seconds}s"
  fi
done
stop_load

echo
echo "$failed_runs of $runs runs failed"
if [ "$failed_runs" -gt 0 ]; then
  echo
  echo "| runs failed | case |"
  echo "|---|---|"
  cat "$out"/run-*.failed | sort | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) \(.*\)$/| \1 | \2 |/'
  exit 1
fi
