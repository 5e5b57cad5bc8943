#!/usr/bin/env bash
# The one list of Debian 12 packages that building, running and testing Fardello need.
# Installs only what is missing, so a second run costs nothing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # the icon's pixel sizes, rendered from its drawing; the package (dpkg-shlibdeps)
  librsvg2-bin dpkg-dev
  # installing: caches of the file type and the desktop entry; checking what was installed
  shared-mime-info desktop-file-utils appstream xdg-utils libfile-mimeinfo-perl groff-base
  # the packer's graft-point lists are tried on a real image
  xorriso
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the throwaway certificate authority of the web tests
  openssl
  # real encoders for the audio fixtures
  sox libsox-fmt-all lame vorbis-tools sndfile-programs
  # Ogg Vorbis support at run time
  libvorbisfile3
  # Qt's own texts (message box buttons, file dialogs) in the language the user picks
  qt6-translations-l10n
  # the burner: data discs and images, audio CDs, decoding tracks
  xorriso cdrskin ffmpeg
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
