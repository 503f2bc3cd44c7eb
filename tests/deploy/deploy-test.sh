#!/bin/bash
# deploy-test.sh CASE BUILD_DIR PACKAGE_ROOT
#
# package: builds the Debian packages, unpacks them into PACKAGE_ROOT with
#   dpkg -x and starts the unpacked station offscreen against the unpacked
#   suite simulator until it is ready for a login, with XDG_DATA_DIRS naming
#   another folder before the package's share folder.
# supervisor-*: the unpacked supervisor loop around the unpacked station.
# unit-verifies: systemd-analyze --user verify on the unpacked user unit.
set -u
case_name=$1
build=$2
root=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 0
}

work=$(mktemp -d /tmp/vantor-deploy-XXXXXX)
pids=()
# Process groups of the supervisors: whatever a station starts (a report
# window after a crash) ends with them.
groups=()
cleanup() {
  local pid
  for pid in "${groups[@]}"; do kill -KILL -- "-$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  # A crashed station's report window runs in a session of its own; its
  # report lies in this test's folder.
  pkill -KILL -f -- "--report $work" 2>/dev/null || true
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# Seconds to wait, a file and a pattern: true once the file holds the pattern
# `count` times (default 1).
wait_for() {
  local seconds=$1 file=$2 pattern=$3 count=${4:-1} i n
  for ((i = 0; i < seconds * 10; i++)); do
    n=$(grep -c -- "$pattern" "$file" 2>/dev/null)
    [ "${n:-0}" -ge "$count" ] && return 0
    sleep 0.1
  done
  return 1
}

# Private HOME and XDG folders; the package's share folder comes second.
isolate() {
  export HOME="$work/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_STATE_HOME="$HOME/.local/state" XDG_CONFIG_DIRS="$work/etc-xdg"
  export XDG_RUNTIME_DIR="$work/runtime"
  export XDG_DATA_DIRS="$work/other:$root/usr/share"
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$work/other/applications"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# The unpacked suite simulator on $1 and acceptor emulator, and the settings
# that point the station at both (every other COM port on a path that does
# not exist, so no real serial port is touched).
start_peers() {
  local address=$1 n
  "$root/usr/bin/suite-sim" --listen "$address" >"$work/sim.out" 2>&1 &
  pids+=($!)
  wait_for 20 "$work/sim.out" "^READY" || fail "the suite simulator did not start: $(cat "$work/sim.out")"
  mkfifo "$work/acceptor.in"
  "$root/usr/bin/acceptor-sim" --link "$work/acceptor-tty" <"$work/acceptor.in" >"$work/acceptor.out" 2>&1 &
  pids+=($!)
  exec 3>"$work/acceptor.in"
  wait_for 20 "$work/acceptor.out" "^pty " || fail "the acceptor emulator did not start: $(cat "$work/acceptor.out")"
  local settings="$XDG_CONFIG_HOME/Zavorin/Zavorin Vantor/Vantor Coins"
  mkdir -p "$settings"
  {
    printf '[Misc]\r\nServer=%s\r\nComPort=3\r\nLanguage=eng\r\n[Ports]\r\n' "$address"
    for n in $(seq 1 20); do
      if [ "$n" = 3 ]; then
        printf 'COM3=%s\r\n' "$work/acceptor-tty"
      else
        printf 'COM%s=/nonexistent/vantor-tty%s\r\n' "$n" "$n"
      fi
    done
  } >"$settings/VantorCoins.ini"
}

need_package() {
  [ -x "$root/usr/bin/VantorCoins" ] || fail "the packages are not unpacked in $root (run Deploy.PackageInstallsAndStarts)"
}

ready="Vantor Coins: ready for a login"

case_package() {
  echo "building the packages"
  cmake --build "$build" --target package >"$work/package.log" 2>&1 || {
    cat "$work/package.log"
    fail "cmake --build --target package failed"
  }
  local station tools
  station=$(ls "$build"/vantor-coins_*.deb 2>/dev/null | head -1)
  tools=$(ls "$build"/vantor-coins-tools_*.deb 2>/dev/null | head -1)
  [ -n "$station" ] && [ -n "$tools" ] || fail "no packages in $build: $(ls "$build")"
  rm -rf "$root"
  mkdir -p "$root"
  dpkg -x "$station" "$root" && dpkg -x "$tools" "$root" || fail "dpkg -x failed"

  local f
  for f in usr/bin/VantorCoins usr/bin/vantor-coins-supervisor "usr/share/Zavorin/Zavorin Vantor/language.txt" \
    "usr/share/Zavorin/Zavorin Vantor/userlanguage.txt" usr/share/applications/vantor-coins.desktop \
    etc/xdg/autostart/vantor-coins.desktop usr/lib/systemd/user/vantor-coins.service; do
    [ -e "$root/$f" ] || fail "the station package lacks /$f"
  done
  for f in suite-sim acceptor-sim card-sim; do
    [ -x "$root/usr/bin/$f" ] || fail "the tools package lacks /usr/bin/$f"
    dpkg-deb -c "$station" | grep -q "/usr/bin/$f\$" && fail "the station package holds the test tool $f"
  done
  local depends recommends
  depends=$(dpkg-deb -f "$station" Depends)
  recommends=$(dpkg-deb -f "$station" Recommends)
  echo "Depends: $depends"
  echo "Recommends: $recommends"
  for f in libqt6core6 libqt6widgets6 libqt6network6 libqt6serialport6 cups-client; do
    grep -q "$f" <<<"$depends" || fail "Depends lacks $f"
  done
  grep -q pcscd <<<"$recommends" || fail "Recommends lacks pcscd"
  [ "$(dpkg-deb -f "$station" Version)" = 4.01 ] || fail "version $(dpkg-deb -f "$station" Version), not 4.01"
  dpkg-deb -I "$station" conffiles | grep -qx /etc/xdg/autostart/vantor-coins.desktop ||
    fail "the autostart entry is not a conffile"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/vantor-coins.desktop" \
      "$root/etc/xdg/autostart/vantor-coins.desktop" || fail "desktop-file-validate"
  fi

  isolate
  start_peers 127.0.16.1
  "$root/usr/bin/VantorCoins" 2>"$work/station.err" &
  local station_pid=$!
  pids+=($station_pid)
  wait_for 60 "$work/station.err" "$ready" || fail "the unpacked station did not become ready: $(cat "$work/station.err")"
  grep -q "Language file" "$work/station.err" && fail "a language file was not found: $(cat "$work/station.err")"
  [ -e "$work/other/Zavorin" ] && fail "the station made its common folder in the first data folder"
  kill -KILL "$station_pid"
  echo "the unpacked station is ready for a login, language files from $root/usr/share"
}

# Starts the unpacked supervisor loop with its output in $work/supervisor.err.
start_supervisor() {
  setsid "$root/usr/bin/vantor-coins-supervisor" --loop "$@" 2>"$work/supervisor.err" &
  supervisor=$!
  pids+=($supervisor)
  groups+=($supervisor)
}

station_of() {
  ps -o pid=,comm= --ppid "$1" | awk '$2 == "VantorCoins" { print $1 }' | head -1
}

# A process that has ended but is not yet reaped counts as ended.
alive() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null)
  [ -n "$state" ] && [ "${state:0:1}" != Z ]
}

