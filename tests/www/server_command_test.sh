#!/usr/bin/env bash
# Runs "quenzo --server" on a copy of the demo notebook on a free loopback
# port and asks it with curl, as a browser or an attacker would.
# Usage: server_command_test.sh QUENZO_PROGRAM DEMO_NOTEBOOK_FOLDER
set -uo pipefail

program=$1
demo=$2
if ! command -v curl >/dev/null; then
    echo "curl is missing: skipped"
    exit 77
fi

source "$(dirname "$0")/../support/checks.sh"
start_scratch

cp -r "$demo" "$work/notebook"
printf 'TOPSECRET\n' > "$work/secret.txt"
ln -s "$work/secret.txt" "$work/notebook/Projects/Big_plan/outside.txt"
ln -s "$work" "$work/notebook/Projects/up"
# Page files that are links: one leaves the notebook, one stays inside.
mkdir "$work/notebook/Bad"
printf 'Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nTOPSECRET\n' > "$work/secret-page.txt"
ln -s "$work/secret-page.txt" "$work/notebook/Bad/Passwd.txt"
ln -s ../Notes.txt "$work/notebook/Bad/Notes_link.txt"
mkdir "$work/run"

# Port 0: the system picks a free port, and the server says which. Few
# descriptors, as a leak would soon use them up (the in-process server test
# makes 2,000 requests; here the count of descriptors tells).
limit=()
if command -v prlimit >/dev/null; then limit=(prlimit --nofile=256); fi
TMPDIR="$work/run" "${limit[@]}" "$program" --server -V --port 0 "$work/notebook" >/dev/null 2>"$work/server.err" &
pid=$!

log=""
port=""
# Whether the server said its port (then in port), or ended.
port_or_end() {
    log=$(cat "$work/server.err" 2>/dev/null)
    if [[ $log =~ Serving\ HTTP\ on\ localhost\ port\ ([0-9]+)\.\.\. ]]; then
        port=${BASH_REMATCH[1]}
        return 0
    fi
    process_ended "$pid"
}
wait_until 30 port_or_end
if [[ -z $port ]]; then
    echo "FAILED: the server did not start"
    echo "$log"
    echo "0 passed, 1 failed"
    exit 1
fi
base="http://127.0.0.1:$port"

# fetch PATH [curl options...]: prints status, content type and body.
fetch() {
    local path=$1
    shift
    curl -s --path-as-is --max-time 30 -o "$work/body" -D "$work/headers" \
        -w '%{http_code}|%{content_type}' "$@" "$base$path"
}
body() { cat "$work/body"; }
header() { grep -i "^$1:" "$work/headers" | head -1 | cut -d' ' -f2- | tr -d '\r'; }

