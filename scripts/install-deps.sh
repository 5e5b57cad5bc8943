#!/usr/bin/env bash
# The one list of Debian 12 packages that building, running and testing Fardello need.
# Installs only what is missing, so a second run costs nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # web requests (the update check, the links file), with limits on what a server sends
  libcurl4-openssl-dev
  # the LP solver of the "Fewest media" optimiser's pattern bound
  coinor-libclp-dev
  # the icon's pixel sizes, rendered from its drawing; the package (dpkg-shlibdeps)
  librsvg2-bin dpkg-dev
  # installing: caches of the file type and the desktop entry; checking what was installed
  shared-mime-info desktop-file-utils appstream xdg-utils libfile-mimeinfo-perl groff-base
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # bench/compare.sh: peak memory of whole runs
  time
  # the throwaway certificate authority of the web tests
  openssl
  # real encoders for the audio fixtures
  sox libsox-fmt-all lame vorbis-tools sndfile-programs ffmpeg flac musepack-tools opus-tools
  # Ogg Vorbis and Opus support at run time (opened by name), and their headers for the types
  libvorbisfile3 libopusfile0 libogg-dev libvorbis-dev libopusfile-dev
  # Qt's own texts (message box buttons, file dialogs) in the language the user picks
  qt6-translations-l10n
  # fuzzing the parsers: clang with libFuzzer and the sanitizer run-times
  clang-14 libclang-rt-14-dev
  # the archive catalog (SQLite through its C API; the sqlite3 shell makes foreign files in tests)
  libsqlite3-dev sqlite3
  # the burner: data discs and images (and the packer's graft-point lists, tried on a real
  # image), audio CDs; its tracks are decoded with ffmpeg, above; genisoimage writes the
  # layouts of long names that xorriso 1.5.4 gets wrong
  xorriso cdrskin genisoimage
  # a display for the window when none is present, and screenshots
  xvfb xauth x11-apps imagemagick
  # fonts so that widgets render text
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
