#!/usr/bin/env bash
# Sets everything up and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BIN=${FARDELLO_BUILD_DIR:-build}/src/app/ui/fardello
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting fardello on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a "$BIN" "$@"
fi
exec "$BIN" "$@"
