#!/usr/bin/env bash
# Builds the libraries of the Windows cross-build once, from Debian's own
# sources, into build/mingw-deps: pugixml and libzip from their Debian source
# packages, GoogleTest from /usr/src/googletest, nlohmann-json's headers as
# Debian installs them. zlib comes with libz-mingw-w64-dev. A second run finds
# the stamp and returns at once.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${1:-$root/build/mingw-deps}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
stamp="$prefix/.built"
# The stamp names what was built; a change of the list builds everything again.
wanted="pugixml libzip googletest nlohmann-json v1"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then exit 0; fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
work="$prefix/.work"
rm -rf "$work"
mkdir -p "$work"

# A source list private to this script: the machine's own apt setup is left as
# it is, and only the two source packages are fetched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed_by=""
[ -f "$keyring" ] && signed_by="[signed-by=$keyring] "
cat >"$apt_dir/sources.list" <<LIST
deb-src ${signed_by}http://deb.debian.org/debian $codename main
LIST
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/nonexistent"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
)
echo "mingw-deps: fetching the Debian sources of pugixml and libzip"
apt-get "${apt_opts[@]}" -qq update
(cd "$work" && apt-get "${apt_opts[@]}" -qq source pugixml libzip >/dev/null)

cmake_build() {  # source dir, build dir, extra CMake options...
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQZ_MINGW_DEPS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -Wno-dev "$@" >/dev/null
  cmake --build "$bld" -j "$(nproc)" >/dev/null
  cmake --install "$bld" >/dev/null
}

echo "mingw-deps: building pugixml"
cmake_build "$(echo "$work"/pugixml-*/)" "$work/build-pugixml" -DPUGIXML_BUILD_TESTS=OFF

echo "mingw-deps: building libzip"
cmake_build "$(echo "$work"/libzip-*/)" "$work/build-libzip" \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

echo "mingw-deps: building googletest"
cmake_build /usr/src/googletest "$work/build-googletest" -Dgtest_disable_pthreads=OFF

echo "mingw-deps: nlohmann-json headers"
mkdir -p "$prefix/include" "$prefix/share/cmake"
rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

rm -rf "$work"
echo "$wanted" >"$stamp"
echo "mingw-deps: ready in $prefix"