# Listening on loopback addresses only (/proc/net/tcp: address:port, state 0A).
port_hex=$(printf '%04X' "$port")
listeners=$(awk -v p=":$port_hex" '$2 ~ p"$" && $4 == "0A" {print $2}' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
check_contains "listens on IPv4 loopback" "0100007F:$port_hex" "$listeners"
others=$(grep -v -e "^0100007F:" -e "^00000000000000000000000001000000:" <<<"$listeners")
check "listens on nothing but loopback" "" "$others"

# The listen backlog (Send-Q of a listening socket) is the system's, not 10:
# browsers and load tests open many connections at once.
if command -v ss >/dev/null; then
    backlog=$(ss -ltnH "sport = :$port" | awk 'NR == 1 {print $3}')
    if ((backlog >= 128)); then passed=$((passed + 1)); else
        failed=$((failed + 1))
        echo "FAILED: listen backlog $backlog"
    fi
fi

# The notebook's index.
check "/ status" '200|text/html; charset="utf-8"' "$(fetch /)"
index=$(body)
check_contains "/ lists the notebook" "<title>Index of Demo</title>" "$index"
check_contains "/ links a page" 'href="/Projects/Big_plan.html"' "$index"
check_contains "/ links a sub-page" 'href="/Home/Welcome.html"' "$index"

# A page, by its exact name and in other letter case.
check "page status" '200|text/html; charset="utf-8"' "$(fetch /Projects/Big_plan.html)"
page=$(body)
page_length=$(wc -c < "$work/body")
check_contains "page title" "<title>Big plan</title>" "$page"
check_contains "page image" 'src="/%2Bfile/Projects/Big_plan/diagram.png"' "$page"
check_contains "page link" 'href="/Notes.html"' "$page"
check "page in other case" '200|text/html; charset="utf-8"' "$(fetch /projects/BIG_PLAN.html)"
check "same page in other case" "$page" "$(body)"
check "page as folder" '200|text/html; charset="utf-8"' "$(fetch /Projects/Big_plan/)"
check "same page as folder" "$page" "$(body)"

# A namespace: a page with sub-pages, as "Name/".
check "namespace status" '200|text/html; charset="utf-8"' "$(fetch /Projects/)"
check_contains "namespace shows its page" "Current work, one sub-page per project" "$(body)"
check "page without text" '200|text/html; charset="utf-8"' "$(fetch /Home/)"

# Not found.
check "missing page" '404|text/plain; charset="utf-8"' "$(fetch /No/Such_page.html)"
expected_404=$'404 Not Found - No such page: /Projects\n\nYou tried to open a page that does not exist.\n'
fetch /Projects >/dev/null
check "page path without .html" "${expected_404}x" "$(body; printf x)"
check "missing page body exact" $'404 Not Found - No such page: No:Such page\n\nYou tried to open a page that does not exist.\nx' "$(fetch /No/Such_page.html >/dev/null; body; printf x)"

# Methods.
check "POST" '405|text/plain; charset="utf-8"' "$(fetch / -X POST)"
check "POST Allow" "GET, HEAD" "$(header Allow)"
check "POST body" "405 Method Not Allowed" "$(body)"
check "DELETE" "405" "$(fetch /Home.html -X DELETE | cut -d'|' -f1)"
# HEAD by hand: curl would wait for the body that Content-Length announces.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'HEAD /Projects/Big_plan.html HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' >&3
head_reply=$(timeout 30 cat <&3; printf x)
exec 3<&-
check_contains "HEAD status" $'HTTP/1.1 200 OK\r\n' "$head_reply"
check_contains "HEAD length" $'Content-Length: '"$page_length"$'\r\n' "$head_reply"
check "HEAD no body" "x" "${head_reply#*$'\r\n\r\n'}"

# Attachments and resources.
check "attachment" '200|image/png' "$(fetch /%2Bfile/Projects/Big_plan/diagram.png)"
check "attachment bytes" "$(md5sum < "$demo/Projects/Big_plan/diagram.png")" "$(md5sum < "$work/body")"
check "attachment csv" '200|text/csv' "$(fetch /+file/Projects/Big_plan/figures.csv)"
check "page source" '200|text/plain' "$(fetch /+file/Home.txt)"
check "missing resource" '404|text/plain; charset="utf-8"' "$(fetch /+resources/nothing.css)"
check "favicon" "404" "$(fetch /favicon.ico | cut -d'|' -f1)"
# Browsers ask for it on every visit: no error in the log for it.
check_lacks "missing favicon no error" "ERROR" "$(grep -i favicon "$work/server.err")"

# Attempts to leave the notebook or read its hidden files: refused or not
# found, and never a file's content.
for path in "/../secret.txt" "/+file/../../secret.txt" "/+file/%2e%2e/secret.txt" "/%2e%2e/%2e%2e/etc/passwd" \
    "/+file/%252e%252e/secret.txt" "/%252e%252e/x.html" "/+file/.quenzo/index.db" "/.quenzo/index.db" \
    "/+file/%2equenzo/index.db" "/+file/Projects/Big_plan/outside.txt" "/+file/Projects/up/secret.txt" \
    "/+file/..%5c..%5csecret.txt" "/+file/%2e%2e%2f%2e%2e%2fsecret.txt" "/+docs/secret.txt" \
    "/+resources/../../../../etc/passwd" "/+file//etc/passwd" "/+file/%2fetc/passwd"; do
    status=$(fetch "$path" | cut -d'|' -f1)
    # 400: the HTTP server's own answer to an encoded "/" in a path.
    if [[ $status == 400 || $status == 403 || $status == 404 ]]; then passed=$((passed + 1)); else
        failed=$((failed + 1))
        echo "FAILED: $path gave $status"
    fi
    check_lacks "$path content" "TOPSECRET" "$(body)"
    check_lacks "$path passwd" "root:" "$(body)"
    check_lacks "$path index" "SQLite format" "$(body)"
done
# A page whose file links out of the notebook is refused like such a file.
check "page linked outside" '403|text/plain; charset="utf-8"' "$(fetch /Bad/Passwd.html)"
check_lacks "page linked outside content" "TOPSECRET" "$(body)"
check "page linked outside as folder" "403" "$(fetch /Bad/Passwd/ | cut -d'|' -f1)"
check "page linked inside" '200|text/html; charset="utf-8"' "$(fetch /Bad/Notes_link.html)"

# Plain curl keeps the connection alive and closes it after the answer: the
# server must close its side too, or every request costs a descriptor.
fds_before=$(ls "/proc/$pid/fd" | wc -l)
answered=0
for _ in $(seq 1 100); do
    [[ $(curl -s -o /dev/null --max-time 30 -w '%{http_code}' "$base/Home.html") == 200 ]] && answered=$((answered + 1))
done
check "every request answered" "100" "$answered"
# The server closes its side once it has read the client's close.
few_descriptors() {
    fds_after=$(ls "/proc/$pid/fd" | wc -l)
    ((fds_after - fds_before <= 10))
}
if wait_until 30 few_descriptors; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    echo "FAILED: descriptors grew from $fds_before to $fds_after"
fi

check "dot part refused" $'403 Forbidden - Invalid path\n\nThe requested path is not valid\nx' \
    "$(fetch /+file/.quenzo/index.db >/dev/null; body; printf x)"

# SIGTERM ends the server cleanly.
kill -TERM "$pid"
wait "$pid"
check "exit status after SIGTERM" "0" "$?"
pid=""
check_contains "stop logged" "Server stopped" "$(cat "$work/server.err")"
check "nothing left in the temporary folder" "" "$(ls -A "$work/run")"
check "port closed" "000" "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$base/")"

checks_summary
