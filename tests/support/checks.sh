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

# Runs the command until it succeeds, for at most $1 seconds; succeeds
# when it did. The command runs in this shell, so it may set variables;
# what it prints on every run is printed, so it prints only when it
# succeeds. Every wait of a test for what it expects (a window, a file
# written, a process ended) goes through here: none waits a fixed time.
wait_until() {  # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Prints the ids of the windows that `xdotool search` finds with these
# arguments, one a line; nothing when there is none. Every test looks for
# windows through here. A window that goes away while xdotool looks at it
# ends the search with an X error and no ids at all, as windows do while
# a program starts or a dialog closes; a window that comes or goes between
# two searches changes the answer. So the search is asked again until two
# answers in a row came without an error and agree, up to 50 times; the
# last answer without an error counts.
search_windows() {  # xdotool-search-argument...
    local answer last="" clean=no tries
    for ((tries = 0; tries < 50; tries++)); do
        # On an X error xdotool prints its report and no ids: anything but
        # ids is an error.
        answer=$(xdotool search "$@" 2>&1) || true
        if [[ $answer =~ ^[0-9[:space:]]*$ ]]; then
            [[ $clean == yes && $answer == "$last" ]] && break
            last=$answer clean=yes
        else
            clean=no
        fi
        sleep 0.02
    done
    [[ -n $last ]] && echo "$last"
    return 0
}

# Prints how many windows `xdotool search` finds with these arguments
# (search_windows).
count_windows() {  # xdotool-search-argument...
    search_windows "$@" | grep -c . || true
}

# Prints the id of the first window whose title matches $1, if any is on
# the screen (with --any: if any exists).
window_id() {  # title-pattern [--any]
    local visible=--onlyvisible ids
    [[ ${2:-} == --any ]] && visible=""
    ids=$(search_windows $visible --name "$1")
    [[ -n $ids ]] || return 1
    echo "${ids%%$'\n'*}"
}

# Prints the id of the first window whose title matches $1 once it is on
# the screen (with --any: once it exists), waiting up to $2 seconds;
# prints nothing when none came.
wait_window() {  # title-pattern seconds [--any]
    wait_until "$2" window_id "$1" "${3:-}"
}

# Whether no window whose title matches $1 is on the screen.
window_gone() {  # title-pattern
    [[ -z $(search_windows --onlyvisible --name "$1") ]]
}

# Prints $1 once a window of that title exists, waiting up to $2 seconds
# (30 by default); else the title of the window $window has now.
wait_title() {  # title [seconds]
    if wait_window "^$1\$" "${2:-30}" --any >/dev/null; then
        echo "$1"
    else
        xdotool getwindowname "$window" 2>/dev/null
    fi
}

# Whether the file holds the text.
file_holds() {  # file text
    grep -qF -- "$2" "$1" 2>/dev/null
}

# Waits up to $2 seconds for the file $1 to hold the text $3.
wait_file_holds() {  # file seconds text
    wait_until "$2" file_holds "$1" "$3"
}

# Whether the process has ended.
process_ended() {  # pid
    ! kill -0 "$1" 2>/dev/null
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
# own, and ends with its status. Under "xvfb-run -a" the editor, the first
# client, once found no display on a busy machine. So nothing is left to
# chance between the server and its clients: the server picks a free display
# number itself (-displayfd) rather than one chosen beforehand, needs no
# cookie written by another program, never resets when its last client
# leaves (-noreset), and the script starts once a client has been served.
# A true-colour screen, for screenshots worth looking at; a key repeats
# only when held for a minute (-ardelay, in milliseconds; the server's
# default is 660): xdotool presses and releases each key it types, and on a
# busy machine it may be held up between the two for longer than the
# default: the editor then got "innnnnnnnnnn" for "in".
on_own_display() {  # "$0" "$@"
    [[ -z ${QUENZO_TEST_OWN_DISPLAY:-} ]] || return 0
    local number fd status tries
    own_display_folder=$(mktemp -d)
    exec {fd}>"$own_display_folder/display"
    Xvfb -displayfd "$fd" -screen 0 1280x800x24 -ardelay 60000 -nolisten tcp -noreset \
        >"$own_display_folder/xvfb.log" 2>&1 &
    own_display_server=$!
    exec {fd}>&-
    trap 'kill "$own_display_server" 2>/dev/null; wait "$own_display_server" 2>/dev/null; rm -rf "$own_display_folder"' EXIT
    trap 'exit 143' TERM INT HUP
    for ((tries = 0; tries < 600; tries++)); do
        number=$(tr -d '[:space:]' <"$own_display_folder/display")
        [[ -n $number ]] && break
        if ! kill -0 "$own_display_server" 2>/dev/null; then
            echo "Xvfb did not start:"
            cat "$own_display_folder/xvfb.log"
            exit 1
        fi
        sleep 0.1
    done
    [[ -n $number ]] || { echo "Xvfb gave no display number within 60 s"; exit 1; }
    # The test begins once a client has been served.
    if ! DISPLAY=:$number wait_until 60 xdotool getdisplaygeometry >/dev/null 2>&1; then
        echo "Xvfb on :$number serves no client:"
        cat "$own_display_folder/xvfb.log"
        exit 1
    fi
    QUENZO_TEST_OWN_DISPLAY=1 DISPLAY=:$number dbus-run-session -- bash "$@"
    status=$?
    exit "$status"
}

# The start of a test that uses the program as a user would: on a display
# and session bus of its own, in a scratch folder, with user folders of its
# own.
start_on_own_desktop() {  # "$0" "$@"
    on_own_display "$@"
    start_scratch
    use_own_user_folders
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
# together with the programs whose process ids the test keeps in $pid and
# in the array pids (killed if they still run).
start_scratch() {
    work=$(mktemp -d)
    pid=""
    pids=()
    trap scratch_cleanup EXIT
}

scratch_cleanup() {
    local each
    for each in $pid "${pids[@]}"; do
        if kill -0 "$each" 2>/dev/null; then
            kill -KILL "$each" 2>/dev/null
            wait "$each" 2>/dev/null
        fi
    done
    rm -rf "$work"
}
