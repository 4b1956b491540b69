#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) in
# build/fuzz and runs each of them, side by side, for SECONDS seconds.
#   fuzz/run.sh SECONDS [TARGET...]     TARGET: image, container, fnt, plist, particles, match, broker_wire (default: all)
# Corpora grow in build/fuzz/corpus/<target>, starting from fuzz/seeds/<target>; crashes are
# written to build/fuzz/artifacts/<target>/ and each run's output to build/fuzz/<target>.log.
set -euo pipefail

seconds="${1:?usage: fuzz/run.sh SECONDS [TARGET...]}"
shift
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=(image container fnt plist particles match broker_wire); fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
jobs="${FUZZ_BUILD_JOBS:-4}"

cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$root/fuzz/clang-fuzz" -DCMAKE_CXX_COMPILER="$root/fuzz/clang++-fuzz" >/dev/null
for t in "${targets[@]}"; do
  cmake --build "$build" -j"$jobs" --target "fuzz_$t"
done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # Tokens of the input's format, where the target has some (fuzz/seeds/<target>.dict).
  dict=""
  if [ -f "$root/fuzz/seeds/$t.dict" ]; then dict="$root/fuzz/seeds/$t.dict"; fi
  # The match helper logs every record it drops: keep the target's standard output closed.
  quiet=""
  if [ "$t" = match ]; then quiet="-close_fd_mask=1"; fi
  (
    cd "$build"
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      "./fuzz_$t" "corpus/$t" "$root/fuzz/seeds/$t" \
        -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=65536 \
        -artifact_prefix="artifacts/$t/" -print_final_stats=1 \
        ${dict:+"-dict=$dict"} ${quiet:+"$quiet"} >"$t.log" 2>&1
  ) &
  pids+=("$!")
done

status=0
for i in "${!pids[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: no finding in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$t: FINDING, see $build/$t.log and $build/artifacts/$t/"
    status=1
  fi
done
exit "$status"
