#!/usr/bin/env bash
# "quenzo --export" with the source view plugin enabled writes code blocks
# as fenced Markdown and as HTML code, leaves the page files alone, and
# ends without complaints (the plugin's object type leaves the type map
# when the program ends).
# Usage: sourceview_export_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
source "$(dirname "$0")/../../support/checks.sh"
start_scratch
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

nb=$work/notebook
mkdir -p "$nb" "$work/config/quenzo"
printf '[General]\nplugins=["sourceview"]\n' >"$work/config/quenzo/preferences.conf"
printf '[Notebook]\nname=Code\n' >"$nb/notebook.quenzo"
page=$'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nIntro\n\n{{{code: lang="dosbatch"\necho a < b\n}}}\n'
printf '%s' "$page" >"$nb/Code.txt"

"$program" --export --format markdown --output "$work/md" "$nb" 2>"$work/stderr"
check "markdown export status" 0 $?
check "markdown export is quiet" "" "$(cat "$work/stderr")"
check_contains "fenced block" $'```dosbatch\necho a < b\n```\n' "$(cat "$work/md/Code.md")"$'\n'

"$program" --export --format html --output "$work/html" "$nb" 2>"$work/stderr"
check "html export status" 0 $?
check "html export is quiet" "" "$(cat "$work/stderr")"
check_contains "html code" $'<pre><code class="dos">echo a &lt; b\n</code></pre>' "$(cat "$work/html/Code.html")"

check "page file unchanged" "$page" "$(cat "$nb/Code.txt")"$'\n'
checks_summary
