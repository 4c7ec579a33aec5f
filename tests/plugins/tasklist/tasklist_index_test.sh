#!/usr/bin/env bash
# "quenzo --index" with the task list enabled in the preferences fills the
# task table; the table follows its format key and the task settings of
# notebook.quenzo between runs, and a flush rebuilds the same rows.
# Usage: tasklist_index_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

source "$(dirname "$0")/../../support/checks.sh"

if ! command -v sqlite3 >/dev/null; then
    echo "sqlite3 is missing: test skipped"
    exit 0
fi

nb=$work/notebook
mkdir -p "$nb/Journal/2024/05" "$nb/Projects" "$work/config/quenzo"
printf '[General]\nplugins=["tasklist"]\n' >"$work/config/quenzo/preferences.conf"
printf '[Notebook]\nname=Tasks\n' >"$nb/notebook.quenzo"
page() {  # file text
    printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n%s' "$2" >"$nb/$1"
}
page Home.txt $'TODO x\n[ ] tagged @b @a\n'
page Journal/2024/05/08.txt $'[ ] daily\n'
page Projects/2024.txt $'[ ] yearly\n'

index() {  # options...; status and stderr of the run
    "$program" --index "$@" "$nb" 2>"$work/stderr"
}
db() {
    find "$work/cache" -name index.db
}
tasks() {
    sqlite3 -separator ' | ' "$(db)" "SELECT pages.name, tasklist.start, tasklist.tags, tasklist.description
        FROM tasklist JOIN pages ON pages.id = tasklist.source ORDER BY pages.name, tasklist.id"
}

index
check "index runs" 0 $?
expected="Home | 0 |  | TODO x
Home | 0 | a,b | tagged @b @a
Journal:2024:05:08 | 2024-05-08 |  | daily
Projects:2024 | 2024-01-01 |  | yearly"
check "task rows" "$expected" "$(tasks)"
check "format key" "0.9" "$(sqlite3 "$(db)" "SELECT value FROM quenzo_index WHERE key = 'tasklist'")"

# A table of another format is rebuilt by the next run.
sqlite3 "$(db)" "UPDATE quenzo_index SET value = '0.8' WHERE key = 'tasklist'; DELETE FROM tasklist;"
index
check "old format rebuilt" "$expected" "$(tasks)"
check "format key written" "0.9" "$(sqlite3 "$(db)" "SELECT value FROM quenzo_index WHERE key = 'tasklist'")"

# Flushing twice gives the same rows.
index --flush
first=$(tasks)
index --flush
check "flush rebuilds the rows" "$expected" "$first"
check "second flush the same" "$first" "$(tasks)"

# Labels changed between runs apply at the next run without a flush.
printf '[Notebook]\nname=Tasks\n\n[TaskListPlugin]\nlabels = FIXME\n' >"$nb/notebook.quenzo"
index
check "new labels applied" "Home | 0 | a,b | tagged @b @a
Journal:2024:05:08 | 2024-05-08 |  | daily
Projects:2024 | 2024-01-01 |  | yearly" "$(tasks)"
check "no errors" "" "$(grep -E 'ERROR|Traceback' "$work/stderr")"

checks_summary
