#!/usr/bin/env bash
# Measures Vexlo against the machine's own floor for the same work, side by
# side in one run, and prints each ratio with its goal.
#
#   bash bench/run.sh            # builds the release and static presets first
#   VEXLO=/path/to/vexlo VEXLO_STATIC=/path/to/static/vexlo BENCH_DIR=/some/disk bash bench/run.sh
#
# Needs hyperfine, GNU time (/usr/bin/time) and iconv; uses about 1.2 GB in
# BENCH_DIR (default build/bench), whose file system must hold sparse files
# (one of 1 TiB takes a few blocks). Times are medians; every timed write
# starts with the file system synced, its own and its floor's. Exits nonzero
# when a goal is missed or a measured command fails (hyperfine says which).
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
cd "$(dirname "$0")/.."

vexlo=${VEXLO:-build/release/vexlo}
if [ -z "${VEXLO:-}" ]; then
  cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
fi
vexlo=$(realpath "$vexlo")
vexlo_static=${VEXLO_STATIC:-build/static/vexlo}
if [ -z "${VEXLO_STATIC:-}" ]; then
  cmake --preset static >/dev/null && cmake --build --preset static >/dev/null
fi
vexlo_static=$(realpath "$vexlo_static")
work=${BENCH_DIR:-build/bench}
mkdir -p "$work"
work=$(realpath "$work")
cd "$work"
for tool in hyperfine /usr/bin/time iconv; do
  command -v "$tool" >/dev/null || { echo "needs $tool (apt-get install hyperfine time libc-bin)" >&2; exit 1; }
done

# The profiles: 100 MB 8-bit, 100 MB UTF-16 LE (half as many characters),
# 100 bytes, a source whose one value is 64 MiB long, and for the
# five-argument form a source and a destination each holding a path of
# 64 MiB, and each a UTF-16 LE path of 8 Mi euro signs (16 MiB in the file,
# 24 MiB as UTF-8).
profile() { # size, place
  awk -v size="$1" -v place="$2" -f "$OLDPWD/bench/make_profile.awk"
}
utf16() { # 8-bit text on standard input, UTF-16 LE with its mark out
  printf '\xFF\xFE'
  iconv -f ASCII -t UTF-16LE
}
big=100000000
profile $big middle >middle.ini
profile $big end >end.ini
profile $((big / 2)) middle | utf16 >middle16.ini
profile $((big / 2)) end | utf16 >end16.ini
profile 100 end >small.ini
long_value=$((64 * 1024 * 1024))
{
  printf '[S]\r\nk='
  head -c "$long_value" /dev/zero | tr '\0' 'v'
  printf '\r\n'
} >long.ini
printf '[S]\r\nk=new\r\n' >src.ini
long_path() { # head, byte: a profile whose value is the head and 64 MiB of the byte
  printf '[S]\r\nk=%s' "$1"
  head -c "$long_value" /dev/zero | tr '\0' "$2"
  printf '\r\n'
}
long_path 'D:\Apps\' v >long-path.ini
long_path 'E:\Pool\' w >long-path-dest.orig
utf8_value=$((24 * 1024 * 1024))
euro_path() { # head: a UTF-16 LE profile whose value is the head and 8 Mi euro signs
  {
    printf '[S]\r\nk=%s' "$1"
    awk 'BEGIN { s = "€"; for (i = 0; i < 23; i++) s = s s; printf "%s", s }' # 3 bytes, doubled 23 times
    printf '\r\n'
  } | { printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE; }
}
euro_path 'D:\Apps\' >euro-path16.ini
euro_path 'E:\Pool\' >euro-path16-dest.orig
# A source of 1 TiB that is nearly all hole: a section, a hole of 1 TiB
# inside it, and the key at the very end.
printf '[S]\r\na=1\r\n' >hole.ini
truncate -s 1T hole.ini
printf '\r\nb=2\r\nk=new\r\n' >>hole.ini
printf '[S]\r\nk=new\r\n' >holds-new.ini
# 16 MB of lines of 1,000 '[', then a section named 4,095 '[' and an 'x'
# (a legal name), and beside it a plain 16 MB profile.
awk 'BEGIN {
  line = sprintf("%1000s", ""); gsub(/ /, "[", line)
  name = sprintf("%4095s", ""); gsub(/ /, "[", name)
  for (i = 0; i < 16000; i++) printf "%s\r\n", line
  printf "[%sx]\r\nk=new\r\n", name
}' >brackets.ini
bracket_name="$(printf '%4095s' '' | tr ' ' '[')x"
profile 16000000 end >end16m.ini
cp middle.ini big-dest.ini
cp middle16.ini big16-dest.ini
cp small.ini small-dest.ini
# The source's value alternates between runs, so every timed write writes.
cat >flip.sh <<'FLIP'
#!/bin/sh
if grep -q one flip.ini 2>/dev/null; then printf '[S]\r\nk=two\r\n' > flip.ini; else printf '[S]\r\nk=one\r\n' > flip.ini; fi
sync
FLIP
chmod +x flip.sh
./flip.sh

