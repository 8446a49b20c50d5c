#!/usr/bin/env bash
# Installs the packages needed to build and test Musternetz when some are
# missing. On Debian and Ubuntu it uses apt-get (through sudo when not root);
# elsewhere it names what to install and fails.
#   tools/setup.sh        what the program needs (g++, zlib, SDL2)
#   tools/setup.sh fuzz   clang and its fuzzer runtime, for make fuzz
#   tools/setup.sh --tests      also GoogleTest and Google Benchmark, and
#                               Xvfb and xdotool for the window's tests
#   tools/setup.sh --web        also what the browser build needs (Emscripten,
#                               Node and npm, the terminal's font and fontTools,
#                               which cuts it down to the characters shown)
#   tools/setup.sh --browser    also the browsers the page's tests drive
# (options combine: make test asks for --tests --web --browser)
set -euo pipefail
mode=${1:-build}

# command or header to look for -> Debian package
need=(
  "cmd:cmake cmake"
  "cmd:g++ g++"
  "cmd:make make"
  "cmd:pkg-config pkg-config"
  "hdr:zlib.h zlib1g-dev"
  "hdr:SDL2/SDL.h libsdl2-dev"
)
if [ "$mode" = fuzz ]; then
  need=("cmd:clang++ clang")
fi
for option in "$@"; do
  case $option in
    --tests)
      # The desktop window's tests run it under a virtual X display and act
      # on it with xdotool.
      need+=("hdr:gtest/gtest.h libgtest-dev" "hdr:benchmark/benchmark.h libbenchmark-dev"
        "cmd:Xvfb xvfb" "cmd:xdotool xdotool")
      ;;
    --web)
      need+=("cmd:em++ emscripten" "cmd:node nodejs" "cmd:npm npm"
        "file:/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf fonts-dejavu-core"
        "cmd:pyftsubset fonttools")
      ;;
    --browser) need+=("cmd:chromium chromium" "cmd:firefox-esr firefox-esr") ;;
    fuzz) ;;
    *) echo "setup.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for entry in "${need[@]}"; do
  what=${entry%% *}
  pkg=${entry##* }
  case $what in
    cmd:*) command -v "${what#cmd:}" >/dev/null 2>&1 || missing+=("$pkg") ;;
    hdr:*) [ -e "/usr/include/${what#hdr:}" ] || [ -e "/usr/local/include/${what#hdr:}" ] || missing+=("$pkg") ;;
    file:*) [ -e "${what#file:}" ] || missing+=("$pkg") ;;
  esac
done

install() {
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Musternetz needs these to build (Debian package names): $*" >&2
    echo "Please install them with your system's package manager, then run make again." >&2
    exit 1
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "Installing $* needs root, and sudo is not available." >&2
      exit 1
    fi
  fi
  echo "Installing: $*"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q </dev/null
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "$@" </dev/null
}

[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# libFuzzer comes with clang's runtime libraries, packaged per clang version.
if [ "$mode" = fuzz ] && ! ls "$(clang++ -print-runtime-dir)"/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
  install "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
