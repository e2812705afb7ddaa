#!/usr/bin/env bash
# The real window under Xvfb: start mirel with a sign-in deep link, wait for
# its test report (MIREL_SMOKE_REPORT, see smoke_hook.h), check it and the
# file its export download saved (MIREL_SMOKE_SAVE_DIR, see downloads.h), start a
# second instance that must hand its link over and end at once, check that
# a book imported in the window opened in the reader and turned a page on the
# right arrow key, then stop the first with SIGTERM.
#
#   smoke_test.sh <path-to-mirel>
#
# Runs in a throw-away HOME / XDG_* tree, so it touches no real profile. The
# interface bundle must be the real one (MIREL_BUILD_WEB=ON): the fallback
# page never reaches "/library".
set -u

mirel=${1:?usage: smoke_test.sh <path-to-mirel>}
[ -x "$mirel" ] || { echo "FAIL: $mirel is not an executable"; exit 1; }
for tool in Xvfb python3 timeout; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d /tmp/mirel-smoke-XXXXXX)
xvfb_pid=""
mirel_pid=""
cleanup() {
  [ -n "$mirel_pid" ] && kill "$mirel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [ -f "$work/report.json" ]; then echo "--- report"; cat "$work/report.json"; fi
  if [ -f "$work/mirel.log" ]; then echo "--- mirel output (last 40 lines)"; tail -n 40 "$work/mirel.log"; fi
  exit 1
}

mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache"
mkdir -m 0700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
export MIREL_SMOKE_REPORT="$work/report.json"
# The book the hook imports and opens in the reader after its other checks.
book="$(cd "$(dirname "$0")/../.." && pwd)/testdata/books/story-epub3.epub"
[ -f "$book" ] || { echo "FAIL: the test book $book is missing"; exit 1; }
export MIREL_SMOKE_BOOK="$book"
# Downloads are saved here instead of asking with a dialog (see downloads.h).
mkdir "$work/saved"
export MIREL_SMOKE_SAVE_DIR="$work/saved"
# No accessibility bus in a bare session; without this GTK waits for one.
export NO_AT_BRIDGE=1
# Nothing WebKit-specific is needed, even as root in a container: the 4.1 API
# runs its web process without the bubblewrap sandbox unless the host turns it
# on, and without a GPU it falls back to software rendering by itself.
# The build-time service origin stays in force (in-process service, no network).
unset MIREL_API_BASE MIREL_STORAGE_DOMAIN

# A display of our own; Xvfb picks a free number and tells us through fd 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# Reads a field of the report as JSON ("null" when absent or unreadable).
field() {
  python3 - "$work/report.json" "$1" <<'PY'
import json, sys
try:
    value = json.load(open(sys.argv[1]))
    for part in sys.argv[2].split("."):
        value = value.get(part) if isinstance(value, dict) else None
except Exception:
    value = None
print(json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True))
PY
}

# Waits until field $1 is no longer null; $2 seconds at most.
wait_for_field() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    [ -n "$mirel_pid" ] && ! kill -0 "$mirel_pid" 2>/dev/null && fail "mirel exited early"
    [ "$(field "$1")" != "null" ] && return 0
    sleep 0.25
  done
  fail "no '$1' in the report after $2 s"
}

expect() {  # expect <field> <json value>
  local got want
  got=$(field "$1")
  want=$(python3 -c 'import json, sys; print(json.dumps(json.loads(sys.argv[1]), ensure_ascii=False, separators=(",", ":"), sort_keys=True))' "$2")
  [ "$got" = "$want" ] || fail "$1 is $got, expected $want"
}

first='mirel://auth-callback?code=first'
second='mirel://auth-callback?code=second'

"$mirel" "$first" >"$work/mirel.log" 2>&1 &
mirel_pid=$!
wait_for_field nonBlank 90
[ "$(field error)" = "null" ] || fail "probe error: $(field error)"
expect path '"/library"'
expect info.version '"1.1.0"'
expect deepLinks "[\"$first\"]"
expect nonBlank true
expect config.transport '"webkit"'
expect frame.hasIpc false
expect frame.noToken '{"status":403,"ok":false,"code":"forbidden"}'
expect frame.wrongToken '{"status":403,"ok":false,"code":"forbidden"}'
expect sandboxed.events '["smoke://control"]'
expect outsideGrant.message '"Command plugin:opener|open_path not allowed by ACL"'
expect links '{"blank":"https://example.com/a","blankInner":"https://example.com/b","ctrl":"https://example.com/c","shift":"mailto:a@example.com","plain":null,"alt":null,"meta":null,"middle":null,"handled":null,"ftp":null,"tel":"tel:+100"}'
expect window.title '"Mirel"'
expect window.innerSize '{"width":1280,"height":832}'
expect window.visible true
expect window.decorated true
expect window.resizable true
[ "$(field bridgeError)" = "null" ] || fail "bridge error: $(field bridgeError)"
expect bridge '{"status":200,"bytes":true,"flags":[0],"body":{"status":"ok","version":"1.1.0"}}'
expect requestBodies.unknown '[404,"not_found"]'
expect requestBodies.atLimit '[404,"not_found"]'
expect requestBodies.overLimit '[413,"The request body exceeds 33554432 bytes"]'
expect range.status 206
expect range.length 10

