#!/usr/bin/env bash
# Starts quenzo twice on one desktop, as a user would: the second start
# hands its command line to the first and ends, unless "--non-unique" gives
# it a process and window of its own. Runs on an X server and a session bus
# of its own, so that it never meets a quenzo of the user's desktop, with
# its own home and XDG folders.
# Usage: single_instance_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER
set -uo pipefail

program=$1
demo=$2
source "$(dirname "$0")/../../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool script
start_on_own_desktop "$0" "$@"
# The system's MIME database and icons stay reachable (images are read by
# their type), its "quenzo" folders (a manual) do not.
export XDG_DATA_DIRS=$work/sysdata
mkdir -p "$XDG_DATA_DIRS"
for name in mime icons; do
    [[ -d /usr/share/$name ]] && ln -s "/usr/share/$name" "$XDG_DATA_DIRS/$name"
done
cp -r "$demo" "$work/notebook"
# The program finds its data folder beside it: a copy of the build whose
# data folder lacks the manual shows how a missing manual is reported.
mkdir -p "$work/bin/data"
cp "$program" "$work/bin/quenzo"
cp "$(dirname "$program")/quenzo-gui.so" "$work/bin/"
for entry in "$(dirname "$program")"/data/*; do
    [[ $(basename "$entry") == manual ]] || ln -s "$(realpath "$entry")" "$work/bin/data/"
done
program=$work/bin/quenzo

# The number of windows whose title matches.
windows() { count_windows --name "$1"; }
# Whether at least that many windows match.
has_windows() {  # pattern count
    (($(windows "$1") >= $2))
}
# Waits until that many windows match: up to a minute, as a program may
# take to start on a busy machine.
wait_windows() {  # pattern count
    wait_until 60 has_windows "$1" "$2"
}

# The first start, from another folder than the later ones.
(cd / && exec "$program" "$work/notebook") &
first=$!
pids+=("$first")
wait_windows '^Home - Demo$' 1
check "first start opens its window" 1 "$(windows ' - Demo$')"

# The second start, with a path relative to its own folder: ends at once
# with status 0; the first process shows the page in its window.
(cd "$work" && timeout 60 "$program" notebook Home:Welcome)
check "second start ends with status 0" 0 $?
wait_windows '^Home:Welcome - Demo$' 1
check "the first window shows the page" 1 "$(windows '^Home:Welcome - Demo$')"
check "the second start opened no window" 1 "$(windows ' - Demo$')"

# A forwarded command line that fails there: status 1 here, no window.
timeout 60 "$program" --manual
check "forwarded manual without a manual ends with status 1" 1 $?
check "nothing opened for it" 1 "$(windows 'Demo$')"
check "the first process runs on" 0 "$(kill -0 "$first" 2>/dev/null; echo $?)"

# With "--non-unique": a process and window of its own.
"$program" --non-unique "$work/notebook" &
own=$!
pids+=("$own")
wait_windows ' - Demo$' 2
check "a non-unique start opens its own window" 2 "$(windows ' - Demo$')"
check "and keeps running" 0 "$(kill -0 "$own" 2>/dev/null; echo $?)"

# The manual without a "manual" data folder, on a terminal of its own.
out=$(script -qec "$program --manual --non-unique" /dev/null)
status=$?
check "manual without a manual ends with status 1" 1 "$status"
check_contains "manual without a manual says why" \
    'The user manual is not installed: none of the data folders has a "manual" folder' "$out"

# SIGTERM quits; each process ends with the status of its own command line.
kill -TERM "$own" "$first"
wait "$own"
check "SIGTERM ends the non-unique process with status 0" 0 $?
wait "$first"
check "SIGTERM ends the first process with status 0" 0 $?
check "no windows left" 0 "$(windows 'Demo$')"

checks_summary
