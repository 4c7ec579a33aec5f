#!/usr/bin/env bash
# Uses the editor on a copy of the demo notebook as a user would, with keys
# only: types on the home page and waits for the autosave to write it,
# follows a link and goes back, closes the window, and starts again to find
# the page and its history where they were. Keeps a screenshot of the screen
# for a person to look at. Runs on an X server and a session bus of its own,
# with its own home and XDG folders, so that it meets nothing of the user's
# desktop.
# Usage: end_to_end_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER SCREENSHOT_PNG
set -uo pipefail

program=$1
demo=$2
screenshot=$3
source "$(dirname "$0")/../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool import script
start_on_own_desktop "$0" "$@"
cp -r "$demo" "$work/notebook"
page_file=$work/notebook/Home.txt
# The autosave interval is a preference; a second keeps the wait short.
printf '[GtkInterface]\nautosave_timeout=1\n' >"$XDG_CONFIG_HOME/quenzo/preferences.conf"

# Starts the editor and waits up to a minute for the window showing the page
# titled $1 to be on the screen (a window that has its title but is not
# mapped yet loses the keys sent to it); sets pid and window. The editor runs on a terminal of its own:
# without one it would log to a file that goes with its process. Its
# messages are added to the file $work/log. The terminal's shell execs it
# (whatever the login shell is), so the editor is the terminal's own child
# and gets the signals sent to it.
start() {
    SHELL=$BASH script -qaec "exec $(printf '%q ' "$program" --non-unique --geometry 1000x700+0+0 "$work/notebook")" \
        "$work/log" >/dev/null </dev/null &
    pid=$!
    window=$(wait_window "^$1\$" 60)
    [[ -n $window ]] && xdotool windowfocus --sync "$window" 2>/dev/null
}
# Waits up to 30 s for the editor process to end; sets ended to its status.
# (Not in a subshell: only this shell can wait for its child.)
wait_end() {
    if wait_until 30 process_ended "$pid"; then
        wait "$pid"
        ended=$?
    else
        ended="still running"
    fi
}
key() { xdotool key --clearmodifiers "$@"; }
# A shared notebook keeps its state in the user's cache folder.
state_file() { find "$XDG_CACHE_HOME" -name state.conf | head -1; }
# The number of pages in the history's list.
history_length() {
    sed -n 's/^list=//p' "$(state_file)" | grep -o '\["' | wc -l
}

# The program's own messages help to tell why a check failed.
finish() {
    if ((failed)); then
        echo "quenzo's messages:"
        cat "$work/log"
        echo "the home page's file after the autosave:"
        echo "${first_saved:-}"
        echo "the home page's file:"
        head -20 "$page_file"
    fi
    checks_summary
    exit
}

start "Home - Demo"
check "the window opens on the home page" yes "$([[ -n $window ]] && echo yes)"
[[ -n $window ]] || finish

# Typed at the end of the page; nothing but the autosave writes it while the
# window keeps the focus.
typed="Typed in the editor $$"
key ctrl+End
xdotool type --delay 20 -- "$typed"
check "the autosave writes the typed text" yes "$(wait_file_holds "$page_file" 60 "$typed" && echo yes)"
check "the page keeps its heading" yes "$(grep -q '^====== Home ======$' "$page_file" && echo yes)"
# The file as the first session left it, for the messages of a failure:
# later sessions write it again.
first_saved=$(head -20 "$page_file" 2>&1)

# The cursor into "[[+Welcome]]" on the page's fifth line, 12 characters in;
# Enter follows it.
key ctrl+Home Down Down Down Down Home
key --repeat 12 Right
key Return
check "Enter on a link opens its page" "Home:Welcome - Demo" "$(wait_title "Home:Welcome - Demo")"
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
check "the screenshot is kept" yes "$([[ -s $screenshot ]] && echo yes)"

key alt+Left
check "Alt+Left goes back" "Home - Demo" "$(wait_title "Home - Demo")"

key ctrl+w
wait_end
check "Ctrl+W closes the window and ends the process" 0 "$ended"
state=$(cat "$(state_file)" 2>/dev/null)
check_contains "the window's state is kept" "[MainWindow]" "$state"
check_contains "the history is kept" "[History]" "$state"
length=$(history_length)
check "the history holds both pages" 2 "$length"
# The first run tries the macOS menu bar too, which fails its dependency
# check off macOS and is logged and dropped: that one error is expected.
errors_but_macos() { grep -v "Exception while loading plugin: osx_menubar" "$work/log"; }
check_lacks "no errors logged" "ERROR" "$(errors_but_macos)"

# Started again: the page it closed on, and the history to go forward in.
start "Home - Demo"
check "a restart reopens the page" yes "$([[ -n $window ]] && echo yes)"
key alt+Right
check "Alt+Right goes forward in the kept history" "Home:Welcome - Demo" "$(wait_title "Home:Welcome - Demo")"
key ctrl+w
wait_end
check "Ctrl+W ends the second process" 0 "$ended"
check "the history keeps its length" "$length" "$(history_length)"
check_contains "the typed text is still there" "$typed" "$(cat "$page_file")"
check_lacks "no errors logged after the restart" "ERROR" "$(errors_but_macos)"

# The session ends (SIGTERM) while the page holds edits and another program
# has written its file: the other program's text stays, and the edits are
# kept in a page beside it. No autosave comes between.
printf '[GtkInterface]\nautosave_timeout=600\n' >"$XDG_CONFIG_HOME/quenzo/preferences.conf"
start "Home:Welcome - Demo"
check "a third start opens the page it closed on" yes "$([[ -n $window ]] && echo yes)"
key alt+Left
check "Alt+Left goes back to the home page" "Home - Demo" "$(wait_title "Home - Demo")"
unsaved="Typed before the end $$"
key ctrl+End
xdotool type --delay 20 -- "$unsaved"
# A dialog that keys open and close again: once it has come and gone, the
# editor has taken every key typed before.
key ctrl+j
check "Ctrl+J shows its dialog after the typed keys" yes \
    "$([[ -n $(wait_window '^Jump to$' 30) ]] && echo yes)"
key Escape
check "Escape closes it" yes "$(wait_until 30 window_gone '^Jump to$' && echo yes)"
elsewhere="Content-Type: text/x-quenzo-wiki
Wiki-Format: quenzo 0.6

Written by another program $$"
printf '%s\n' "$elsewhere" >"$page_file"
editor=$(pgrep -P "$pid" | head -1)
[[ -n $editor ]] && kill -TERM "$editor"
wait_end
check "SIGTERM ends the editor" 0 "$ended"
check "the other program's text stays" "$elsewhere" "$(cat "$page_file")"
kept=$work/notebook/Home_\(unsaved_edits\).txt
check_contains "the edits are kept beside the page" "$unsaved" "$(cat "$kept" 2>/dev/null)"

finish
