#!/usr/bin/env bash
# Installs the Debian packages of the named groups (default: linux). Idempotent:
# only missing packages are installed, so a ready machine pays a few dpkg queries.
#
#   linux    the Linux build, its tests and the demo
#   checks   the format check and clang-tidy
#   fuzz     the libFuzzer build
#   windows  the MinGW-w64 cross builds and Wine for their tests
#
# Each target of the Makefile asks for the groups it uses, so `make demo` installs
# no Windows toolchain and `make test` installs them all.
set -euo pipefail

packages=()
packages_without_recommends=()
for group in "${@:-linux}"; do
  case "$group" in
    linux)
      packages+=(
        cmake ninja-build g++ pkg-config make
        libgtest-dev libgmock-dev
        libpugixml-dev libzip-dev libssl-dev nlohmann-json3-dev
        zip unzip python3 binutils
        # Intel HEX witnesses of the firmware loader's tests.
        srecord
      ) ;;
    checks)
      packages+=(clang-format clang-tidy) ;;
    fuzz)
      # clang with libFuzzer and its sanitizer runtimes.
      packages+=(clang libclang-rt-14-dev libfuzzer-14-dev) ;;
    windows)
      # The MinGW-w64 cross compiler, its zlib, and what
      # scripts/build-mingw-deps.sh needs to fetch and unpack Debian sources.
      packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev googletest)
      # Runs the Windows tests; without its recommendations (fonts, sound,
      # graphics drivers), which tests do not need.
      packages_without_recommends+=(wine64 wine) ;;
    *)
      echo "install-deps: unknown group '$group' (linux, checks, fuzz, windows)" >&2
      exit 2 ;;
  esac
done

missing_from() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$p"
    fi
  done
}

mapfile -t missing < <(missing_from "${packages[@]}")
mapfile -t missing_plain < <(missing_from "${packages_without_recommends[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_plain[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]} ${missing_plain[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install ${missing[*]} ${missing_plain[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
fi
if [ ${#missing_plain[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing_plain[@]}"
fi
