#!/usr/bin/env bash
# Cross-builds the engine's decoder libraries (and the FFT) for 32-bit Windows from Debian's
# source packages: static, i686-w64-mingw32 with the posix thread model, into a cache prefix
# outside the repository, each with its licence texts for the folder users get. Each library
# leaves a stamp (version and recipe revision), so a re-run only builds what changed. Needs what
# scripts/install-deps.sh installs.
#   build-win-deps.sh [native]
# With "native", the same recipe builds, for this machine, the libraries marked so in the table
# (Debian has no -dev package of one, and another's asserts abort where the shipped build plays
# on) into their own prefix, for the native build and tests.
set -euo pipefail

target=${1:-windows}
jobs=$(nproc)
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ "$target" = native ]; then
  prefix=${ZVONLET_NATIVE_DEPS:-/var/cache/zvonlet/native-deps}
else
  prefix=${ZVONLET_WIN_DEPS:-/var/cache/zvonlet/win32-deps}
fi
work=${prefix}.build
host=i686-w64-mingw32
toolchain=$repo/cmake/toolchain-i686-mingw.cmake

# Name, pinned Debian version, recipe revision (bump it when a recipe changes), the licence of
# what the engine links (its text goes beside the programs, see cmake/distribution.cmake), then
# optional words: "native" marks a library built natively too, and a suite's name a version that
# only a later Debian suite carries. The FFT comes first: it is the quickest and the spectrum
# needs it. SDL_mixer's source is built only for the TiMidity synthesizer in it.
libraries=(
  "kissfft 131.1.0-4.1~deb12u1 2 BSD-3-Clause"
  "libogg 1.3.5-3 2 BSD-3-Clause"
  "libvorbis 1.3.7-1 2 BSD-3-Clause"
  "speex 1.2.1-2 1 BSD-3-Clause"
  "opus 1.3.1-3 2 BSD-3-Clause"
  "opusfile 0.12-4 2 BSD-3-Clause"
  "flac 1.4.2+ds-2 2 BSD-3-Clause"
  "mpg123 1.31.2-1+deb12u1 2 LGPL-2.1"
  "ffmpeg 7:5.1.9-0+deb12u1 5 LGPL-2.1-or-later"
  "libopenmpt 0.6.9-1 1 BSD-3-Clause"
  "zlib 1:1.2.13.dfsg-1 1 Zlib"
  # Bookworm's own upload (0.6.3-6) lacks its upstream tarball in the archive; the next suite's
  # carries the same upstream release.
  "game-music-emu 0.6.3-7 3 LGPL-2.1-or-later trixie native"
  "libsdl2-mixer 2.6.2+dfsg-2 4 LGPL-2.1-or-later native"
)

log() { echo "build-win-deps: $*"; }

mkdir -p "$prefix/stamps" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/share/licenses" "$work"
# One build at a time: several build scripts may start this at once.
exec 9>"$prefix/.lock"
flock 9

# pkg-config that sees the cross prefix only, never the host's .pc files.
pkg_config=$prefix/bin/$host-pkg-config
cat > "$pkg_config.new" <<EOF
#!/bin/sh
PKG_CONFIG_LIBDIR='$prefix/lib/pkgconfig' PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR= exec pkg-config "\$@"
EOF
chmod +x "$pkg_config.new"
mv "$pkg_config.new" "$pkg_config"

export PKG_CONFIG=$pkg_config PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
cmake_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_BINDIR=bin)
if [ "$target" != native ]; then
  export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
  cmake_flags+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZVONLET_WIN_DEPS="$prefix")
else
  # Natively the static libraries go into the engine's shared library.
  export AR=ar
  cmake_flags+=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON)
fi
autotools_flags=(--host="$host" --prefix="$prefix" --enable-static --disable-shared)

# The files a .dsc lists, verified by their sha256. Only the upstream signature may be missing
# (the archive has none for some packages): it is not needed, the checksums are.
verify_dsc() {
  local dsc=$1 line sum size file ok=0
  [ -f "$dsc" ] || return 1
  while read -r sum size file; do
    if [ ! -f "$file" ]; then
      case $file in *.asc) continue ;; esac
      ok=1
      continue
    fi
    echo "$sum  $file" | sha256sum --quiet -c - || ok=1
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  # The section must not be empty: a .dsc without checksums proves nothing.
  grep -q '^Checksums-Sha256:' "$dsc" || ok=1
  return $ok
}

