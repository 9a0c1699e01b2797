#!/bin/sh
# Builds the libFuzzer targets with Debian's clang and runs each for the given
# number of seconds (default 60), starting from the repository's files of its
# kind. Crashes are left as crash-* files in the target's folder under
# build-fuzz/runs/. Usage: tools/run-fuzzers.sh [seconds] [target...]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"png jpeg zip xml fnt ttf particles strings"}
build="${QELT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DQELT_FUZZ=ON -DQELT_TESTS=OFF -DQELT_BENCH=OFF >/dev/null
ninja -C "$build" $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
for t in $targets; do
    runs="$build/runs/$t"
    mkdir -p "$runs/corpus"
    case $t in
        png) pattern='*.png' ;; jpeg) pattern='*.jpg' ;; zip) pattern='*.zip' ;; xml) pattern='*.xml' ;;
        fnt) pattern='*.fnt' ;; ttf) pattern='*.ttf' ;; particles) pattern='*.bin' ;; strings) pattern='Strings.txt' ;;
    esac
    find "$root/Data" "$root/tests" -name "$pattern" -size -1M -exec cp {} "$runs/corpus/" \; 2>/dev/null || true
    [ "$t" = ttf ] && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$runs/corpus/" 2>/dev/null || true
    echo "== fuzz_$t for ${seconds}s"
    (cd "$runs" && "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 corpus)
done
