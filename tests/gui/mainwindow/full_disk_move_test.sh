#!/usr/bin/env bash
# Renaming pages while the notebook's cache folder (its index and state
# file) lies on a full disk, as a user would, with keys only: F2 on the open
# page, a new name and Enter. A page with links to it needs the index to
# find the links to update, so its rename is refused before anything
# changes, with one message in a dialog that fits the screen and says why
# and what can be done; the page files on disk are read back unchanged,
# and the editor goes on. A page without links is renamed: the window
# shows it under its new name with its text, and what is typed then is
# saved to its new file. The disk is made full by a library loaded into
# the program (LD_PRELOAD), which fails every write below the cache folder
# as a full disk does. Keeps a screenshot of the message, and one of the
# window after the rename (named after the first, "_renamed" added), for a
# person to look at. Runs on an X server and a session bus of its own,
# with its own home and XDG folders.
# Usage: full_disk_move_test.sh QUENZO_PROGRAM FULL_DISK_PRELOAD SCREENSHOT_PNG
set -uo pipefail

source "$(dirname "$0")/full_disk_notebook.sh"
page Home "The home page, see [[Home:Child]]."
page Home/Child "Below the home page, back to [[Home]]."
page Other "Another page that links to [[Home]]."
page Lonely "A page without links."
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

# F2 on the page shown, the new name typed over the old; Enter in the
# name is OK (the location holds the page's own), and the links are
# updated as the dialog offers. The dialog's id in $dialog.
rename_with_f2() {  # new-name
    key F2
    dialog=$(wait_window '^Rename or Move Page$' 30)
    check "F2 asks for the new name" yes "$([[ -n $dialog ]] && echo yes)"
    [[ -n $dialog ]] || finish
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    key ctrl+a
    xdotool type --delay 20 -- "$1"
    key Return
}

rename_with_f2 "Renamed"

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

# A page without links, renamed on the same full disk.
xdotool windowfocus --sync "$window" 2>/dev/null
key ctrl+j
jump=$(wait_window '^Jump to$' 30)
check "Ctrl+J asks for a page" yes "$([[ -n $jump ]] && echo yes)"
[[ -n $jump ]] || finish
xdotool windowfocus --sync "$jump" 2>/dev/null
xdotool type --delay 20 -- "Lonely"
# The name's completion, when it shows, takes the first Enter; the next
# one goes to the page.
key Return
wait_until 10 window_gone '^Jump to$' || { xdotool windowfocus --sync "$jump" 2>/dev/null && key Return; }
check "Jump To opens the page" "Lonely - Full" "$(wait_title "Lonely - Full")"
xdotool windowfocus --sync "$window" 2>/dev/null
key ctrl+End
xdotool type --delay 20 -- " Typed before the rename."
rename_with_f2 "Lonely renamed"
check "the window shows the page under its new name" "Lonely renamed - Full" "$(wait_title "Lonely renamed - Full")"
check "no message" yes "$(wait_until 30 window_gone '^Rename or Move Page$' && window_gone '^Error$' && echo yes)"
check "the page file has its new name" yes "$(wait_file_holds "$nb/Lonely_renamed.txt" 30 "Typed before the rename." && echo yes)"
check "and none is left under the old one" no "$([[ -e $nb/Lonely.txt ]] && echo yes || echo no)"
# The page shown is the renamed one with its text: what is typed now goes
# to its new file, after the text it had.
xdotool windowfocus --sync "$window" 2>/dev/null
key ctrl+End
xdotool type --delay 20 -- " Typed after it."
key ctrl+s
check "typing goes on in the renamed page" yes "$(wait_file_holds "$nb/Lonely_renamed.txt" 30 "Typed after it." && echo yes)"
check_contains "after the text it had" "A page without links. Typed before the rename. Typed after it." \
    "$(tr -s ' \n' ' ' <"$nb/Lonely_renamed.txt")"
check "the old name stays free" no "$([[ -e $nb/Lonely.txt ]] && echo yes || echo no)"
import -window root "${screenshot%.png}_renamed.png"
check "the screenshot after the rename is kept" yes "$([[ -s ${screenshot%.png}_renamed.png ]] && echo yes)"

xdotool windowfocus --sync "$window" 2>/dev/null
key ctrl+w
check "Ctrl+W ends the editor" yes "$(wait_until 60 process_ended "$pid" && echo yes)"
# The dialog's message is also logged, which reaches the file as the
# program ends.
log=$(cat "$work/log")
check_contains "the message says the page was not moved" 'Page "Home" was not moved' "$log"
check_lacks "the engine's words reach nobody" "database or disk is full" "$log"
check_lacks "nor the system's" "No space left on device" "$log"
finish
