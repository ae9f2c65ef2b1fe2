#!/usr/bin/env bash
# Checks that each folder of the tool includes only itself and the folders
# below it; prints each include that reaches up or sideways and exits 1.
# The folders, lowest first; format and safe_file stand side by side, each
# unaware of the other. Tests beside the code may also use testing/.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() { # folder -> the folders its sources may include
  case $1 in
    system) echo "system" ;;
    format) echo "format system" ;;
    safe_file) echo "safe_file system" ;;
    profile) echo "profile format safe_file system" ;;
    transfer) echo "transfer profile format system" ;;
    cli) echo "cli transfer" ;;
  esac
}

status=0
for folder in system format safe_file profile transfer cli; do
  may="$(allowed "$folder")"
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed 's/.*#include "\([^"]*\)".*/\1/' <<<"$hit")
    top=${included%%/*}
    [ "$top" = "$included" ] && continue # a generated header beside the build
    case " $may " in *" $top "*) continue ;; esac
    [[ $file == *_test.cpp && $top == testing ]] && continue
    echo "$file includes $included, which $folder/ may not use"
    status=1
  done < <(grep -H '^#include "' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
exit $status
