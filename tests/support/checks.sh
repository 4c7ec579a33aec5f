# Checks for shell tests: each counts as passed or failed and prints what
# went wrong; finish with checks_summary, whose status is the test's.
# Usage: source "$(dirname "$0")/../support/checks.sh"

passed=0
failed=0

check() {  # name expected actual
    if [[ $2 == "$3" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fi
}

check_contains() {  # name needle haystack
    if [[ $3 == *"$2"* ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n  missing: %q\n' "$1" "$2"
    fi
}

check_lacks() {  # name needle haystack
    if [[ $3 != *"$2"* ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAILED: %s\n  found: %q\n' "$1" "$2"
    fi
}

# Prints the id of the first window whose title matches $1 once it is on
# the screen (with --any: once it exists), waiting up to $2 seconds;
# prints nothing when none came. xdotool gives up at once when a window
# goes away while it looks at it (an X error), as windows do while a
# program starts or a dialog closes, so it is asked again until the time
# is up.
wait_window() {  # title-pattern seconds [--any]
    local deadline=$((SECONDS + $2)) found="" visible=--onlyvisible
    [[ ${3:-} == --any ]] && visible=""
    while [[ -z $found ]] && ((SECONDS < deadline)); do
        found=$(timeout $((deadline - SECONDS)) xdotool search --sync $visible --name "$1" 2>/dev/null | head -1)
        [[ -z $found ]] && sleep 0.1
    done
    echo "$found"
}

checks_summary() {
    echo "$passed passed, $failed failed"
    [[ $failed -eq 0 ]]
}

# Skips the test (status 77, which CTest counts as skipped) unless every
# tool named is on the PATH.
need_tools() {  # tool...
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: skipped"
            exit 77
        fi
    done
}

# Runs the script again, once, on an X server and a session bus of its
# own: a true-colour screen, since xvfb-run's default depth of 8 makes a
# poor screenshot.
on_own_display() {  # "$0" "$@"
    if [[ -z ${QUENZO_TEST_OWN_DISPLAY:-} ]]; then
        QUENZO_TEST_OWN_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "$@"
    fi
}

# A home, XDG folders and a temporary folder of the test's own in $work
# (start_scratch first), so that the program meets nothing of the user's
# desktop.
use_own_user_folders() {
    export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
    export TMPDIR=$work/tmp NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/quenzo" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
}

# A scratch folder in $work for the test, removed when the script exits,
# together with the program whose process id the test keeps in $pid (killed
# if it still runs).
start_scratch() {
    work=$(mktemp -d)
    pid=""
    trap scratch_cleanup EXIT
}

scratch_cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
