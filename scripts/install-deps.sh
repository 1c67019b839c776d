#!/usr/bin/env bash
# Installs, idempotently, everything Zvonlet's build and tests need on Debian 12 (run as root).
set -euo pipefail

packages=(
  # native build and unit tests
  cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # native decoders
  libmpg123-dev libogg-dev libvorbis-dev libspeex-dev libflac-dev libopusfile-dev libkissfft-dev
  libavformat-dev libavcodec-dev libavutil-dev libopenmpt-dev libgme0 zlib1g-dev
  # the native build's TLS for https stations and AES for encrypted segments; test certificates
  libgnutls28-dev nettle-dev openssl
  # the MIDI sound bank (for Windows it is unpacked from the same package) and the reference player
  freepats wildmidi
  # 32-bit Windows cross build and cross-built decoder sources
  mingw-w64 g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix dpkg-dev autoconf automake libtool nasm
  # the Windows installer
  nsis
  # running and driving the player under Wine
  wine wine32:i386 xvfb x11-utils xdotool imagemagick openbox
  # sound, fixtures and the radio station
  pulseaudio pulseaudio-utils sox libsox-fmt-mp3 lame flac vorbis-tools opus-tools speex icecast2 ezstream
  python3 python3-numpy mpg123 mpv ffmpeg wavpack musepack-tools openmpt123 lighttpd
  # https for the HLS station
  lighttpd-mod-openssl
  # the load benchmark's busy processes
  stress-ng
)

missing() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
  done
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

# The decoder libraries are cross-built for Windows from their source packages.
if [ -n "$(bash "$(dirname "$0")/apt-deb-src.sh")" ]; then
  need_update=1
fi

todo=$(missing)
if [ -n "$todo" ] || [ -n "${need_update:-}" ]; then
  apt-get update -q || true
fi
todo=$(missing)
if [ -n "$todo" ]; then
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $todo
fi
