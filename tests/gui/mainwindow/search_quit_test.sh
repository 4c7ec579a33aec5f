#!/usr/bin/env bash
# Quitting the editor while its search dialog searches a large notebook, as
# a user would, with keys only: Shift+Ctrl+F, a word and Enter in the
# dialog, then Ctrl+Q in the main window. The window goes and the process
# ends at once; the search does not keep it alive. Runs on an X server and a
# session bus of its own, with its own home and XDG folders.
# Usage: search_quit_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
source "$(dirname "$0")/../../support/checks.sh"
need_tools xvfb-run dbus-run-session xdotool script
start_on_own_desktop "$0" "$@"

# Enough pages holding the word that a search lasts seconds when the
# window waits for it.
notebook=$work/notebook
mkdir -p "$notebook"
printf '[Notebook]\nname=Big\nhome=Home\n' >"$notebook/notebook.quenzo"
header=$'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n'
printf '%sThe home page.\n' "$header" >"$notebook/Home.txt"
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
xdotool windowfocus --sync "$main" 2>/dev/null
xdotool key --clearmodifiers shift+ctrl+f
dialog=$(wait_window '^Search$' 10)
check "the search dialog shows" "yes" "$([[ -n $dialog ]] && echo yes || echo no)"
xdotool windowfocus --sync "$dialog" 2>/dev/null
xdotool type --delay 20 "garden"
xdotool key Return

# Quit from the main window while the search runs.
xdotool windowfocus --sync "$main" 2>/dev/null
start=$(date +%s%N)
xdotool key --clearmodifiers ctrl+q
ended=no
wait_until 60 process_ended "$pid" && ended=yes
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
echo "ended ${elapsed_ms} ms after Ctrl+Q"
check "the process ended" "yes" "$ended"
# A second on an idle machine; the bound leaves room for a busy one.
check "it ended within 2 s of Ctrl+Q (took ${elapsed_ms} ms)" "1" "$((elapsed_ms < 2000 ? 1 : 0))"
[[ $ended == yes ]] || kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
log=$(cat "$work/log" 2>/dev/null)
for fault in "terminate called" "Segmentation fault" "Aborted"; do check_lacks "no \"$fault\" on quitting" "$fault" "$log"; done
checks_summary
