#!/usr/bin/env bash
# A notebook whose index lies on a full disk (its ".quenzo" folder), used
# as a user would: the commands that only read answer from what the index
# holds and say so in one line; the index command fails in words; the
# editor opens, saves with Ctrl+S and says once, in words, that the index
# cannot be updated. Once the disk has room again the index catches up. The
# disk is made full by a library loaded into the program (LD_PRELOAD),
# which fails every write below that folder (the index's, the state
# file's) as a full disk does. Keeps a screenshot of the editor's message
# for a person to look at. Runs on an X server and a session bus of its
# own, with its own home and XDG folders.
# Usage: full_disk_test.sh QUENZO_PROGRAM FULL_DISK_PRELOAD SCREENSHOT_PNG
set -uo pipefail

source "$(dirname "$0")/full_disk_notebook.sh"
page Home "The home page, on a glacier."
page Other "Another glacier page."
raw="database or disk is full"

check "the index is made while the disk has room" 0 "$("$program" --index "$nb" >/dev/null 2>&1; echo $?)"
# Written after the index was made: the index cannot take it in.
page Late "A late glacier page."
touch -d '+2 seconds' "$nb"

full --search "$nb" glacier >"$work/out" 2>"$work/err"
status=$?
check "search on a full disk answers" 0 "$status"
check "from what the index holds" "Home Other" "$(sort "$work/out" | paste -sd ' ' -)"
check "saying why in one line" 1 "$(grep -c . "$work/err")"
check_contains "in words" "The index of this notebook cannot be written: the disk is full" "$(cat "$work/err")"
check_lacks "not in the engine's words" "$raw" "$(cat "$work/err")"

mkdir -p "$work/html"
full --export "$nb" --output "$work/html" --overwrite >"$work/out" 2>"$work/err"
check "export on a full disk answers" 0 "$?"
check "with the pages the index holds" yes "$([[ -f $work/html/Home.html && -f $work/html/Other.html ]] && echo yes)"
check_lacks "not in the engine's words" "$raw" "$(cat "$work/err")"

full --index "$nb" >"$work/out" 2>"$work/err"
check "the index command fails on a full disk" 1 "$?"
check_contains "in words" "The index of this notebook cannot be written: the disk is full" "$(cat "$work/err")"
check_lacks "not in the engine's words" "$raw" "$(cat "$work/err")"

# The editor on the full disk.
page_file=$nb/Home.txt
start_full_editor
window=$(wait_window '^Home - Full$' 60)
check "the editor opens on the notebook" yes "$([[ -n $window ]] && echo yes)"
if [[ -n $window ]]; then
    xdotool windowfocus --sync "$window" 2>/dev/null
    key() { xdotool key --clearmodifiers "$@"; }
    key ctrl+End
    xdotool type --delay 20 -- " First words on a full disk."
    key ctrl+s
    check "Ctrl+S saves the page" yes "$(wait_file_holds "$page_file" 30 "First words on a full disk." && echo yes)"
    xdotool type --delay 20 -- " More words."
    key ctrl+s
    check "and saves it again" yes "$(wait_file_holds "$page_file" 30 "More words." && echo yes)"
    windows=$(count_windows --onlyvisible --pid "$(pgrep -P "$pid" | head -1)")
    check "no dialog: the window's own message tells" 1 "$windows"
    mkdir -p "$(dirname "$screenshot")"
    import -window root "$screenshot"
    check "the screenshot is kept" yes "$([[ -s $screenshot ]] && echo yes)"
    key ctrl+w
    check "Ctrl+W ends the editor" yes "$(wait_until 30 process_ended "$pid" && echo yes)"
    check_lacks "the engine's words reach nobody" "$raw" "$(cat "$work/log")"
fi

# Room again: the index catches up with everything saved meanwhile.
"$program" --search "$nb" glacier >"$work/out" 2>"$work/err"
check "with room again search finds every page" "0 Home Late Other" "$? $(sort "$work/out" | paste -sd ' ' -)"
"$program" --search "$nb" "more words" >"$work/out" 2>"$work/err"
check "and the words saved on the full disk" "0 Home" "$? $(cat "$work/out")"

if ((failed)); then
    echo "quenzo's messages:"
    cut -c1-300 "$work/log" 2>/dev/null
fi
checks_summary
