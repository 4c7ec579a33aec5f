#!/usr/bin/env bash
# A notebook whose new-page template cannot be parsed (20,000 nested
# brackets in one instruction), used as a user would, with keys only: text
# typed on the open page, then Ctrl+N and a name for a new page. The
# template's message is shown in a dialog, the typed text reaches the page
# file, and the new page opens empty; the editor goes on. (The dialog's
# details, with the template file and line, are seen in the screenshot.) Keeps a
# screenshot of the dialog for a person to look at. Runs on an X server and
# a session bus of its own, with its own home and XDG folders.
# Usage: new_page_template_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER SCREENSHOT_PNG
set -uo pipefail

program=$1
demo=$2
screenshot=$3
source "$(dirname "$0")/../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool import script
start_on_own_desktop "$0" "$@"
mkdir -p "$XDG_DATA_HOME/quenzo/templates/wiki"
cp -r "$demo" "$work/notebook"
page_file=$work/notebook/Home.txt
new_file=$work/notebook/Fresh.txt
# Only leaving the page saves it: no autosave comes between.
printf '[GtkInterface]\nautosave_timeout=600\n' >"$XDG_CONFIG_HOME/quenzo/preferences.conf"
# The notebook names its new-page template; the user's data folder has it.
sed -i 's/^default_page_template=.*/default_page_template=Nested/' "$work/notebook/notebook.quenzo"
{
    printf '====== [%% page.basename %%] ======\nCreated\n[%% x = '
    printf '[%.0s' $(seq 20000)
    printf ']%.0s' $(seq 20000)
    printf ' %%]\n'
} >"$XDG_DATA_HOME/quenzo/templates/wiki/Nested.txt"

start() {
    SHELL=$BASH script -qaec "exec $(printf '%q ' "$program" --non-unique --geometry 1000x700+0+0 "$work/notebook")" \
        "$work/log" >/dev/null </dev/null &
    pid=$!
    window=$(wait_window "^$1\$" 60)
    [[ -n $window ]] && xdotool windowfocus --sync "$window" 2>/dev/null
}
# Prints the id of a shown window of the editor that is neither of the
# ones given, if there is one.
other_window() {  # window-id...
    local id
    for id in $(search_windows --onlyvisible --pid "$(pgrep -P "$pid" | head -1)"); do
        [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
    done
    return 1
}
key() { xdotool key --clearmodifiers "$@"; }

finish() {
    if ((failed)); then
        echo "quenzo's messages:"
        cut -c1-300 "$work/log"
        echo "the home page's file:"
        head -20 "$page_file"
    fi
    checks_summary
    exit
}

start "Home - Demo"
check "the window opens on the home page" yes "$([[ -n $window ]] && echo yes)"
[[ -n $window ]] || finish

typed="Typed before a new page $$"
key ctrl+End
xdotool type --delay 20 -- "$typed"
key ctrl+n
dialog=$(wait_window "^New Page\$" 30)
check "Ctrl+N asks for the new page's name" yes "$([[ -n $dialog ]] && echo yes)"
[[ -n $dialog ]] || finish
xdotool type --delay 20 -- "Fresh"
key Return
message=$(wait_until 30 other_window "$window" "$dialog")
check "the template's failure is shown in a dialog" yes "$([[ -n $message ]] && echo yes)"
mkdir -p "$(dirname "$screenshot")"
import -window root "$screenshot"
check "the screenshot is kept" yes "$([[ -s $screenshot ]] && echo yes)"
xdotool windowfocus --sync "$message" 2>/dev/null
key Escape
check "the new page opens" "Fresh - Demo" "$(wait_title "Fresh - Demo")"
check "the typed text is on disk" yes "$(wait_file_holds "$page_file" 30 "$typed" && echo yes)"
# An empty page may have no file: none, or one with nothing below its header.
check "the new page has no text on disk" "" "$(sed '1,/^$/d' "$new_file" 2>/dev/null)"
check "the editor goes on" yes "$(kill -0 "$pid" 2>/dev/null && echo yes)"

key ctrl+w
check "Ctrl+W ends the editor" yes "$(wait_until 30 process_ended "$pid" && echo yes)"
check_contains "the log has the template's message" "Too deeply nested: more than 1000 levels" "$(cat "$work/log")"
finish
