#!/usr/bin/env bash
# Renaming a page with the links to it while the notebook's index lies on a
# full disk, as a user would, with keys only: F2 on the open page, a new
# name and Enter. The rename needs the index to find the links to update,
# so it is refused before anything changes, with one message in a dialog
# that fits the screen and says why and what can be done; the page files on
# disk are read back unchanged, and the editor goes on. The disk is made
# full by an SQLite file system loaded into the program (LD_PRELOAD), which
# fails every write below the index's folder as a full disk does. Keeps a
# screenshot of the message for a person to look at. Runs on an X server
# and a session bus of its own, with its own home and XDG folders.
# Usage: full_disk_move_test.sh QUENZO_PROGRAM FULL_DISK_PRELOAD SCREENSHOT_PNG
set -uo pipefail

source "$(dirname "$0")/full_disk_notebook.sh"
page Home "The home page, see [[Home:Child]]."
page Home/Child "Below the home page, back to [[Home]]."
page Other "Another page that links to [[Home]]."
# Every file of the notebook but its cache, with a digest of its bytes.
notebook_files() { (cd "$nb" && find . -path ./.quenzo -prune -o -type f -print0 | sort -z | xargs -0 md5sum); }

check "the index is made while the disk has room" 0 "$("$program" --index "$nb" >/dev/null 2>&1; echo $?)"
before=$(notebook_files)

start_full_editor
key() { xdotool key --clearmodifiers "$@"; }
finish() {
    if ((failed)); then
        echo "quenzo's messages:"
        cut -c1-300 "$work/log" 2>/dev/null
    fi
    checks_summary
    exit
}

window=$(wait_window '^Home - Full$' 60)
check "the editor opens on the notebook" yes "$([[ -n $window ]] && echo yes)"
[[ -n $window ]] || finish
xdotool windowfocus --sync "$window" 2>/dev/null

key F2
dialog=$(wait_window '^Rename or Move Page$' 30)
check "F2 asks for the new name" yes "$([[ -n $dialog ]] && echo yes)"
[[ -n $dialog ]] || finish
xdotool windowfocus --sync "$dialog" 2>/dev/null
# The links are to be updated, as the dialog offers. Enter in the name is
# OK: the location holds the page's own.
key ctrl+a
xdotool type --delay 20 -- "Renamed"
key Return

message=$(wait_window '^Error$' 30)
check "the refusal is shown in a dialog" yes "$([[ -n $message ]] && echo yes)"
if [[ -n $message ]]; then
    eval "$(xdotool getwindowgeometry --shell "$message")"
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    check "the dialog fits the screen" yes \
        "$(((X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h)) && echo yes)"
    mkdir -p "$(dirname "$screenshot")"
    import -window root "$screenshot"
    check "the screenshot is kept" yes "$([[ -s $screenshot ]] && echo yes)"
    xdotool windowfocus --sync "$message" 2>/dev/null
    key Return
fi
# The rename dialog stays, for another name or without the link updates.
check "the rename dialog stays open" yes "$([[ -n $(wait_window '^Rename or Move Page$' 30) ]] && echo yes)"
xdotool windowfocus --sync "$dialog" 2>/dev/null
key Escape

check "the page files on disk are as they were" "$before" "$(notebook_files)"
check "no page file of the new name" no "$([[ -e $nb/Renamed.txt || -e $nb/Renamed ]] && echo yes || echo no)"
check "the editor goes on on the page" "Home - Full" "$(xdotool getwindowname "$window" 2>/dev/null)"

xdotool windowfocus --sync "$window" 2>/dev/null
key ctrl+w
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
check "Ctrl+W ends the editor" no "$(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"
# The dialog's message is also logged, which reaches the file as the
# program ends.
log=$(cat "$work/log")
check_contains "the message says the page was not moved" 'Page "Home" was not moved' "$log"
check_lacks "the engine's words reach nobody" "database or disk is full" "$log"
finish
