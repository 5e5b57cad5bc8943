#!/usr/bin/env bash
# Rebuilds the flag BMPs from render_flags.cpp (the BMPs are committed; the build only reads them).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC render_flags.cpp -o "$tmp/render_flags" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_flags" .
