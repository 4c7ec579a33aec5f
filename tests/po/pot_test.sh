#!/usr/bin/env bash
# Writes quenzo.pot through the build's target and looks for texts of each
# way of marking them, each with a reference to the file and line that
# holds it.
#   pot_test.sh BUILD SOURCE
set -uo pipefail
build=$1 source=$2
pot=$build/po/quenzo.pot
rm -f "$pot"
cmake --build "$build" --target pot >"$build/po/pot-test.log" 2>&1 || { cat "$build/po/pot-test.log" >&2; exit 1; }

failures=0
# msgid, then a text of the line the reference must point to.
while IFS='|' read -r msgid line_text; do
    # The references of the entry (one or more "#:" lines above its msgid).
    entry=$(awk -v id="msgid \"$msgid\"" '
        /^$/ { refs = "" }
        /^#: / { refs = refs " " substr($0, 4) }
        $0 == id { print refs; exit }' "$pot")
    if [[ -z $entry ]]; then
        echo "FAIL: quenzo.pot lacks \"$msgid\"" >&2
        failures=$((failures + 1))
        continue
    fi
    found=0
    for reference in $entry; do
        file=${reference%:*} number=${reference##*:}
        if sed -n "${number}p" "$source/$file" | grep -qF -- "$line_text"; then found=1; fi
    done
    if ((!found)); then
        echo "FAIL: \"$msgid\" refers to $entry, where the text is not" >&2
        failures=$((failures + 1))
    fi
done <<'CASES'
_File|"_File"
For_mat|"For_mat"
_Back|.label = "_Back"
Go back|.tooltip = "Go back"
Toggle editable|.tooltip = "Toggle editable"
_Quit|.label = "_Quit"
P_athbar|"P_athbar"
New _Attachment|"New _Attachment"
Preview link destination in overlay|"Preview link destination in overlay"
Hide Pane|"Hide Pane"
CASES
grep -q '^"usage: quenzo \[OPTIONS\]' "$pot" || { echo "FAIL: quenzo.pot lacks the help text" >&2; failures=$((failures + 1)); }
((failures == 0))
