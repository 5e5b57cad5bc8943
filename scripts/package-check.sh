#!/usr/bin/env bash
# The Debian package, tried as a user gets it: builds it from the build folder, installs it
# with apt-get, runs the installed fardello-pack and starts the installed fardello on the
# offscreen platform, then removes the package again, whatever happened in between.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FARDELLO_BUILD_DIR:-build}
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
start=$(date +%s)

if dpkg-query -W -f='${Status}' fardello 2>/dev/null | grep -q "install ok installed"; then
  echo "package-check: a fardello package is installed already; it would be removed. Stopping." >&2
  exit 1
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq fardello >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

rm -f "$BUILD_DIR"/fardello_*.deb
if ! (cd "$BUILD_DIR" && cpack -G DEB) >"$work/cpack.out" 2>&1; then
  cat "$work/cpack.out" >&2
  exit 1
fi
deb=$(realpath "$BUILD_DIR"/fardello_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package-check: built $(basename "$deb")"
echo "package-check: depends on $(dpkg-deb -f "$deb" Depends)"

DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$deb" >/dev/null

# A home of its own, so that the run touches nobody's settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME"

said=$(/usr/bin/fardello-pack --version)
if [ "$said" != "fardello-pack (Fardello) $version" ]; then
  echo "package-check: fardello-pack --version said '$said', expected version $version" >&2
  exit 1
fi
echo "package-check: $said"
said=$(/usr/bin/fardello-archive --version)
if [ "$said" != "fardello-archive (Fardello) $version" ]; then
  echo "package-check: fardello-archive --version said '$said', expected version $version" >&2
  exit 1
fi
# No catalog yet: the list of media is empty, and that is no failure.
/usr/bin/fardello-archive media >/dev/null
echo "package-check: $said"

# The window starts, takes its first activation (which records the program's path in the
# settings) and keeps running until it is told to stop.
QT_QPA_PLATFORM=offscreen /usr/bin/fardello >"$work/fardello.out" 2>&1 &
pid=$!
hive="$XDG_CONFIG_HOME/Tarnwell/HKEY_CURRENT_USER.reg"
for _ in $(seq 1 100); do
  if [ -f "$hive" ] && grep -q '/usr/bin/fardello' "$hive"; then break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" && rc=0 || rc=$?
  pid=""
  echo "package-check: the installed fardello ended by itself (status $rc):" >&2
  cat "$work/fardello.out" >&2
  exit 1
fi
if ! grep -q '/usr/bin/fardello' "$hive" 2>/dev/null; then
  echo "package-check: the installed fardello did not reach its first activation" >&2
  cat "$work/fardello.out" >&2
  exit 1
fi
kill -TERM "$pid"
wait "$pid" && rc=0 || rc=$?
pid=""
# A signal runs the program's close, after which it ends normally.
if [ "$rc" -ne 0 ]; then
  echo "package-check: the installed fardello ended with status $rc" >&2
  cat "$work/fardello.out" >&2
  exit 1
fi
# An installed copy keeps its settings at close; a portable one would have removed them.
if ! grep -q '/usr/bin/fardello' "$hive" 2>/dev/null; then
  echo "package-check: the installed fardello took itself for a portable copy" >&2
  exit 1
fi
echo "package-check: the installed fardello started, counted as installed, and stopped"

DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq fardello >/dev/null
if [ -e /usr/bin/fardello ] || [ -e /usr/share/applications/fardello.desktop ]; then
  echo "package-check: files left behind after removing the package" >&2
  exit 1
fi
echo "package-check: installed, run and removed in $(( $(date +%s) - start )) s"
