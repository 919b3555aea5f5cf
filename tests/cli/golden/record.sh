#!/usr/bin/env bash
# Records what ktpic prints and writes today for each case of cases.txt, so that the golden
# test can hold later builds to it byte for byte. Run it only when a change of output is meant:
#   tests/cli/golden/record.sh build/release-ci/cli/ktpic
# For each case it writes generate.txt (standard output of generate), pictures/ (the pictures
# generate wrote), extract.txt (standard output of extract of those pictures) and restored/
# (what extract left in its output folder).
set -euo pipefail
ktpic=$(realpath "$1")
cd "$(dirname "$0")"
here=$PWD
unset KTPICTURE_HOME_KEY
grep -v '^#' cases.txt | while IFS='|' read -r name generate_args extract_args; do
  [ -n "$name" ] || continue
  work=$(mktemp -d)
  mkdir "$work/gen" "$work/ext" "$work/ext/out"
  cp "$name/in/." "$work/gen/" -r
  (cd "$work/gen" && "$ktpic" generate $generate_args) > "$name/generate.txt"
  rm -rf "$name/pictures" "$name/restored"
  mkdir "$name/pictures"
  cp "$work/gen/"*.bmp "$name/pictures/"
  cp "$name/pictures/"*.bmp "$work/ext/"
  [ -f "$name/in/pw.txt" ] && cp "$name/in/pw.txt" "$work/ext/"
  [ -d "$name/target" ] && cp -r "$name/target/." "$work/ext/out/"
  pictures=$(cd "$work/ext" && ls *.bmp | sort)
  (cd "$work/ext" && "$ktpic" extract $extract_args -C out $pictures) > "$name/extract.txt"
  mkdir "$name/restored"
  cp -r "$work/ext/out/." "$name/restored/"
  rm -rf "$work"
  echo "recorded $name"
done
