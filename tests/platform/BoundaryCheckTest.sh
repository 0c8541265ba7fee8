#!/usr/bin/env bash
# The boundary check itself: it flags system code that reaches a file by its
# own calls, and passes the same code written through platform/files.h.
set -euo pipefail
check="$1/scripts/check-system-code.sh"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/firmware"
status=0
expect() {
  printf '%s\n' "$2" >"$tree/firmware/Code.cpp"
  local got=pass
  "$check" "$tree" >/dev/null 2>&1 || got=fail
  if [ "$got" != "$1" ]; then
    echo "expected $1, got $got: $2"
    status=1
  fi
}
expect fail 'std::FILE* file = std::fopen(name.c_str(), "rb");'
expect fail 'FILE* file = fopen(name, "wb");'
expect fail 'if (std::filesystem::is_regular_file(name, error)) return;'
expect fail '#include <filesystem>'
expect fail 'std::ofstream out(name, std::ios::binary);'
expect fail 'if (std::remove(partial.c_str()) != 0) return false;'
expect fail '::rename(partial.c_str(), name.c_str());'
expect pass 'std::FILE* file = platform::OpenFile(name, "rb");'
expect pass 'zip_file_t* entry = zip_fopen(archive, kEntry, 0); zip_stat(archive, kEntry, 0, &stat);'
expect pass 'if (!platform::RenameFile(partial, name)) platform::RemoveFile(partial);'
expect pass '// std::fopen would read the name in the ANSI code page'
exit "$status"
