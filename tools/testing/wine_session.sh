#!/usr/bin/env bash
# The Wine session of a test run: one Xvfb display that every Wine process of the run
# uses from the first one on (a Wine prefix opens windows only on the display its first
# process had), and one Wine prefix per build folder, made once and reused.
#
# Usage (the Wine environment, WINEPREFIX first of all, comes from the caller):
#   wine_session.sh start DIR   starts Xvfb on a free display and writes its name to
#                               DIR/display; makes the prefix if it is missing or
#                               broken, and checks that a 32-bit program starts in it
#   wine_session.sh stop DIR    ends the prefix's Wine processes and the Xvfb
#
# A prefix is taken as good only with its stamp, written after wineboot finished and a
# 32-bit program ran in it; one without the stamp, or that fails the check, is made
# afresh once. A start that still fails ends with Wine's own words.
set -euo pipefail

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=PREFIX [WINE...=...] wine_session.sh start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
display_file=$dir/display
xvfb_pid_file=$dir/xvfb.pid
stamp=$WINEPREFIX/.made-for-tests
# The loader that starts 32-bit programs too and returns the exit code the Wine server
# holds for them: plain `wine` can see its program killed while it exits, slowly,
# under emulation.
wine_loader=/usr/lib/wine/wine64

# The Xvfb an earlier start left, if it still runs.
stop_xvfb() {
  local pid
  pid=$(cat "$xvfb_pid_file" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$pid"
    for _ in $(seq 50); do
      [ -e "/proc/$pid" ] || break
      sleep 0.1
    done
  fi
  rm -f "$xvfb_pid_file" "$display_file"
}

start_xvfb() {
  local number_file=$dir/display.number
  rm -f "$number_file"
  # -displayfd: Xvfb picks a free display and writes its number when it is ready.
  # Its output goes to a file, so that the test runner does not wait for it.
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" \
    </dev/null >"$dir/xvfb.log" 2>&1 &
  echo $! > "$xvfb_pid_file"
  for _ in $(seq 100); do
    if [ -s "$number_file" ]; then
      echo ":$(tr -d '\n' < "$number_file")" > "$display_file"
      rm -f "$number_file"
      echo "wine session: Xvfb on display $(cat "$display_file")"
      return 0
    fi
    if ! kill -0 "$(cat "$xvfb_pid_file")" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "wine session: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
}

# Whether a 32-bit program starts in the prefix and its exit code comes back.
prefix_runs_32_bit_programs() {
  local status=0
  "$wine_loader" 'C:\windows\syswow64\cmd.exe' /c exit 3 >"$dir/check.log" 2>&1 || status=$?
  [ "$status" = 3 ]
}

# Ends the prefix's Wine server and every Wine process of the prefix, and waits for them.
end_wine_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

make_prefix() {
  end_wine_server
  if ! rm -rf "$WINEPREFIX"; then
    echo "wine session: cannot remove the broken prefix $WINEPREFIX" >&2
    return 1
  fi
  echo "wine session: making the Wine prefix $WINEPREFIX"
  local started=$SECONDS
  if ! wine wineboot --init >"$dir/wineboot.log" 2>&1; then
    echo "wine session: wineboot failed:" >&2
    cat "$dir/wineboot.log" >&2
    return 1
  fi
  # The prefix's registry is written when its Wine server ends.
  wineserver -w
  echo "wine session: made the prefix in $((SECONDS - started)) s"
}

case "$action" in
start)
  stop_xvfb
  start_xvfb
  export DISPLAY
  DISPLAY=$(cat "$display_file")
  # A Wine server left from another display would keep its windows there.
  end_wine_server
  if [ -e "$stamp" ] && prefix_runs_32_bit_programs; then
    echo "wine session: the prefix is ready"
    exit 0
  fi
  if [ -e "$stamp" ]; then
    echo "wine session: the prefix fails its check; making it afresh. The check said:"
    cat "$dir/check.log"
  fi
  if make_prefix && prefix_runs_32_bit_programs; then
    touch "$stamp"
    exit 0
  fi
  echo "wine session: Wine cannot run a 32-bit program here (the Windows build's tests need it):" >&2
  cat "$dir/check.log" >&2
  echo "Is qemu-user 8.1 or later registered for 32-bit programs? tools/install-deps.sh check sees to it." >&2
  exit 1
  ;;
stop)
  end_wine_server
  stop_xvfb
  ;;
*)
  echo "wine_session.sh: unknown action '$action' (start or stop)" >&2
  exit 2
  ;;
esac
