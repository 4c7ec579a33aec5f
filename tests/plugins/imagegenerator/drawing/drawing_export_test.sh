#!/usr/bin/env bash
# "quenzo --export" with the equation plugin enabled writes an equation as
# LaTeX math from its source file beside the image, and as a plain image
# to HTML and where the source is missing; the page files stay as they
# were and the program ends without complaints. A source outside the
# notebook ("../..", a link out) is not read into the export.
# Usage: drawing_export_test.sh QUENZO_PROGRAM
set -uo pipefail

program=$1
source "$(dirname "$0")/../../../support/checks.sh"
start_scratch
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

if ! command -v latex >/dev/null || ! command -v dvipng >/dev/null; then
    echo "latex or dvipng is not installed: nothing to check"
    exit 0
fi

nb=$work/notebook
mkdir -p "$nb/Maths" "$work/config/quenzo"
printf '[General]\nplugins=["equationeditor"]\n' >"$work/config/quenzo/preferences.conf"
printf '[Notebook]\nname=Maths\n' >"$nb/notebook.quenzo"
page=$'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nSee {{./eq.png?type=equation}} and {{./gone.png?type=equation}}.\n'
printf '%s' "$page" >"$nb/Maths.txt"
printf '  a^2 + b^2 = c^2\n\n' >"$nb/Maths/eq.tex"
printf 'png' >"$nb/Maths/eq.png"

"$program" --export --format latex --output "$work/tex" "$nb" 2>"$work/stderr"
check "latex export status" 0 $?
check "latex export is quiet" "" "$(cat "$work/stderr")"
check_contains "equation as math" $'\\begin{math}\na^2 + b^2 = c^2\n\\end{math}' "$(cat "$work/tex/Maths.tex")"
check_contains "missing source as image" 'gone.png' "$(cat "$work/tex/Maths.tex")"

"$program" --export --format html --output "$work/html" "$nb" 2>"$work/stderr"
check "html export status" 0 $?
check "html export is quiet" "" "$(cat "$work/stderr")"
check_contains "equation as image" '<img src="./Maths/eq.png"' "$(cat "$work/html/Maths.html")"

check "page file unchanged" "$page" "$(cat "$nb/Maths.txt")"$'\n'

mkdir -p "$nb/Secrets"
printf 'Zyxwvut\n' >"$work/secret.tex"
ln -s "$work/secret.tex" "$nb/Secrets/linked.tex"
printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n%s\n' \
    'Out {{../../secret.png?type=equation}} and {{./linked.png?type=equation}}' >"$nb/Secrets.txt"
"$program" --export --format latex --output "$work/tex2" "$nb" 2>"$work/stderr"
check "export with outside sources status" 0 $?
check_lacks "outside source not read" 'Zyxwvut' "$(cat "$work/tex2/Secrets.tex")"
check_contains "outside source as image" 'secret.png' "$(cat "$work/tex2/Secrets.tex")"
check_contains "outside source warned about" 'outside the notebook' "$(cat "$work/stderr")"
checks_summary
