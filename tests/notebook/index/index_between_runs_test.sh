#!/usr/bin/env bash
# Changes made to a notebook while the program is not running show in the
# next command, and a damaged or old index file is rebuilt without asking:
# "quenzo --search" run as a user would, on a copy of the demo notebook.
# Usage: index_between_runs_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER
set -uo pipefail

program=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo" "$work/notebook"
nb=$work/notebook
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

source "$(dirname "$0")/../../support/checks.sh"

search() {  # query; the matching pages, sorted, on one line
    "$program" --search "$nb" "$1" 2>"$work/stderr" | sort | paste -sd ' ' -
}

check "first run indexes the notebook" "Home:Welcome Projects Projects:Big plan" "$(search '@todo')"
index_db=$(find "$work/cache" -name index.db)
check "index file in the cache folder" "index.db" "$(basename "$index_db")"

# Behind the program's back: a page added, one changed, one removed.
printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nNew page @fresh [[Home]]\n' >"$nb/Added.txt"
printf '\nNow with @changed\n' >>"$nb/Home.txt"
rm "$nb/Projects/Big_plan.txt"
check "added page found" "Added" "$(search '@fresh')"
check "changed page found" "Home" "$(search '@changed')"
check "removed page gone" "Home:Welcome Projects" "$(search '@todo')"
check "links of the added page" "Home" "$(search 'LinksFrom:Added')"

# A damaged index file is replaced; the command still answers.
head -c 4096 /dev/urandom >"$index_db"
check "damaged index rebuilt" "Home:Welcome Projects" "$(search '@todo')"
check "no error shown for a damaged index" "" "$(grep -v WARNING "$work/stderr")"

# An index of another version is rebuilt too.
if command -v sqlite3 >/dev/null; then
    sqlite3 "$index_db" "UPDATE quenzo_index SET value = '0.8' WHERE key = 'db_version'; DELETE FROM tags;"
    check "old index rebuilt" "Home:Welcome Projects" "$(search '@todo')"
    check "version written" "0.9" "$(sqlite3 "$index_db" "SELECT value FROM quenzo_index WHERE key = 'db_version'")"
else
    echo "sqlite3 is missing: old-version case skipped"
fi

checks_summary
