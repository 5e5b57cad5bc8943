#!/usr/bin/env bash
# Makes the manual's pictures from the real window (no display needed) into data/manual/,
# one folder per language. Run it after a change the pictures show, and commit them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FARDELLO_BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target fardello-manual-shots
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/src/app/ui/fardello-manual-shots" "${1:-data/manual}" "${@:2}"