# apt with a private list of one later suite's source packages, from the same archive and with
# the same keys as this machine's own: its signed index vouches for the .dsc as usual, and the
# machine's own lists stay as they are.
later_suite_apt() {
  local suite=$1
  shift
  local dir=$work/apt-$suite archive
  if [ ! -f "$dir/parts/$suite.sources" ]; then
    archive=$(. /etc/os-release && apt-get indextargets --format '$(REPO_URI)' 'Created-By: Sources' \
      'Component: main' "Release: $VERSION_CODENAME" | head -n 1)
    [ -n "$archive" ] || { echo "build-win-deps: no deb-src entry of the archive to follow" >&2; return 1; }
    mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache"
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' "$archive" "$suite" \
      /usr/share/keyrings/debian-archive-keyring.gpg > "$dir/parts/$suite.sources"
  fi
  apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$dir/parts" -o Dir::State::Lists="$dir/lists" \
    -o Dir::Cache="$dir/cache" "$@"
}

fetch_source() {
  local name=$1 version=$2 dir=$3 suite=${4:-}
  local dsc=${name}_${version#*:}.dsc
  mkdir -p "$work/downloads"
  (
    cd "$work/downloads"
    if ! verify_dsc "$dsc" 2>/dev/null; then
      # Exits non-zero when only the upstream .asc is missing; the checksums below decide.
      if [ -n "$suite" ]; then
        later_suite_apt "$suite" update -q >/dev/null
        later_suite_apt "$suite" source -q --download-only "$name=$version" >/dev/null 2>&1 || true
      else
        if ! apt-cache showsrc "$name" 2>/dev/null | grep -qx "Version: $version"; then
          apt-get update -q >/dev/null
        fi
        apt-get source -q --download-only "$name=$version" >/dev/null 2>&1 || true
      fi
      verify_dsc "$dsc" || { echo "build-win-deps: $name $version: source missing or checksum mismatch" >&2; exit 1; }
    fi
    rm -rf "$dir"
    # Quiet unless it fails: some Debian patches draw harmless warnings.
    if ! unpacked=$(dpkg-source --no-check -x "$dsc" "$dir" 2>&1); then
      echo "$unpacked" >&2
      exit 1
    fi
  )
}

# The upstream licence files named (paths in the source tree) and Debian's copyright file, as one
# text in $prefix/share/licenses/NAME/LICENSE.txt, and the source package it came from in
# .../NAME/package ("name version licence").
install_licenses() {
  local dir=$prefix/share/licenses/$name file
  rm -rf "$dir"
  mkdir -p "$dir"
  {
    echo "$name, linked into fmodex.dll, is under $licence. Built from Debian's source package"
    echo "$name $version; its licence files follow, then Debian's copyright file."
    for file in "$@" debian/copyright; do
      printf '\n==== %s\n\n' "$file"
      cat "$file"
    done
  } > "$dir/LICENSE.txt"
  echo "$name $version $licence" > "$dir/package"
}

# The LGPL asks that changed files say so: our patches of a library (deps/FOLDER/MEND.patch)
# follow its licence texts.
append_changes() {
  local folder=$1 mend
  shift
  for mend in "$@"; do
    printf '\n==== Changed for Zvonlet: deps/%s/%s.patch\n\n' "$folder" "$mend"
    cat "$repo/deps/$folder/$mend.patch"
  done >> "$prefix/share/licenses/$name/LICENSE.txt"
}

build_kissfft() {
  cmake -S . -B build "${cmake_flags[@]}" -DKISSFFT_DATATYPE=float -DKISSFFT_STATIC=ON -DKISSFFT_OPENMP=OFF \
    -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_PKGCONFIG=ON
  cmake --build build -j"$jobs"
  cmake --install build
  install_licenses COPYING LICENSES/BSD-3-Clause
}

build_libogg() {
  ./configure "${autotools_flags[@]}"
  make -j"$jobs"
  make install
  install_licenses COPYING
}

build_libvorbis() {
  ./configure "${autotools_flags[@]}" --disable-docs --disable-examples --disable-oggtest
  make -j"$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
  install_licenses COPYING
}

# Only the codec library: speexenc and speexdec, with their Ogg and resampler needs, stay out.
build_speex() {
  ./configure "${autotools_flags[@]}" --disable-binaries
  make -j"$jobs" -C libspeex
  make -C libspeex install
  make -C include install
  make install-pkgconfigDATA
  install_licenses COPYING
}

# Debian's flags add _FORTIFY_SOURCE=2, which then needs libssp at link time.
build_opus() {
  CFLAGS="-O2 -D_FORTIFY_SOURCE=0" ./configure "${autotools_flags[@]}" --disable-doc --disable-extra-programs
  make -j"$jobs"
  make install
  install_licenses COPYING
}

build_opusfile() {
  CFLAGS="-O2 -D_FORTIFY_SOURCE=0" ./configure "${autotools_flags[@]}" --disable-http --disable-examples \
    --disable-doc
  make -j"$jobs"
  make install
  install_licenses COPYING
}

# Its autotools build wants automake after Debian's patches; CMake does not. The hardening
# defaults leave __stack_chk_* and __memset_chk undefined with mingw.
build_flac() {
  cmake -S . -B build "${cmake_flags[@]}" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DBUILD_CXXLIBS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF \
    -DWITH_FORTIFY_SOURCE=OFF
  cmake --build build -j"$jobs"
  cmake --install build
  install_licenses COPYING.Xiph
}

# There is no switch to leave out libout123, libsyn123 and the programs: build and install only
# libmpg123. The decoder is chosen at run time among the x86 ones.
build_mpg123() {
  ./configure "${autotools_flags[@]}" --with-cpu=x86 --disable-modules --with-audio=dummy --disable-network \
    --disable-components --enable-libmpg123 ||
    ./configure "${autotools_flags[@]}" --with-cpu=x86 --disable-modules --with-audio=dummy --disable-network
  make -j"$jobs" src/libmpg123/libmpg123.la
  install -m 644 src/libmpg123/.libs/libmpg123.a "$prefix/lib/"
  install -m 644 src/include/mpg123.h src/include/fmt123.h "$prefix/include/" 2>/dev/null ||
    install -m 644 src/libmpg123/mpg123.h src/libmpg123/fmt123.h "$prefix/include/"
  install -m 644 libmpg123.pc "$prefix/lib/pkgconfig/"
  install_licenses COPYING
}

# Only what reads the formats the engine plays from our own I/O: no programs, encoders, devices,
# protocols, filters or external libraries, and nothing GPL or non-free (configure then refuses
# GPL parts). DSD, the speech codecs and the ADPCM/PCM codecs of WAV, AIFF-C and ASF are in; the
# hand-written WAV reader keeps plain PCM. HLS stations send MPEG-TS (AAC or MP3) and fragmented MP4
# (AAC, FLAC or Opus) segments; the titles in a TS segment's timed-ID3 stream need nothing more, as
# the MPEG-TS demuxer itself hands out that data stream's packets.
ffmpeg_demuxers=mov,aac,asf,aiff,ape,wv,mpc,mpc8,tta,dsf,iff,wav,mpegts
ffmpeg_parsers=aac,mpegaudio,g723_1,g729,gsm
ffmpeg_decoders=aac,aac_latm,mp3float,flac,opus,alac,wmav1,wmav2,wmapro,wmalossless,ape,wavpack,mpc7,mpc8,tta,\
dsd_lsbf,dsd_msbf,dsd_lsbf_planar,dsd_msbf_planar,pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms,adpcm_ima_qt,\
gsm,gsm_ms,g723_1,g729,adpcm_g722,adpcm_g726,adpcm_g726le,truespeech,qcelp,adpcm_yamaha,adpcm_swf,adpcm_ct,\
adpcm_ima_oki,adpcm_ima_dk3,adpcm_ima_dk4,adpcm_ima_ws,\
pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be
build_ffmpeg() {
  # libavutil's random seed is its only use of bcrypt, and nothing the engine calls asks for one
  # (its clock-based seed stands in); an import of bcrypt.dll, which has no configure switch, loads
  # it and under Wine its GnuTLS into the player at start.
  sed -i '/^check_lib bcrypt /{N;s/.*/disable bcrypt/}' configure
  ./configure --prefix="$prefix" --enable-cross-compile --cross-prefix="$host-" --cc="$CC" --cxx="$CXX" \
    --arch=x86 --target-os=mingw32 --pkg-config="$pkg_config" --enable-static --disable-shared \
    --disable-autodetect --disable-everything --disable-programs --disable-doc --disable-network \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample --disable-postproc \
    --disable-debug --disable-w32threads --disable-pthreads \
    --enable-demuxer="$ffmpeg_demuxers" --enable-parser="$ffmpeg_parsers" --enable-decoder="$ffmpeg_decoders"
  # The engine is shipped under the LGPL's terms: a build with GPL or non-free parts must not pass.
  # (errexit does not hold in a function run as a condition, so each check returns.)
  grep -qx '#define CONFIG_GPL 0' config.h && grep -qx '#define CONFIG_NONFREE 0' config.h || return 1
  grep -qx '#define HAVE_BCRYPT 0' config.h || return 1
  make -j"$jobs"
  make install
  install_licenses LICENSE.md COPYING.LGPLv2.1
}

# Only the library: its player, examples and the optional codecs (the engine has its own) stay out.
build_libopenmpt() {
  CXXFLAGS="-O2 -D_FORTIFY_SOURCE=0" ./configure "${autotools_flags[@]}" --disable-openmpt123 --disable-examples \
    --disable-tests --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
    --without-vorbisfile --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile \
    --without-flac
  make -j"$jobs"
  make install
  install_licenses LICENSE
}

# zlib's own configure knows mingw from CHOST; only the static library, for the game-music
# emulators' gzip-compressed files (VGZ).
build_zlib() {
  CHOST=$host ./configure --static --prefix="$prefix"
  make -j"$jobs" libz.a
  make install
  install_licenses LICENSE
}

# Every emulator in, and zlib for VGZ; the sanitizer its CMake turns on by default is no part of
# a release build. Of its three YM2612 (Mega Drive FM) emulators MAME's is GPL: the LGPL Nuked
# one is named, and the library must hold no other. Our mends (deps/game-music-emu/) keep damaged
# files within bounds: the PC Engine's and the Game Boy's processors keep their program counters
# in 16 bits, so that code running past the top of memory wraps as on the consoles instead of
# running past the emulators' page tables; a GYM's last command, cut off by the end of the file,
# is not read past it; a VGM's writes to a chip its header does not clock are dropped, and its
# data offset, data blocks and PCM seeks stop at the end of the file, a loop said to start outside
# its commands is none, and a stream that packs more than a few commands a sample (a loop without a
# wait would never end) ends there; an AY's data block whose
# bytes lie outside the file is left out. And an SPC author's first
# letter is kept when it is above 127, as every Cyrillic one is (libgme's char is signed); the
# fade that an SPC's tag, an AY's track or an NSFE's fade chunk gives is reported (fade_length) and
# can be set (gme_set_fade_msecs), as libgme's later releases do.
build_game-music-emu() {
  local mends=(pc-wraps gym-end vgm-bounds vgm-stalls spc-author fade-length ay-nsfe-fades ay-blocks) mend
  for mend in "${mends[@]}"; do patch -p1 < "$repo/deps/game-music-emu/$mend.patch"; done
  cmake -S . -B build "${cmake_flags[@]}" -DENABLE_UBSAN=OFF -DGME_YM2612_EMU=Nuked
  cmake --build build -j"$jobs"
  cmake --install build
  grep -q -- -lz "$prefix/lib/pkgconfig/libgme.pc"
  local members
  members=$("$AR" t "$prefix/lib/libgme.a")
  grep -q Ym2612_Nuked <<<"$members" && ! grep -q Ym2612_MAME <<<"$members"
  install_licenses license.txt
  append_changes game-music-emu "${mends[@]}"
}

# Only TiMidity's code, over our own stand-in for the parts of SDL it uses (deps/timidity/), with
# its sample counting in 64 bits so that a long gap between events does not refuse the song.
build_libsdl2-mixer() {
  patch -p1 < "$repo/deps/timidity/long-gaps.patch"
  cmake -S "$repo/deps/timidity" -B build "${cmake_flags[@]}" -DTIMIDITY_SOURCE_DIR="$PWD"
  cmake --build build -j"$jobs"
  cmake --install build
  install_licenses src/codecs/timidity/README src/codecs/timidity/COPYING /usr/share/common-licenses/LGPL-2.1
  append_changes timidity long-gaps
}

started=$SECONDS
declare -A listed
for entry in "${libraries[@]}"; do
  read -r name version revision licence options <<<"$entry"
  suite= hosts=
  for word in ${options:-}; do
    if [ "$word" = native ]; then hosts=native; else suite=$word; fi
  done
  [ "$target" = native ] && [ "$hosts" != native ] && continue
  listed[$name]=1
  stamp=$prefix/stamps/$name
  wanted="$version r$revision"
  # A build whose licence text went missing (a script with a shorter list ran on this prefix)
  # is built again, so that the folder users get keeps it.
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/share/licenses/$name/package" ]; then
    continue
  fi
  log "$name $version"
  began=$SECONDS
  rm -f "$stamp"
  src=$work/src/$name
  mkdir -p "$work/src"
  fetch_source "$name" "$version" "$src" "$suite"
  build_log=$work/$name.log
  if ! (cd "$src" && set -x && "build_$name") >"$build_log" 2>&1; then
    tail -n 40 "$build_log" >&2
    echo "build-win-deps: $name failed; the whole log is $build_log" >&2
    exit 1
  fi
  echo "$wanted" > "$stamp"
  rm -rf "$src"
  log "$name built in $((SECONDS - began)) s"
done
# The MIDI sound bank beside the engine: Debian's freepats package as it installs (apt checks the
# package against the archive's signed index), unpacked into share/freepats with its licence: the
# GUS patches are GPL-2+ with an exception for the music played with them, and are shipped as data
# beside fmodex.dll, not linked into it.
freepats_version=20060219-4
bank=$prefix/share/freepats
if [ "$target" != native ] && { [ "$(cat "$prefix/stamps/freepats" 2>/dev/null)" != "$freepats_version" ] || [ ! -f "$bank/package" ]; }; then
  log "freepats $freepats_version"
  rm -f "$prefix/stamps/freepats"
  mkdir -p "$work/downloads"
  deb=$work/downloads/freepats_${freepats_version}_all.deb
  if [ ! -f "$deb" ]; then
    (cd "$work/downloads" && { apt-get download -q "freepats=$freepats_version" >/dev/null 2>&1 ||
      { apt-get update -q >/dev/null && apt-get download -q "freepats=$freepats_version" >/dev/null; }; })
  fi
  rm -rf "$bank"
  dpkg-deb -x "$deb" "$bank"
  {
    echo "freepats, the MIDI sound bank in the midi folder, is under the GPL version 2 or later with the"
    echo "exception below. Debian package freepats $freepats_version, whose source is Debian's source package"
    echo "freepats $freepats_version (on Debian: apt-get source freepats=$freepats_version); its copyright file"
    echo "follows, then the GPL."
    printf '\n==== debian/copyright\n\n'
    cat "$bank/usr/share/doc/freepats/copyright"
    printf '\n==== GPL-2\n\n'
    cat /usr/share/common-licenses/GPL-2
  } > "$bank/LICENSE.txt"
  echo "freepats $freepats_version GPL-2.0-or-later" > "$bank/package"
  echo "$freepats_version" > "$prefix/stamps/freepats"
fi
# A library taken off the list takes its licence text with it.
for dir in "$prefix"/share/licenses/*; do
  [ -d "$dir" ] || continue
  [ -n "${listed[$(basename "$dir")]:-}" ] || rm -rf "$dir"
done
log "up to date in $prefix ($((SECONDS - started)) s)"