# The page's Blob export is saved under its suggested name with exactly the
# text the probe put in it (smoke_hook.cc); the sandboxed frame's Blob
# download, started first, is of another origin, is refused and leaves nothing.
case "$(field download.href)" in
  '"blob:mirel-app://localhost/'*) ;;
  *) fail "the export's object URL is $(field download.href)" ;;
esac
case "$(field download.refusedHref)" in
  '"blob:null/'*) ;;
  *) fail "the sandboxed frame's object URL is $(field download.refusedHref)" ;;
esac
export_text='{"smoke":"export","words":["Grüße","日本語"],"count":2}'
saved_ok() {
  python3 - "$work/saved/mirel-reading-stats.json" "$export_text" <<'PY'
import sys
try:
    data = open(sys.argv[1], "rb").read()
except OSError:
    sys.exit(1)
sys.exit(0 if data == (sys.argv[2] + "\n").encode("utf-8") else 1)
PY
}
deadline=$((SECONDS + 20))
until saved_ok; do
  [ $SECONDS -lt $deadline ] || fail "no mirel-reading-stats.json with the exported text in the save folder: $(ls -la "$work/saved")"
  sleep 0.25
done
saved=$(ls -A "$work/saved")
[ "$saved" = "mirel-reading-stats.json" ] || fail "the save folder holds: $saved"

# A second start hands its link to the first and ends with 0, without a window.
timeout 20 "$mirel" "$second" >"$work/second.log" 2>&1
status=$?
[ $status -eq 0 ] || fail "the second instance exited with $status: $(cat "$work/second.log")"
wait_for_field forwarded 20
expect forwarded "[\"$second\"]"
wait_for_field forwardedEvents 20
expect forwardedEvents "[[\"$second\"]]"
expect currentAfterForward "[\"$second\"]"

# The reader: the imported book opened in the same window, showed its title
# page, and the right arrow key moved it on to a later page, whose position
# the reader then stored with the book.
wait_for_field reader 60
[ "$(field reader.opened)" = "true" ] ||
  fail "the reader did not open the book (step $(field reader.step)): $(field reader.error)"
wait_for_field reader.after 60
[ "$(field reader.error)" = "null" ] ||
  fail "the reader's page turn failed (step $(field reader.step)): $(field reader.error)"
case "$(field reader.text)" in
  *'The Lighthouse Keeper'*) ;;
  *) fail "the reader shows $(field reader.text), not the book's title page" ;;
esac
[ "$(field reader.styled)" = "true" ] ||
  fail "the book's stylesheet did not reach the section in the window"
case "$(field reader.before.path)" in
  '"/reader?book='*) ;;
  *) fail "the reader opened at $(field reader.before.path)" ;;
esac
moved=$(python3 - "$work/report.json" <<'PY'
import json, re, sys
reader = json.load(open(sys.argv[1]))["reader"]
before, after = reader["before"], reader["after"]
if (after["section"], after["offset"]) <= (before["section"], before["offset"]):
    print("the page did not move forward: before %s, after %s" % (before, after))
elif not after["page"]:
    print("no position in the footer after the turn")
else:
    saved = re.match(r"epubcfi\(/6/(\d+)", reader.get("saved") or "")
    if not saved or int(saved.group(1)) != 2 * after["section"]:
        print("the stored location %r is not in section %s" % (reader.get("saved"), after["section"]))
    else:
        print("ok")
PY
)
[ "$moved" = ok ] || fail "reader: ${moved:-unreadable before/after in the report}"

kill -TERM "$mirel_pid"
for _ in $(seq 100); do kill -0 "$mirel_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mirel_pid" 2>/dev/null && fail "mirel did not stop on SIGTERM"
wait "$mirel_pid"
status=$?
mirel_pid=""
[ $status -eq 0 ] || fail "mirel exited with $status after SIGTERM"

echo "PASS: desktop window smoke test (library route, app.info, deep links, second instance, events, export download, reader page turn)"
