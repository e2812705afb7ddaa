#!/bin/bash
# Smoke test of mirel-cli: cli_test.sh <path to mirel-cli>
# Every step runs under a time limit, so a broken build fails instead of hanging.
set -u

cli=$1
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME=$work/xdg
unset MIREL_API_BASE
data=$work/data

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

run() { timeout 30 "$cli" --data-dir "$data" "$@"; }

# commands
out=$(run commands) || fail "commands exited $?"
grep -q '^app\.info  ' <<<"$out" || fail "commands does not list app.info: $out"

# commands by audience: the page's list holds no secret command
out=$(run commands --audience interface --json) || fail "commands --audience interface exited $?"
grep -q '"name": "library.view"' <<<"$out" || fail "interface commands lack library.view: $out"
! grep -q '"name": "secrets\.' <<<"$out" || fail "a secret command is for the page: $out"
run commands --audience page >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "unknown audience exited $rc"
out=$(run call secrets.status) || fail "call secrets.status exited $?"
grep -q '"persistent"' <<<"$out" || fail "call secrets.status: $out"

# call, with and without arguments
out=$(run call app.info) || fail "call app.info exited $?"
grep -q '"version": "1.1.0"' <<<"$out" || fail "call app.info: $out"
out=$(run call app.info '{}') || fail "call app.info {} exited $?"
grep -q '"version": "1.1.0"' <<<"$out" || fail "call app.info {}: $out"
run call app.info --out "$work/info.json" >/dev/null || fail "call --out exited $?"
grep -q '"name": "Mirel"' "$work/info.json" || fail "--out wrote: $(cat "$work/info.json")"

# failures
err=$(run call x.y 2>&1 >/dev/null)
rc=$?
[ $rc -eq 1 ] || fail "unknown command exited $rc"
[ "$err" = "error not_found: Command x.y not found" ] || fail "unknown command said: $err"

err=$(run call app.info '{"broken":' 2>&1 >/dev/null)
rc=$?
[ $rc -ne 0 ] || fail "malformed JSON exited 0"
grep -q '^error invalid_argument: ' <<<"$err" || fail "malformed JSON said: $err"

# Arguments nested past the limit are refused, whatever their form; one
# argument cannot exceed 128 KiB, so 60,000 levels is as deep as a shell goes.
deep_arrays=$(printf '%60000s' '' | tr ' ' '[')$(printf '%60000s' '' | tr ' ' ']')
deep_objects="$(printf '{"a":%.0s' $(seq 513))1$(printf '}%.0s' $(seq 513))"
for deep in "$deep_arrays" "$deep_objects"; do
  err=$(run call app.info "$deep" 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 1 ] || fail "deep JSON (${#deep} bytes) exited $rc"
  [ "$err" = "error invalid_argument: The JSON argument nests deeper than 512 levels" ] ||
    fail "deep JSON (${#deep} bytes) said: $err"
done
out=$(run call app.info "$(printf '{"a":%.0s' $(seq 512))1$(printf '}%.0s' $(seq 512))") ||
  fail "JSON 512 levels deep exited $?"
grep -q '"version": "1.1.0"' <<<"$out" || fail "call with JSON 512 levels deep: $out"

run >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "no command exited $rc"
run frobnicate >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "unknown sub-command exited $rc"
run serve --port nope >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "bad port exited $rc"
run --help | grep -q '^usage: mirel-cli' || fail "--help"

# serve
timeout 60 "$cli" --data-dir "$data" serve --port 0 >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/serve.out" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
line=$(head -n 1 "$work/serve.out")
[[ "$line" =~ ^Mirel\ is\ running\ at\ (http://127\.0\.0\.1:[0-9]+)/\?token=([0-9a-f]{64})$ ]] ||
  fail "serve printed: '$line' $(cat "$work/serve.err")"
base=${BASH_REMATCH[1]}
token=${BASH_REMATCH[2]}
[ "$(wc -l <"$work/serve.out")" -eq 1 ] || fail "serve printed more than one line"

c() { curl -s --max-time 20 "$@"; }

headers=$(c -o /dev/null -D - "$base/?token=$token")
grep -qi '^set-cookie: mirel_token=' <<<"$headers" || fail "no cookie: $headers"
grep -q '^HTTP/1.1 302' <<<"$headers" || fail "no redirect: $headers"

page=$(c -D "$work/page.headers" --cookie "mirel_token=$token" "$base/library/")
grep -qi '<html' <<<"$page" || fail "/ is not a page: $page"
grep -qi '^content-type: text/html' "$work/page.headers" || fail "page type: $(cat "$work/page.headers")"

code=$(c -o /dev/null -w '%{http_code}' "$base/")
[ "$code" = 403 ] || fail "page without token answered $code"

ipc() {
  c -H "Origin: $base" -H 'Content-Type: application/json' \
    --data '{"command":"app.info","args":{}}' "$@" "$base/__mirel/ipc"
}
code=$(ipc -o /dev/null -w '%{http_code}')
[ "$code" = 403 ] || fail "IPC without cookie answered $code"
out=$(ipc --cookie "mirel_token=$token")
grep -q '"ok":true' <<<"$out" && grep -q '"version":"1.1.0"' <<<"$out" || fail "IPC said: $out"

# the page's route refuses what is not for the page
out=$(c -H "Origin: $base" -H 'Content-Type: application/json' --cookie "mirel_token=$token" \
  --data '{"command":"secrets.get","args":{"key":"k"}}' "$base/__mirel/ipc")
grep -q '"code":"acl_denied"' <<<"$out" || fail "secrets.get from the page said: $out"

kill -TERM "$server_pid"
wait "$server_pid"
rc=$?
server_pid=
[ $rc -eq 0 ] || fail "serve exited $rc after SIGTERM"

echo "cli_test: ok"