# The median of one hyperfine measurement, in seconds. A failing command
# ends the script, with hyperfine's own account of it.
median() { # name, hyperfine arguments...
  local name=$1
  shift
  if ! hyperfine -N --style none --export-json "$name.json" "$@" >/dev/null; then
    echo "bench: the measurement '$name' failed" >&2
    exit 1
  fi
  grep -o '"median": *[0-9.e-]*' "$name.json" | head -1 | sed 's/.*: *//'
}

# The sum of two medians.
plus() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }

# Prints one row: work, ours, floor, ratio, goal and whether it is met.
rows=()
failed=0
row() { # work, ours (s), floor (s), goal
  local verdict
  verdict=$(awk -v a="$2" -v b="$3" -v g="$4" 'BEGIN { r = a / b; printf "%.2f %s", r, (r <= g ? "met" : "MISSED") }')
  [[ $verdict == *MISSED ]] && failed=1
  rows+=("$(printf '%-60s %9.2f ms %9.2f ms %7s  <= %-4s %s' "$1" "$(awk -v s="$2" 'BEGIN{print s*1000}')" \
    "$(awk -v s="$3" 'BEGIN{print s*1000}')" "${verdict% *}" "$4" "${verdict#* }")")
}

# Prints one row whose goal is a time of its own: work, ours (s), a base
# to compare with (s), most allowed (s).
time_row() {
  local verdict
  verdict=$(awk -v a="$2" -v g="$4" 'BEGIN { print (a <= g ? "met" : "MISSED") }')
  [[ $verdict == MISSED ]] && failed=1
  rows+=("$(printf '%-60s %9.2f ms %9.2f ms %7s  <= %s ms %s' "$1" "$(awk -v s="$2" 'BEGIN{print s*1000}')" \
    "$(awk -v s="$3" 'BEGIN{print s*1000}')" "-" "$(awk -v s="$4" 'BEGIN{print s*1000}')" "$verdict")")
}

runs=(--warmup 3 --runs 15)
few=(--warmup 5 --runs 60)

# cp of a file and sync of the copy, each measured alone: the floor of a
# write that must put that many bytes on disk as a new file.
copy_floor() { # name, file
  local copied synced
  copied=$(median "cp-$1" "${runs[@]}" --prepare "sh -c 'rm -f $1-copy; sync'" "cp $2 $1-copy")
  synced=$(median "sync-$1" "${runs[@]}" --prepare "cp $2 $1-copy" "sync $1-copy")
  rm -f "$1-copy"
  plus "$copied" "$synced"
}

# The floor of a rewrite: the copy above, then mv of it over an existing copy
# of the same size, since replacing a file frees the old one's blocks, as any
# replacing writer must.
rewrite_floor() { # name, file
  local copy_and_sync moved
  copy_and_sync=$(copy_floor "$1" "$2")
  moved=$(median "mv-$1" "${runs[@]}" --prepare "sh -c 'cp $2 $1-copy; cp $2 $1-old; sync'" "mv $1-copy $1-old")
  rm -f "$1-copy" "$1-old"
  plus "$copy_and_sync" "$moved"
}

write_big=$(median write-big "${runs[@]}" --prepare ./flip.sh "$vexlo flip.ini big-dest.ini S k")
floor=$(rewrite_floor big middle.ini)
row "write one value in the middle of a 100 MB profile" "$write_big" "$floor" 1.2

write_big16=$(median write-big16 "${runs[@]}" --prepare ./flip.sh "$vexlo flip.ini big16-dest.ini S k")
floor=$(rewrite_floor big16 middle16.ini)
row "write one value in the middle of a 100 MB UTF-16 LE profile" "$write_big16" "$floor" 1.2

# The reads write to a destination whose folder does not exist: every run
# reads the whole way and then fails to write (status 1, ignored).
read_end=$(median read-end "${runs[@]}" -i "$vexlo end.ini no-such-folder/dest.ini S k")
cat_end=$(median cat-end "${runs[@]}" "cat end.ini")
row "read a parameter at the end of a 100 MB profile" "$read_end" "$cat_end" 1.35

read_end16=$(median read-end16 "${runs[@]}" -i "$vexlo end16.ini no-such-folder/dest.ini S k")
cat_end16=$(median cat-end16 "${runs[@]}" "cat end16.ini")
row "read a parameter at the end of a 100 MB UTF-16 LE profile" "$read_end16" "$cat_end16" 1.35

# A hole reads as NULs, with no line end and no '[': it is passed over
# unread, so the read costs what a read of a small profile costs. The goal
# is the time itself; beside it, that small read.
read_hole=$(median read-hole "${runs[@]}" -i "$vexlo hole.ini no-such-folder/dest.ini S k")
read_small=$(median read-small "${runs[@]}" -i "$vexlo small.ini no-such-folder/dest.ini S k")
time_row "read a parameter after a 1 TiB hole" "$read_hole" "$read_small" 0.1

# A name of many '[' against lines of '[': each line is compared with the
# name once, not once per '['; the goal is the cost of a plain file.
read_brackets=$(median read-brackets "${runs[@]}" -i "$vexlo brackets.ini no-such-folder/dest.ini $bracket_name k")
read_plain=$(median read-plain "${runs[@]}" -i "$vexlo end16m.ini no-such-folder/dest.ini S k")
row "read a section named 4,095 '[' and x in 16 MB of '[' lines" "$read_brackets" "$read_plain" 2

copy_long=$(median copy-long "${runs[@]}" --prepare "sh -c 'rm -f long-dest.ini; sync'" \
  "$vexlo long.ini long-dest.ini S k")
floor=$(copy_floor long long.ini)
row "copy one 64 MiB value into a new file" "$copy_long" "$floor" 3

write_small=$(median write-small "${few[@]}" --prepare ./flip.sh "$vexlo flip.ini small-dest.ini S k")
floor=$(rewrite_floor small small.ini)
row "write one value in a 100-byte profile" "$write_small" "$floor" 1.0

no_rewrite=$(median no-rewrite "${few[@]}" "$vexlo src.ini holds-new.ini S k")
true_run=$(median true "${few[@]}" "/bin/true")
row "copy a value the destination already holds" "$no_rewrite" "$true_run" 1.5
# The static executable, the archive's, against the release's on the same
# work: no slower, within the noise of a run of a millisecond.
no_rewrite_static=$(median no-rewrite-static "${few[@]}" "$vexlo_static src.ini holds-new.ini S k")
row "the same, static executable (base: the release's)" "$no_rewrite_static" "$no_rewrite" 1.1

# Peak memory: the largest of three runs each, in KiB. With "fresh", the
# destination is removed before each run.
peak() { # source, destination [fresh]
  local most=0 kib
  for _ in 1 2 3; do
    ./flip.sh
    [ "${3:-}" = fresh ] && rm -f "$2"
    kib=$(/usr/bin/time -f %M "$vexlo" "$1" "$2" S k 2>&1 >/dev/null | tail -1)
    ((kib > most)) && most=$kib
  done
  echo "$most"
}
memory_rows=()
memory_row() { # work, ours (KiB), base (KiB), most allowed (KiB)
  local verdict=met
  (($2 > $4)) && verdict=MISSED && failed=1
  memory_rows+=("$(printf '%-60s %9d KiB %9d KiB   <= %d KiB %s' "$1" "$2" "$3" "$4" "$verdict")")
}
peak_small=$(peak flip.ini small-dest.ini)
peak_big=$(peak flip.ini big-dest.ini)
memory_row "peak memory: write into a 100 MB profile (base: 100 bytes)" "$peak_big" "$peak_small" \
  $((peak_small + 2048))
peak_big16=$(peak flip.ini big16-dest.ini)
memory_row "peak memory: write into a 100 MB UTF-16 LE profile" "$peak_big16" "$peak_small" $((peak_small + 2048))
peak_long=$(peak long.ini long-dest.ini fresh)
memory_row "peak memory: copy a 64 MiB value (base: the value)" "$peak_long" $((long_value / 1024)) \
  $((3 * long_value / 1024))
# The five-argument form holds the source's value, the destination's and
# the one made of them: three times the longest line, and a few MiB for
# the program itself (a UTF-16 line counted as its UTF-8).
peak_exchange() { # source, destination's original
  local most=0 kib
  for _ in 1 2 3; do
    cp "$2" exchange-dest.ini
    kib=$(/usr/bin/time -f %M "$vexlo" "$1" exchange-dest.ini S k 1 2>&1 >/dev/null | tail -1)
    ((kib > most)) && most=$kib
  done
  echo "$most"
}
peak_exchange_long=$(peak_exchange long-path.ini long-path-dest.orig)
memory_row "peak memory: exchange the tail of a 64 MiB path (base: it)" "$peak_exchange_long" \
  $((long_value / 1024)) $((3 * long_value / 1024 + 4096))
peak_exchange16=$(peak_exchange euro-path16.ini euro-path16-dest.orig)
memory_row "peak memory: the same, UTF-16 LE (base: its 24 MiB as UTF-8)" "$peak_exchange16" \
  $((utf8_value / 1024)) $((3 * utf8_value / 1024 + 4096))

echo "Vexlo benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), kernel $(uname -r)," \
  "$(df -T . | awk 'NR == 2 { print $2 }') file system"
echo
printf '%-60s %12s %12s %7s  %s\n' "work (medians)" "vexlo" "floor" "ratio" "goal"
for line in "${rows[@]}" "${memory_rows[@]}"; do
  echo "$line"
done
echo
echo "floors: rewrite rows = cp of the same file to a new name + sync of the copy + mv of it over"
echo "        an existing copy of the same size (each measured alone); new file = cp + sync;"
echo "        read rows = cat of the file to /dev/null; no rewrite = /bin/true, and for the static"
echo "        executable the release build's same run;"
echo "        1 TiB hole = the same read of the 100-byte profile (the goal is the time itself);"
echo "        '[' lines = the same read of a plain 16 MB profile"
exit $failed
