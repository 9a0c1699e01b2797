#!/bin/bash
# Builds the libFuzzer targets with Debian's clang and runs each for the given
# number of seconds (default 60), starting from the files the deterministic
# mutation runs generate (written by the fuzz build itself, under
# build-fuzz/seeds/), the repository's files of its kind, and the generated
# content of a regular build when there is one. A target with no seed at all
# stops the script before anything runs. Crashes are left as crash-* files in
# the target's folder under build-fuzz/runs/, with its output in log.txt.
# QELT_FUZZ_JOBS=N runs N targets at once (default 1).
# Usage: tools/run-fuzzers.sh [seconds] [target...]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-"png jpeg zip xml xmldepth fnt ttf particles strings model animation webm ogv vorbis wav compositions"}
build="${QELT_FUZZ_BUILD_DIR:-$root/build-fuzz}"
regular="${QELT_BUILD_DIR:-$root/build}"
jobs=${QELT_FUZZ_JOBS:-1}
CC=clang CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DQELT_FUZZ=ON -DQELT_TESTS=OFF -DQELT_BENCH=OFF >/dev/null
ninja -C "$build" fuzz_seeds $(for t in $targets; do printf 'fuzz_%s ' "$t"; done)
# Past the build, a failing run is counted, not the end of the script.
set +e
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"

generated="$build/seeds"

# Files of a kind, from the repository and the regular build's content.
# (-size -1024k: under a megabyte; "-1M" would match only empty files.)
seed() {
    for folder in "$root/Data" "$root/tests" "$regular/Data"; do
        [ -d "$folder" ] && find -L "$folder" -type f "$@" -size -1024k -print 2>/dev/null
    done
}

# A target's seeds go to their own folder, read beside the corpus that
# libFuzzer grows, so each run counts what it was given afresh.
gather() {
    local t=$1 seeds="$build/runs/$1/seeds"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$build/runs/$1/corpus"
    case $t in
        png) seed -name '*.png' ;; jpeg) seed \( -name '*.jpg' -o -name '*.jpeg' \) ;; zip) seed -name '*.zip' ;;
        xml|xmldepth) seed -name '*.xml' ;; fnt) seed -name '*.fnt' ;; ttf) seed -name '*.ttf' ;;
        particles) seed -path '*/Particles/*.bin' ;; strings) seed -name 'Strings.txt' ;;
        model) seed -name '*.bin' ! -path '*/Particles/*' ;; animation) seed -name '*.anim' ;; webm) seed -name '*.webm' ;;
        ogv) seed -name '*.ogv' ;; vorbis) seed -name '*.ogg' ;; wav) seed -name '*.wav' ;;
        compositions) seed -path '*/Scripts/*.lua' ;;
    esac | while read -r f; do cp "$f" "$seeds/seed-$(cksum < "$f" | cut -d' ' -f1)"; done
    [ "$t" = ttf ] && cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$seeds/" 2>/dev/null
    # The mutation runs' big structural cases (up to megabytes) stay in the
    # test suite: as seeds they slow a target to a few runs a second.
    [ -d "$generated/$t" ] && find "$generated/$t" -type f -size -128k -exec cp {} "$seeds/" \; 2>/dev/null
    ls "$seeds" | wc -l
}

empty=""
for t in $targets; do
    [ "$(gather "$t")" -gt 0 ] || empty="$empty $t"
done
if [ -n "$empty" ]; then
    echo "run-fuzzers: no seed for:$empty; a target started from nothing tests almost nothing" >&2
    exit 1
fi

run_one() {
    local t=$1 runs="$build/runs/$1"
    echo "== fuzz_$t for ${seconds}s from $(ls "$runs/seeds" | wc -l) seeds" \
        "and $(ls "$runs/corpus" | wc -l) files of earlier runs"
    (cd "$runs" && "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -close_fd_mask=1 corpus seeds >log.txt 2>&1)
    local status=$?
    echo "== fuzz_$t: exit $status; $(grep -E '^#[0-9]+[[:space:]]+DONE' "$runs/log.txt" | tail -n 1)" \
        "corpus $(ls "$runs/corpus" | wc -l) files"
    return $status
}

failed=0
running=0
for t in $targets; do
    if [ "$jobs" -le 1 ]; then
        run_one "$t" || failed=1
        continue
    fi
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit $failed
