#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build folder for FUZZ_SECONDS each (make
# fuzz). Inputs it finds go to <build>/fuzz-corpus/<target>/; an input that
# breaks a target is saved in <build>/fuzz-artifacts/<target>/ and belongs
# in fuzz/regressions/<target>/ once it is understood (the replay test under
# make test then tries it in every build). Exits non-zero when any target
# failed.
#
#   FUZZ_SECONDS=60 fuzz/run.sh build-fuzz [target ...]
#   FUZZ_WORKERS=4 also runs that many processes per target (-fork).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-60}
workers=${FUZZ_WORKERS:-0}
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(reply json servers terminal stocklist)
fi

# Limits per input: 1 MB reaches the quadratic and deeply nested cases that
# small inputs never build; a reader that needs more than 10 s or 2 GB for
# one input is a finding too.
limits=(-max_len=1048576 -timeout=10 -rss_limit_mb=2048)

failed=()
for t in "${targets[@]}"; do
  binary=$build/fuzz/fuzz_$t
  work=$build/fuzz-corpus/$t
  artifacts=$build/fuzz-artifacts/$t
  log=$build/fuzz-logs/$t.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  case $t in
    reply) dict=fuzz/dict/reply.dict ;;
    *) dict=fuzz/dict/json.dict ;;
  esac
  parallel=()
  ((workers > 0)) && parallel=(-fork="$workers")

  # The kept inputs once each first; they stay out of the corpus, where a
  # few inputs of a megabyte would slow every mutation after them.
  kept=()
  [ -d "fuzz/regressions/$t" ] && mapfile -t kept < <(find "fuzz/regressions/$t" -type f | sort)
  if ((${#kept[@]} > 0)) && ! "$binary" "${limits[@]}" "${kept[@]}" >"$log.kept" 2>&1; then
    failed+=("$t")
    echo "fuzz $t FAILED on a kept input of fuzz/regressions/$t (log: $log.kept)"
    grep -E 'fuzz finding|ERROR: |SUMMARY|Running: ' "$log.kept" | tail -8 || true
    continue
  fi

  echo "== fuzz $t: ${seconds}s"
  if "$binary" "${limits[@]}" -dict="$dict" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${parallel[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E '^#[0-9]+.*(DONE|pulse)|stat::number_of_executed_units|stat::average_exec_per_sec' "$log" | tail -3 || true
  else
    failed+=("$t")
    echo "fuzz $t FAILED (log: $log, inputs: $artifacts/)"
    grep -E 'fuzz finding|ERROR: |SUMMARY|Test unit written' "$log" | head -8 || tail -20 "$log"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all targets passed"