restart_after() {
  local signal=$1 first second started
  isolate
  start_peers "$2"
  start_supervisor
  wait_for 60 "$work/supervisor.err" "$ready" || fail "the station did not become ready: $(cat "$work/supervisor.err")"
  first=$(station_of "$supervisor")
  [ -n "$first" ] || fail "no station under the supervisor"
  started=$(date +%s%N)
  kill -"$signal" "$first"
  wait_for 10 "$work/supervisor.err" "$ready" 2 || fail "not ready again within 10 s of SIG$signal: $(cat "$work/supervisor.err")"
  echo "ready again $((($(date +%s%N) - started) / 1000000)) ms after SIG$signal"
  second=$(station_of "$supervisor")
  [ -n "$second" ] && [ "$second" != "$first" ] || fail "no new station under the supervisor"
  # The end of the session: the supervisor ends the station and itself.
  kill -TERM "$supervisor"
  local i
  for ((i = 0; i < 100; i++)); do
    alive "$supervisor" || alive "$second" || break
    sleep 0.1
  done
  alive "$second" && fail "the station outlived its supervisor's SIGTERM"
  wait "$supervisor"
  local status=$?
  [ $status -eq 0 ] || fail "the supervisor ended with $status after SIGTERM"
  cat "$work/supervisor.err"
}

# Waits for the supervisor to end; its exit code in $status.
supervisor_ends() {
  local i
  for ((i = 0; i < 300; i++)); do
    alive "$supervisor" || break
    sleep 0.1
  done
  alive "$supervisor" && fail "$1: the supervisor is still running: $(cat "$work/supervisor.err")"
  wait "$supervisor"
  status=$?
}

