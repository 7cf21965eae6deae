#!/usr/bin/env bash
# script/run three times over one demo folder, the second time with --keep: each
# run's installation file names the port of the demo back office that run
# started, and that back office answers there; script/demo-shots changes its
# studio, which the run with --keep starts from and a fresh run does not.
# Bounded: each run is given 60 s. Uses a demo folder of its own, never build/demo.
set -euo pipefail
cd "$(dirname "$0")/../.."
demo="$(mktemp -d /tmp/tamsel-demo-test.XXXXXX)"
run=""
finish() {
  # Only the process group this test started.
  [ -n "$run" ] && kill -- "-$run" 2>/dev/null || true
  rm -rf "$demo"
}
trap finish EXIT
export TAMSEL_DEMO_DIR="$demo" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

installed_port() {
  sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$demo/config/tamsel/installation.json" 2>/dev/null
}
# Starts script/run (its arguments) in a process group of its own; waits until the installation file names
# the port file's port and the back office listens there.
start() {
  setsid script/run "$@" >"$demo.log.$#" 2>&1 &
  run=$!
  for _ in $(seq 600); do
    port="$(cat "$demo/port" 2>/dev/null || true)"
    if [ -n "$port" ] && [ "$(installed_port)" = "$port" ] &&
      timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
      return 0
    fi
    kill -0 "$run" 2>/dev/null || { echo "script/run $* ended:"; cat "$demo.log.$#"; return 1; }
    sleep 0.1
  done
  echo "script/run $* did not name the port of its back office within 60 s: installation $(installed_port), port file $(cat "$demo/port" 2>/dev/null)"
  return 1
}
# Ends the run's process group, and waits until its back office no longer listens (it
# writes its state as it ends).
stop() {
  local port
  port="$(cat "$demo/port" 2>/dev/null || true)"
  kill -- "-$run" 2>/dev/null || true
  wait "$run" 2>/dev/null || true
  run=""
  for _ in $(seq 100); do
    [ -n "$port" ] && timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "the demo back office on port $port still listens 10 s after its run was ended"
  return 1
}

# The shots of Autumn Catalogue in the demo back office's kept state.
kept_shots() {
  python3 -c 'import json, sys
records = json.load(open(sys.argv[1]))["shotRecords"]["6571a0c2e4b0a1d2c3f40001"]
print(", ".join(record["field_162"] for record in records))' "$demo/back-office.json"
}

start
first="$(installed_port)"
grep -q "\[demo\] the sample studio" "$demo.log.0"
script/demo-shots add "Look 09" >/dev/null
script/demo-shots remove "Look 02" >/dev/null
grep -q "\[demo\] shot Look 09 added to Autumn Catalogue" "$demo.log.0"
grep -q "\[demo\] shot Look 02 removed from Autumn Catalogue" "$demo.log.0"
stop

start --keep
second="$(installed_port)"
[ -f "$demo/standin.json" ] && grep -q "Keeping the demo" "$demo.log.1" || { cat "$demo.log.1"; exit 1; }
grep -q "\[demo\] the studio as the last run left it" "$demo.log.1"
[ "$(kept_shots)" = "Look 01, Look 03, Look 04, Look 09" ] || { echo "kept: $(kept_shots)"; exit 1; }
stop

# Without --keep, the sample studio again.
start
grep -q "\[demo\] the sample studio" "$demo.log.0"
[ "$(kept_shots)" = "Look 01, Look 02, Look 03, Look 04" ] || { echo "fresh: $(kept_shots)"; exit 1; }
echo "script/run: port $first, then with --keep port $second, the studio kept; both listened"
rm -f "$demo.log.0" "$demo.log.1"
