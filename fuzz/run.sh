#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on a copy of its seed corpus, so that the committed corpus only
# changes when someone merges new inputs into it on purpose. A crashing input is kept in the current
# folder (fuzz-<target>-crash-...) and named in the output.
# Usage: run.sh FUZZER CORPUS_DIR SECONDS [libFuzzer options...]
set -euo pipefail
fuzzer=$1
corpus=$2
seconds=$3
shift 3
name=$(basename "$fuzzer")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
cp -r "$corpus"/. "$work/corpus/"
set +e
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$PWD/fuzz-$name-" "$@" "$work/corpus" >"$work/log" 2>&1
status=$?
set -e
if ((status != 0)); then
    cat "$work/log"
    exit "$status"
fi
grep -E '^(#[0-9]+.*DONE|stat::|Done )' "$work/log" || tail -n 5 "$work/log"