case_stays_down() {
  isolate
  start_peers 127.0.16.4

  # The end of the session: SIGTERM to the station.
  start_supervisor
  wait_for 60 "$work/supervisor.err" "$ready" || fail "the station did not become ready: $(cat "$work/supervisor.err")"
  kill -TERM "$(station_of "$supervisor")"
  supervisor_ends "SIGTERM"
  [ $status -eq 0 ] || fail "SIGTERM: the supervisor ended with $status"
  sleep 1
  [ "$(grep -c "$ready" "$work/supervisor.err")" -eq 1 ] || fail "SIGTERM: started again"
  echo "SIGTERM: stays down"

  # A failed start: another copy runs, so this one ends with 1.
  "$root/usr/bin/VantorCoins" 2>"$work/first.err" &
  local first=$!
  pids+=($first)
  wait_for 60 "$work/first.err" "$ready" || fail "the first copy did not become ready: $(cat "$work/first.err")"
  start_supervisor
  supervisor_ends "a failed start"
  [ $status -eq 1 ] || fail "a failed start: the supervisor ended with $status"
  [ "$(grep -c "already running" "$work/supervisor.err")" -eq 1 ] || fail "a failed start: started again: $(cat "$work/supervisor.err")"
  kill -KILL "$first"
  echo "exit 1: stays down"

  # Exit 0 and exit 2 of the real program (--version, a wrong option).
  start_supervisor --version
  supervisor_ends "exit 0"
  [ $status -eq 0 ] || fail "exit 0: the supervisor ended with $status"
  [ "$(grep -c "ended normally" "$work/supervisor.err")" -eq 1 ] || fail "exit 0: $(cat "$work/supervisor.err")"
  start_supervisor --no-such-option
  supervisor_ends "exit 2"
  [ $status -eq 2 ] || fail "exit 2: the supervisor ended with $status"
  [ "$(grep -c "Unknown option" "$work/supervisor.err")" -eq 1 ] || fail "exit 2: started again: $(cat "$work/supervisor.err")"
  echo "exit 0 and 2: stay down"

  # The crash reporter's exit code 70: a stand-in program that crashes once.
  mkdir -p "$work/bin"
  cp "$root/usr/bin/vantor-coins-supervisor" "$work/bin/"
  cat >"$work/bin/VantorCoins" <<STUB
#!/bin/bash
echo start >>"$work/starts"
[ -e "$work/crashed" ] && exit 0
touch "$work/crashed"
exit 70
STUB
  chmod +x "$work/bin/VantorCoins"
  setsid "$work/bin/vantor-coins-supervisor" --loop 2>"$work/supervisor.err" &
  supervisor=$!
  pids+=($supervisor)
  groups+=($supervisor)
  supervisor_ends "exit 70"
  [ $status -eq 0 ] || fail "exit 70: the supervisor ended with $status"
  [ "$(grep -c start "$work/starts")" -eq 2 ] || fail "exit 70: not started exactly once again: $(cat "$work/supervisor.err")"
  echo "exit 70: started again"
}

case_unit() {
  need_package
  command -v systemd-analyze >/dev/null || skip "systemd-analyze is not installed (package systemd)"
  command -v unshare >/dev/null || skip "unshare is not installed"
  mkdir -p "$work/runtime"
  chmod 700 "$work/runtime"
  # systemd resolves "ExecStart=VantorCoins" on its fixed search path: the
  # unpacked programs are put on it in a private mount namespace.
  if ! unshare --mount true 2>/dev/null; then
    skip "no private mount namespace here (unshare --mount needs CAP_SYS_ADMIN)"
  fi
  local out
  out=$(XDG_RUNTIME_DIR="$work/runtime" unshare --mount bash -c \
    'mount --bind "$1/usr/bin" /usr/local/bin && systemd-analyze --user verify "$1/usr/lib/systemd/user/vantor-coins.service"' \
    verify "$root" 2>&1)
  local status=$?
  [ -n "$out" ] && echo "$out"
  if [ $status -ne 0 ] && grep -q "Failed to initialize manager\|Failed to connect to bus" <<<"$out"; then
    skip "systemd-analyze cannot run in this container"
  fi
  [ $status -eq 0 ] || fail "systemd-analyze --user verify failed"
  [ -z "$out" ] || fail "systemd-analyze --user verify warned"
  echo "systemd-analyze --user verify: clean"
}

case $case_name in
package) case_package ;;
supervisor-restarts-after-sigkill) need_package && restart_after KILL 127.0.16.2 ;;
supervisor-restarts-after-sigsegv) need_package && restart_after SEGV 127.0.16.3 ;;
supervisor-stays-down) need_package && case_stays_down ;;
unit-verifies) case_unit ;;
*) fail "unknown case $case_name" ;;
esac
