#!/usr/bin/env bash
# Sets everything up, installs the program for the current user (prefix ~/.local, where the
# desktop lists it) and starts the installed copy.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
PREFIX="$HOME/.local"
cmake --install "${FARDELLO_BUILD_DIR:-build}" --prefix "$PREFIX" >/dev/null
BIN="$PREFIX/bin/fardello"
echo "Installed into $PREFIX; starting $BIN" >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting fardello on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a "$BIN" "$@"
fi
exec "$BIN" "$@"
