#!/usr/bin/env bash
# Chapter detection on real downloaded novels, when they are at hand: the
# scorer beside them runs `qxebook inspect` on each book and compares the
# chapters found with the book's true chapter list. Every book must come
# out exact. The books are other people's texts and are never part of the
# repository; without them the test is skipped (exit 77).
#
#   real_downloads_score.sh QXEBOOK [DEV_DIR]
set -u
qxebook=$1
dev=${2:-${QX_REALBOOKS_DEV:-}}
if [[ -z $dev || ! -f $dev/score.py || ! -d $dev/books ]]; then
    echo "real downloaded novels not found (unpack them into DEV_DIR/books); skipped"
    exit 77
fi
out=$(python3 "$dev/score.py" --books "$dev/books" --tree-leaves \
      --program "'$qxebook' inspect {book} --title 书 --author 人 --json") || { echo "$out"; exit 1; }
echo "$out"
last=$(printf '%s\n' "$out" | tail -n 1)
if [[ $last =~ ^([0-9]+)\ of\ ([0-9]+)\ books\ exact ]] && [[ ${BASH_REMATCH[1]} == "${BASH_REMATCH[2]}" ]] &&
   [[ ${BASH_REMATCH[2]} -gt 0 ]]; then
    exit 0
fi
echo "not every book is exact"
exit 1
