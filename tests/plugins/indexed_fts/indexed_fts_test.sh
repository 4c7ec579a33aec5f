#!/usr/bin/env bash
# "quenzo --index" with the full-text index enabled in the preferences fills
# its tables, and "quenzo --search" answers text terms from them; a page
# deleted on disk goes at the next run, and tokenizer settings changed in
# preferences.conf between two runs rebuild the tables.
# Usage: indexed_fts_test.sh QUENZO_PROGRAM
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
mkdir -p "$nb" "$work/config/quenzo"
preferences() {  # lines of the plugin's section
    printf '[General]\nplugins=["indexed_fts"]\n\n[IndexedFTSPlugin]\n%s\n' "$1" >"$work/config/quenzo/preferences.conf"
}
preferences ""
printf '[Notebook]\nname=Texts\n' >"$nb/notebook.quenzo"
page() {  # file text
    printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n%s' "$2" >"$nb/$1"
}
page Plan.txt $'The plan of the project plan.\n'
page Planning.txt $'Planning a well-known route.\n'
page Airplane.txt $'An airplane.\n'
page Cafe.txt $'Coffee at the café.\n'
page Other.txt $'A cafe and a project.\n'

index() {
    "$program" --index "$nb" 2>"$work/stderr"
}
search() {  # options and query; sorted page names on one line
    "$program" --search "$nb" "$@" 2>>"$work/stderr" | sort | tr '\n' ' '
}
db() {
    find "$work/cache" -name index.db
}
key() {
    sqlite3 "$(db)" "SELECT value FROM quenzo_index WHERE key = '$1'"
}

index
check "index runs" 0 $?
check "format key" "0.2" "$(key IndexedFTS)"
check "configuration key" '{"remove_diacritics": false, "tokenchars": ""}' "$(key IndexedFTS_configuration)"
check "prefix" "Plan Planning " "$(search 'text:plan*')"
check "part of a term" "Airplane Plan Planning " "$(search 'text:plan')"
check "whole word" "Plan " "$(search -w 'text:plan')"
check "only a star" "" "$(search 'text:*')"
phrase=$(search 'text:"project plan"')
negated=$(search 'NOT text:"project plan"')
check "phrase" "Plan " "$phrase"
check "negated phrase" "Airplane Cafe Other Planning " "$negated"
check "phrase and negation cover all" "$(sqlite3 "$(db)" "SELECT name FROM pages WHERE id > 1" | sort | tr '\n' ' ')" \
    "$(echo $phrase $negated | tr ' ' '\n' | sort | tr '\n' ' ')"
check "diacritics kept" "Cafe " "$(search 'text:café')"
check "hyphen splits" "Planning " "$(search 'text:known')"

rm "$nb/Airplane.txt"
index
check "deleted page gone" "Plan Planning " "$(search 'text:plan')"
check "its row gone" "4" "$(sqlite3 "$(db)" "SELECT count(*) FROM pages_fts")"

preferences $'tokenchars=-\nremove_diacritics=True'
index
check "configuration rebuilt" '{"remove_diacritics": true, "tokenchars": "-"}' "$(key IndexedFTS_configuration)"
check "one hyphenated term" "well-known" "$(sqlite3 "$(db)" "SELECT DISTINCT term FROM pages_ftsv WHERE term LIKE 'well%'")"
check "hyphenated word" "Planning " "$(search 'text:"well-known"')"
check "plain word finds both" "Cafe Other " "$(search 'text:cafe')"
check "word with diacritic finds both" "Cafe Other " "$(search 'text:café')"
check "no errors" "" "$(grep -E 'ERROR|Traceback' "$work/stderr")"

checks_summary
