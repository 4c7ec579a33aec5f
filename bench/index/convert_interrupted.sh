#!/bin/bash
# Interrupted conversions: a generated notebook is converted to Markdown,
# the conversion is killed (SIGKILL) at a random moment, and the command is
# run again. Every rerun must exit 0, leave no page file in the old format,
# lose no page, and "--search" must list the pages that grep finds.
#
#   bench/index/convert_interrupted.sh QUENZO BENCH_INDEX [RUNS] [PAGES]
#
# QUENZO is the built program, BENCH_INDEX the index benchmark (it writes
# the generated notebook). Prints one line per run and a summary; exits 1
# when a run breaks a rule. A run takes about a minute (the command pauses
# ten seconds before it works, and writes every page file synced).

set -u
quenzo=$(realpath "$1")
bench_index=$(realpath "$2")
runs=${3:-20}
pages=${4:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp"
mkdir -p "$work/tmp"

# Page files, without the notebook's own file and hidden folders.
page_files() { (cd "$1" && find . -path ./.quenzo -prune -o -type f \( -name '*.txt' -o -name '*.md' \) -print | sort); }
# Page names of the files grep finds for a whole word (search ignores case
# by default, so grep does too).
grep_pages() {
    (cd "$1" && grep -rliw --include='*.md' "$2" . | sed -e 's|^\./||' -e 's|\.md$||' -e 's|/|:|g' -e 's|_| |g' | sort)
}

failures=0
for run in $(seq 1 "$runs"); do
    nb="$work/nb"
    rm -rf "$nb" "$work/cache"
    "$bench_index" "$pages" "$nb" > /dev/null 2>&1
    rm -rf "$nb/.quenzo"
    before=$(page_files "$nb" | wc -l)

    # The work starts after the ten-second pause and takes its time on a
    # synced disk: the kill lands somewhere within it.
    delay=$(awk -v seed="$RANDOM" 'BEGIN { srand(seed); printf "%.2f", 10 + rand() * 12 }')
    "$quenzo" --convert-notebook --format=markdown "$nb" > /dev/null 2> "$work/first.err" &
    pid=$!
    sleep "$delay"
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    left_txt=$(page_files "$nb" | grep -c '\.txt$')
    done_md=$(page_files "$nb" | grep -c '\.md$')

    start=$(date +%s.%N)
    "$quenzo" --convert-notebook --format=markdown "$nb" > /dev/null 2> "$work/rerun.err"
    status=$?
    seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')

    after_txt=$(page_files "$nb" | grep -c '\.txt$')
    after=$(page_files "$nb" | wc -l)
    verdict=ok
    [ "$status" -eq 0 ] || verdict="rerun exit $status"
    [ "$after_txt" -eq 0 ] || verdict="$verdict; $after_txt .txt left"
    [ "$after" -eq "$before" ] || verdict="$verdict; $after page files, was $before"
    for word in river signal; do
        "$quenzo" --search "$nb" "$word" 2> /dev/null | sort > "$work/search"
        grep_pages "$nb" "$word" > "$work/grep"
        cmp -s "$work/search" "$work/grep" || verdict="$verdict; search $word differs from grep"
    done
    [ "$verdict" = ok ] || failures=$((failures + 1))
    printf 'run %2d: killed after %5ss with %4d .txt / %4d .md; rerun %5ss, exit %d, %d page files (was %d): %s\n' \
        "$run" "$delay" "$left_txt" "$done_md" "$seconds" "$status" "$after" "$before" "$verdict"
    [ "$verdict" = ok ] || sed -e 's/^/    /' "$work/rerun.err" | tail -5
done
echo "$runs runs, $failures failed"
[ "$failures" -eq 0 ]
