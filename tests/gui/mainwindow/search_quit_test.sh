#!/usr/bin/env bash
# Quitting the editor while its search dialog searches a large notebook, as
# a user would, with keys only: the page's text selected with Ctrl+A and
# searched for with Shift+Ctrl+F, then Ctrl+Q in the main window. The
# search stops at once and the process ends; the search does not keep it
# alive. What is bounded is the search's own work after Ctrl+Q, in
# processor time, which a busy machine does not stretch as it stretches
# the time on the clock. Runs on an X server and a session bus of its own,
# with its own home and XDG folders.
# Usage: search_quit_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
source "$(dirname "$0")/../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool script
start_on_own_desktop "$0" "$@"

# A search that lasts seconds of processor time when nothing stops it:
# the home page's text, searched for, names 200 words that no page holds,
# and each is looked for in each of 4,000 pages; the last, "garden", is on
# every page.
notebook=$work/notebook
mkdir -p "$notebook"
printf '[Notebook]\nname=Big\nhome=Home\n' >"$notebook/notebook.quenzo"
header=$'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n'
query=""
for word in $(seq 1 200); do query+="walk$word OR "; done
printf '%s%sgarden\n' "$header" "$query" >"$notebook/Home.txt"
for area in $(seq 0 39); do
    mkdir -p "$notebook/Area_$area"
    for page in $(seq 0 99); do
        printf '%s====== Page %s ======\nA garden path, a garden gate and the garden %s.\n[[Home]] @tag%s\n' \
            "$header" "$page" "$page" "$((page % 7))" >"$notebook/Area_$area/Page_$page.txt"
    done
done
"$program" --index "$notebook" >/dev/null 2>&1

SHELL=$BASH script -qaec "exec $(printf '%q ' "$program" --non-unique --geometry 1000x700+0+0 "$notebook")" "$work/log" \
    >/dev/null </dev/null &
pid=$!
main=$(wait_window '^Home - Big$' 60)
check "the main window shows" "yes" "$([[ -n $main ]] && echo yes || echo no)"
editor=$(pgrep -P "$pid" | head -1)
# The processor time of the editor's threads but its main one (the
# search's), in clock ticks; fails once the editor is gone.
hz=$(getconf CLK_TCK)
search_ticks() {
    local all main
    all=$(awk '{print $14 + $15}' "/proc/$editor/stat" 2>/dev/null)
    main=$(awk '{print $14 + $15}' "/proc/$editor/task/$editor/stat" 2>/dev/null)
    [[ -n $all && -n $main ]] && echo $((all - main))
}
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key --clearmodifiers ctrl+a shift+ctrl+f
dialog=$(wait_window '^Search$' 30)
check "the search dialog shows" "yes" "$([[ -n $dialog ]] && echo yes || echo no)"
# The selection is searched for at once: the search has used two seconds
# of processor time, and has more than five times that to go.
at_dialog=$(search_ticks)
searched_two_seconds() {
    local now
    now=$(search_ticks) && ((now - at_dialog >= 2 * hz))
}
check "the search runs" "yes" "$(wait_until 60 searched_two_seconds && echo yes || echo no)"

# Quit from the main window while the search runs. The editor is held
# (SIGSTOP) while the key is sent, so that the search's time is read as the
# editor gets the key, however long the key takes to reach it on a busy
# machine. Its terminal stops with it and lets it go on when it goes on.
xdotool windowfocus --sync "$main" 2>/dev/null
kill -STOP "$editor"
at_quit=$(search_ticks)
last=$at_quit
xdotool key --clearmodifiers ctrl+q
start=$(date +%s%N)
kill -CONT "$pid" "$editor"
# Notes the search's processor time until the process has ended.
followed_to_end() {
    local now
    now=$(search_ticks) && last=$now
    process_ended "$pid"
}
ended=no
wait_until 60 followed_to_end && ended=yes
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
before_ms=$(((at_quit - at_dialog) * 1000 / hz))
after_ms=$(((last - at_quit) * 1000 / hz))
echo "ended ${elapsed_ms} ms after Ctrl+Q; the search's threads used ${after_ms} ms of processor time after it," \
    "${before_ms} ms before it"
check "the process ended" "yes" "$ended"
# What the workers had under way while the window closed; a search that
# ran on to its end would use several times what it used before.
check "the search stopped at Ctrl+Q (its threads used ${after_ms} ms of processor time after it, ${before_ms} ms before)" \
    "1" "$((after_ms < before_ms ? 1 : 0))"
[[ $ended == yes ]] || kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
log=$(cat "$work/log" 2>/dev/null)
for fault in "terminate called" "Segmentation fault" "Aborted"; do check_lacks "no \"$fault\" on quitting" "$fault" "$log"; done
checks_summary
