#!/usr/bin/env bash
# Builds the network decoder fuzzer with clang and libFuzzer in a temporary folder and runs it for a
# bounded time. Usage: net_fuzz.sh CLANGXX SOURCE_DIR SECONDS
set -euo pipefail
clangxx=$1
src=$2
seconds=${3:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
net=$src/src/platform/net
"$clangxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$src/src/platform" -I /usr/include \
    "$src/fuzz/net_decode_fuzzer.cpp" "$net/Messages.cpp" "$net/WireReader.cpp" "$net/Quantize.cpp" \
    -o "$work/net_decode_fuzzer"
mkdir -p "$work/corpus"
# A few well-formed packets to start from: a hello, a despawn, a transform.
printf '\x01\x02\x01\x00' >"$work/corpus/hello"
printf '\x07\x01\x05' >"$work/corpus/despawn"
printf '\x0b\x0b\x05\x01\x00\x02\x00\x03\x00\x04\x00\x00\x00' >"$work/corpus/transform"
"$work/net_decode_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$work/corpus" 2>&1 | tail -n 15
