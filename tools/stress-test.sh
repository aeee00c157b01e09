#!/usr/bin/env bash
# Runs the tests of a build N times in a row while the CPU is loaded with twice as many busy
# loops as there are cores: a test that depends on the machine's speed fails here first.
# Every failure is reported with its output; the exit status is 1 if any run failed.
#   tools/stress-test.sh [-n runs] [-R regex] [-j jobs] [-l loops] [build dir]
# Defaults: 3 runs, every test, -j4, 2 x nproc loops, build/.
set -euo pipefail
runs=3
regex=
jobs=4
loops=$(( 2 * $(nproc) ))
usage="usage: $0 [-n runs] [-R regex] [-j jobs] [-l loops] [build dir]"
while getopts n:R:j:l:h opt; do
  case $opt in
    n) runs=$OPTARG ;;
    R) regex=$OPTARG ;;
    j) jobs=$OPTARG ;;
    l) loops=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:-build}
[ -f "$build/CTestTestfile.cmake" ] || { echo "no tests in $build: build it first (tools/test.sh)" >&2; exit 2; }
build=$(cd "$build" && pwd)
out=$build/stress
mkdir -p "$out"

pids=()
stop_load() { [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true; }
trap stop_load EXIT
trap 'exit 130' INT TERM
for _ in $(seq "$loops"); do
  yes >/dev/null &
  pids+=($!)
done

filter=()
[ -n "$regex" ] && filter=(-R "$regex")
failed_runs=0
summary=$out/summary.txt
: >"$summary"
for run in $(seq "$runs"); do
  log=$out/run-$run.log
  start=$(date +%s)
  status=0
  ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 "${filter[@]}" >"$log" 2>&1 || status=$?
  seconds=$(( $(date +%s) - start ))
  result=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
  printf 'run %d: %d s, %s\n' "$run" "$seconds" "${result:-no result line}" | tee -a "$summary"
  if [ "$status" -ne 0 ]; then
    failed_runs=$((failed_runs + 1))
    # Each failed test's own output: from its result line to the next test's.
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Failed|Exception|Timeout|aborted/ }
         show && !/^ *Start +[0-9]+:/' "$log" | tee -a "$summary"
    echo "  output of run $run: $log" | tee -a "$summary"
  fi
done
echo "load: $loops busy loops on $(nproc) cores; $failed_runs of $runs runs failed" | tee -a "$summary"
[ "$failed_runs" -eq 0 ]
