#!/usr/bin/env bash
# Runs "quenzo --server --gui" on a copy of the demo notebook as a user
# would: presses Start and Stop through their mnemonics and asks the server
# with curl, then closes the window. Runs on an X server and a session bus
# of its own, with its own home and XDG folders.
# Usage: server_gui_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER
set -uo pipefail

program=$1
demo=$2
source "$(dirname "$0")/../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool curl
start_on_own_desktop "$0" "$@"

cp -r "$demo" "$work/notebook"

# A free port of the window's range.
port=8765
while curl -s -o /dev/null "http://127.0.0.1:$port/" 2>/dev/null; do port=$((port + 1)); done

status() { curl -s -o /dev/null -w '%{http_code}' --max-time 10 "http://127.0.0.1:$port/" "$@"; }

"$program" --server --gui --port "$port" "$work/notebook" >"$work/out" 2>"$work/err" &
pid=$!

# Once the window is on the screen the program has started: a server that
# starts by itself would be answering by then.
window=$(wait_window "Web Server" 60)
check "the window opens" yes "$([[ -n $window ]] && echo yes)"
check "not served before Start" "000" "$(status)"

press() {
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --window "$window" "$1"
}
# Whether the server answers something other than $1; sets got to the
# answer.
answers_other_than() {
    got=$(status)
    [[ $got != "$1" ]]
}
# Waits up to 30 s until the server answers something other than $1;
# prints the last answer.
wait_status_not() {
    wait_until 30 answers_other_than "$1"
    echo "$got"
}

press alt+s
check "served after Start" "200" "$(wait_status_not 000)"
check "a page is served" "200" "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/Home.html")"
press alt+t
check "refused after Stop" "000" "$(wait_status_not 200)"
press alt+s
check "served after a second Start" "200" "$(wait_status_not 000)"

# The window goes: the server goes with it, and so does the process.
xdotool windowclose "$window" 2>/dev/null
check "the process ends with its window" ended "$(wait_until 30 process_ended "$pid" && echo ended)"
check "refused after the window closed" "000" "$(status)"
check_lacks "no failures logged" "ERROR: Unexpected" "$(cat "$work/err")"

# Without a display the command says so and fails.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --server --gui --port "$port" "$work/notebook" 2>&1)
check "no display: status" 1 "$?"
check_contains "no display: message" "Could not open the display" "$out"

checks_summary
