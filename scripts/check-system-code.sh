#!/usr/bin/env bash
# Keeps the platform boundary honest: the system's own code (the updater, the
# converter, the XML browser, the shared helpers and the platform interfaces)
# includes no OS header and nothing of the simulator, never asks which
# platform it runs on, and reaches files only through platform/files.h (whose
# names are UTF-8 on every system; the C runtime and std::filesystem read a
# narrow name in the ANSI code page on Windows). The platform homes under
# platform/sim and platform/win32, and the POSIX host's services under
# platform/posix, are where those belong.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

system_dirs=(firmware data_updaters XML common)
interfaces=(platform/*.h platform/*.cpp)

files=()
while IFS= read -r f; do files+=("$f"); done < <(
  { find "${system_dirs[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null
    ls "${interfaces[@]}" 2>/dev/null; } | sort)

# Headers of an operating system or of its C runtime's POSIX side.
os_headers='windows\.h|winioctl\.h|setupapi\.h|devguid\.h|initguid\.h|cfgmgr32\.h|bcrypt\.h|winusb\.h|io\.h|direct\.h|process\.h|unistd\.h|fcntl\.h|dirent\.h|pthread\.h|signal\.h|csignal|termios\.h|dlfcn\.h|sys/[a-z_]+\.h|linux/[a-z_/]+\.h'

# Calls that open, create, rename, remove or look at a file by its narrow name
# (not as part of a longer name: zip_fopen is the archive's own), and the C++
# streams and std::filesystem, which do the same.
file_calls='(^|[^[:alnum:]_.>])(std::|::)?(fopen|freopen|_wfopen|open|creat|rename|remove|unlink|mkdir|_mkdir|rmdir|stat|lstat|access|opendir)[[:space:]]*\('
file_classes='std::(filesystem|ifstream|ofstream|fstream|basic_[io]?fstream|basic_filebuf)\b|#[[:space:]]*include[[:space:]]*<(filesystem|fstream)>'

status=0
report() {
  echo "$1" >&2
  status=1
}

for f in "${files[@]}"; do
  while IFS= read -r hit; do
    report "$f:$hit: includes an OS header; reach it through platform/"
  done < <(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($os_headers)[>\"]" "$f" | cut -d: -f1)
  while IFS= read -r hit; do
    report "$f:$hit: includes the simulator; system code talks to platform/ only"
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]*simulator/' "$f" | cut -d: -f1)
  while IFS= read -r hit; do
    report "$f:$hit: asks for _WIN32; the build chooses the platform home instead"
  done < <(grep -n '_WIN32' "$f" | cut -d: -f1)
  case "$f" in platform/*) continue ;; esac
  while IFS= read -r hit; do
    report "$f:$hit: reaches a file by itself; open, stat, rename and remove through platform/files.h"
  done < <(grep -nE "$file_calls|$file_classes" "$f" | grep -vE '^[0-9]+:[[:space:]]*//' | cut -d: -f1)
done

[ "$status" -eq 0 ] && echo "system code: ${#files[@]} files keep to platform/"
exit "$status"
