#!/usr/bin/env bash
# Checks that each folder of the tool includes only itself and the folders
# below it; prints each include that reaches up or sideways and exits 1.
# The folders, lowest first; format and safe_file stand side by side, each
# unaware of the other. Inside safe_file, finding the file comes first, then
# holding it (the locks), then writing it. Tests beside the code may also
# use testing/.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() { # folder -> the folders its sources may include
  case $1 in
    system) echo "system" ;;
    format) echo "format system" ;;
    safe_file/find) echo "safe_file/find system" ;;
    safe_file/hold) echo "safe_file/hold safe_file/find system" ;;
    safe_file/write) echo "safe_file/write safe_file/hold safe_file/find system" ;;
    profile) echo "profile format safe_file/find safe_file/hold safe_file/write system" ;;
    transfer) echo "transfer profile format system" ;;
    cli) echo "cli transfer" ;;
  esac
}

# The folder an include names: its first part, or its first two under safe_file.
folder_of() {
  case $1 in
    safe_file/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
for folder in system format safe_file/find safe_file/hold safe_file/write profile transfer cli; do
  may="$(allowed "$folder")"
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed 's/.*#include "\([^"]*\)".*/\1/' <<<"$hit")
    top=$(folder_of "$included")
    [ -z "$top" ] && continue # a generated header beside the build
    case " $may " in *" $top "*) continue ;; esac
    [[ $file == *_test.cpp && $top == testing ]] && continue
    echo "$file includes $included, which $folder/ may not use"
    status=1
  done < <(grep -H '^#include "' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
[ -z "$(ls safe_file/*.cpp safe_file/*.h 2>/dev/null)" ] || {
  echo "safe_file/ keeps its sources in find/, hold/ and write/"
  status=1
}
exit $status
