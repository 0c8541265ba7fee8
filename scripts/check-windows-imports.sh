#!/usr/bin/env bash
# Checks that a Windows program imports only DLLs every Windows x64 system has,
# so the exe ships alone: no C++ runtime, threads or zlib DLL beside it.
set -euo pipefail
exe="$1"
system_dlls='^(kernel32|advapi32|setupapi|bcrypt|msvcrt|user32|ntdll|ws2_32|shell32|ole32)\.dll$'
status=0
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "$exe: no imports found" >&2; exit 1; }
while IFS= read -r dll; do
  if ! echo "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$system_dlls"; then
    echo "$exe imports $dll, which is not part of Windows" >&2
    status=1
  fi
done <<<"$imports"
[ "$status" -eq 0 ] && echo "$(basename "$exe") imports only system DLLs:" $imports
exit "$status"
