# What the tests of a notebook whose cache folder (index and state file)
# lies on a full disk share. Source it first, with the test's own arguments
# (QUENZO_PROGRAM FULL_DISK_PRELOAD SCREENSHOT_PNG): it sets $program,
# $preload and $screenshot, runs the test on a desktop of its own
# (checks.sh), and makes the notebook "Full" in $nb, not shared, so that
# its index lies in its own ".quenzo" folder; `page NAME TEXT` writes a page
# file; `full ARGS...` runs the program with that folder on a full disk (a
# library loaded before the program's own, LD_PRELOAD, fails every write
# below it, the index's and every other file's, as a full disk does);
# `start_full_editor` starts the editor so, its output in $work/log and its
# process id in $pid.

program=$1
preload=$2
screenshot=$3
source "$(dirname "${BASH_SOURCE[0]}")/../../support/checks.sh"
need_tools Xvfb dbus-run-session xdotool import script
start_on_own_desktop "$0" "$@"

# Only Ctrl+S saves: no autosave comes between.
printf '[GtkInterface]\nautosave_timeout=600\n' >"$XDG_CONFIG_HOME/quenzo/preferences.conf"
nb=$work/notebook
mkdir -p "$nb"
printf '[Notebook]\nname=Full\nhome=Home\nshared=False\n' >"$nb/notebook.quenzo"

page() {  # name text
    mkdir -p "$(dirname "$nb/$1.txt")"
    printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n%s\n' "$2" >"$nb/$1.txt"
}

# A sanitized build would refuse a library loaded before its own runtime.
full_disk_env=(env LD_PRELOAD="$preload" QUENZO_TEST_FULL_DISK="$nb/.quenzo"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")

full() { "${full_disk_env[@]}" "$program" "$@"; }

start_full_editor() {
    SHELL=$BASH script -qaec "exec $(printf '%q ' "${full_disk_env[@]}" \
        "$program" --non-unique --geometry 1000x700+0+0 "$nb")" "$work/log" >/dev/null </dev/null &
    pid=$!
}
