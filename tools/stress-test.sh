#!/usr/bin/env bash
# Runs the tests of one or more builds N times in a row, ctest at one job per core, while
# stress-ng loads the machine as real work does: busy loops (twice as many as there are
# cores), a disc writer that syncs, and memory walkers that take the memory bandwidth. A
# test that depends on the machine's speed fails here first. Every failure is reported
# with its output; each run's time and load go to <first build>/stress/summary.txt; the
# exit status is 1 if any run failed.
#   tools/stress-test.sh [-n runs] [-R regex] [-j jobs] [-l loops] [-q] [build dir...]
# Defaults: 3 runs, every test, -j nproc, 2 x nproc loops, build/ and, when it exists,
# build-sanitize/. -q: busy loops only, no disc writer or memory walkers.
set -euo pipefail
runs=3
regex=
jobs=$(nproc)
loops=$(( 2 * $(nproc) ))
mixed=true
usage="usage: $0 [-n runs] [-R regex] [-j jobs] [-l loops] [-q] [build dir...]"
while getopts n:R:j:l:qh opt; do
  case $opt in
    n) runs=$OPTARG ;;
    R) regex=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) loops=$OPTARG ;;
    q) mixed=false ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
  builds=(build)
  [ -f build-sanitize/CTestTestfile.cmake ] && builds+=(build-sanitize)
fi
for i in "${!builds[@]}"; do
  [ -f "${builds[$i]}/CTestTestfile.cmake" ] \
    || { echo "no tests in ${builds[$i]}: build it first (tools/test.sh)" >&2; exit 2; }
  builds[$i]=$(cd "${builds[$i]}" && pwd)
done
command -v stress-ng >/dev/null || { echo "stress-ng is missing: bash tools/setup.sh" >&2; exit 2; }
out=${builds[0]}/stress
mkdir -p "$out"

load=(--cpu "$loops")
described="$loops busy loops"
if $mixed; then
  # The writer's files stay in the build tree, never in the host's temporary folder.
  load+=(--hdd 1 --hdd-bytes 256M --hdd-opts fsync --temp-path "$out"
         --vm 2 --vm-bytes 256M --vm-method walk-1d)
  described+=", a disc writer with fsync, 2 memory walkers of 256 MiB"
fi
stress-ng "${load[@]}" --quiet &
stress=$!
# The load average, sampled every 5 s, to report beside each run.
(while sleep 5; do cut -d' ' -f1 /proc/loadavg; done) >"$out/load.txt" &
sampler=$!
stop_load() { kill "$stress" "$sampler" 2>/dev/null || true; wait "$stress" 2>/dev/null || true; }
trap stop_load EXIT
trap 'exit 130' INT TERM

filter=()
[ -n "$regex" ] && filter=(-R "$regex")
failed_runs=0
summary=$out/summary.txt
echo "load: $described on $(nproc) cores; ctest -j$jobs" | tee "$summary"
for run in $(seq "$runs"); do
  start=$(date +%s)
  samples=$(wc -l <"$out/load.txt")
  status=0
  results=()
  for build in "${builds[@]}"; do
    log=$out/run-$run-$(basename "$build").log
    ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 "${filter[@]}" >"$log" 2>&1 \
      || status=$?
    results+=("$(basename "$build"): $(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || echo 'no result line')")
    # Each failed test's own output: from its result line to the next test's.
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Failed|Exception|Timeout|aborted/ }
         show && !/^ *Start +[0-9]+:/' "$log" >"$log.failures"
  done
  seconds=$(( $(date +%s) - start ))
  average=$(tail -n +"$((samples + 1))" "$out/load.txt" | awk '{ s += $1; n++; if ($1 > m) m = $1 }
    END { if (n) printf "load %.1f (max %.1f)", s / n, m; else print "load n/a" }')
  printf 'run %d: %d s, %s; %s\n' "$run" "$seconds" "$average" "$(IFS=';'; echo "${results[*]}")" | tee -a "$summary"
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    for build in "${builds[@]}"; do
      log=$out/run-$run-$(basename "$build").log
      tee -a "$summary" <"$log.failures"
    done
    echo "  output of run $run: $out/run-$run-*.log" | tee -a "$summary"
  fi
done
echo "$failed_runs of $runs runs failed" | tee -a "$summary"
[ "$failed_runs" -eq 0 ]
