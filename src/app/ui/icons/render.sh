#!/usr/bin/env bash
# Rebuilds the PNG icons from render_icons.cpp (the PNGs are committed; the build only reads them).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC render_icons.cpp -o "$tmp/render_icons" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_icons" .
