#!/usr/bin/env bash
# Faults around the index as a user meets them: pages that cannot be read
# or hold bytes that are not UTF-8, folder links back up, a read-only
# index file, and a check that has nothing to do. The program is run as a
# user would; where the tests run as root, the permission cases run as the
# user "nobody" (root reads every file whatever its mode).
# Usage: index_faults_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'chattr -i "$work"/cache/*/*/index.db 2>/dev/null; chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
nb=$work/notebook
mkdir -p "$nb" "$work/cache" "$work/config" "$work/tmp"
chmod 777 "$work/cache" "$work/config" "$work/tmp"
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
# The other user may not reach the checkout (a private temporary folder):
# the templates come from a copy it can read.
mkdir -p "$work/share"
cp -r "$(dirname "$0")/../../../data" "$work/share/quenzo"
chmod -R a+rX "$work/share"
export XDG_DATA_DIRS=$work/share

source "$(dirname "$0")/../../support/checks.sh"

as_user=()
if [[ $(id -u) -eq 0 ]]; then
    if command -v setpriv >/dev/null; then
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    else
        echo "running as root without setpriv: permission cases skipped"
    fi
fi

page() {  # relpath text
    mkdir -p "$(dirname "$nb/$1")"
    printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n%s\n' "$2" >"$nb/$1"
}

page Good.txt "A glacier page @glacier"
page Closed/Inner.txt "A glacier inside @glacier"
page Unreadable.txt "A glacier hidden @glacier"
# Not UTF-8, in the first line too: read as the parsers read it.
printf '# Odd \xff title\n\nA glacier \xfe\xfe odd @glacier\n' >"$nb/Odd.md"
printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nAnother \xc3 glacier @glacier\n' >"$nb/Broken.txt"
chmod -R a+rX "$nb"

run() {  # args...; stdout to $work/out, messages to $work/err, status echoed
    rm -rf "$work"/tmp/*
    "${as_user[@]}" "$program" "$@" >"$work/out" 2>"$work/err"
    local status=$?
    # Messages go to the log file of the process when standard error is
    # not a terminal.
    cat "$work"/tmp/quenzo-*/quenzo.log >>"$work/err" 2>/dev/null
    echo $status
}

check "pages with bad bytes are indexed and found" "0" "$(run --search "$nb" @glacier)"
check "search lists them" "Broken Closed:Inner Good Odd Unreadable" "$(sort "$work/out" | paste -sd ' ' -)"

if [[ $(id -u) -ne 0 || ${#as_user[@]} -gt 0 ]]; then
    chmod 000 "$nb/Unreadable.txt" "$nb/Closed"
    touch "$nb/Unreadable.txt"
    status=$(run --index "$nb")
    check "unreadable files fail the index command" "1" "$status"
    check_contains "the file is named" "Unreadable.txt" "$(cat "$work/err")"
    check_contains "the folder is named" "Closed" "$(cat "$work/err")"
    check_contains "with the real cause" "Permission denied" "$(cat "$work/err")"
    check_lacks "not a missing folder" "No such file or folder" "$(cat "$work/err")"
    status=$(run --search "$nb" @glacier)
    check "search still lists the rest, and fails" "1" "$status"
    check_contains "search lists the others" "Good" "$(cat "$work/out")"
    check_contains "search names the unreadable file" "Unreadable.txt" "$(cat "$work/err")"
    mkdir -m 777 "$work/html"
    status=$(run --export "$nb" --output "$work/html" --overwrite)
    check "export writes the rest, and fails" "1" "$status"
    check "export has the readable pages" "yes" "$([[ -f $work/html/Good.html && -f $work/html/Odd.html ]] && echo yes || echo no)"
    chmod 755 "$nb/Closed"
    chmod 644 "$nb/Unreadable.txt"
    check "readable again: the command succeeds" "0" "$(run --index "$nb")"
fi

# Folder links back up: not entered, named, and the command ends quickly.
ln -s . "$nb/Loop"
ln -s .. "$nb/Closed/Up"
start=$(date +%s)
status=$(run --search "$nb" @glacier)
check "links back up are not followed" "0" "$status"
check "same pages as before" "Broken Closed:Inner Good Odd Unreadable" "$(sort "$work/out" | paste -sd ' ' -)"
check_contains "the loop is named" "Loop" "$(cat "$work/err")"
check_contains "the link up is named" "Closed/Up" "$(cat "$work/err")"
check "within seconds" "yes" "$( (( $(date +%s) - start < 20 )) && echo yes || echo no)"

# A check that finds nothing to do writes nothing to the index.
index_db=$(find "$work/cache" -name index.db)
if command -v strace >/dev/null && [[ ${#as_user[@]} -eq 0 || $(id -u) -eq 0 ]]; then
    "$program" --index "$nb" >/dev/null 2>&1
    strace -f -e trace=openat,pwrite64 -o "$work/trace" "$program" --index "$nb" >/dev/null 2>&1
    writes=$(grep -c pwrite64 "$work/trace")
    check "no-change check writes nothing" "0" "$writes"
    check_lacks "no journal" "index.db-journal" "$(cat "$work/trace")"
fi

# A read-only index file (immutable, or another user's): an in-memory
# index for the run.
if chattr +i "$index_db" 2>/dev/null; then
    page New.txt "A glacier newcomer @glacier"
    status=$(run --search "$nb" @glacier)
    chattr -i "$index_db"
    check "read-only index: the command works" "0" "$status"
    check_contains "and finds the new page" "New" "$(cat "$work/out")"
    check_contains "saying why" "read-only" "$(cat "$work/err")"
else
    echo "chattr unavailable: read-only index case covered by the unit tests only"
fi

checks_summary
