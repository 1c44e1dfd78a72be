#!/usr/bin/env bash
# Books of very many short chapters: the cost of reading and writing a book
# should follow its bytes, not its chapter count.
#
#   inspect  a book of CHAPTERS short chapters, read in the mode chosen for
#            it (headings): 第N章 标题 and one line of text, every tenth
#            chapter empty (and warned about), against a book of the same size made
#            of the GBK test novel's ordinary chapters, in the same run: the
#            ratio of the times and of the peak memory, and the peak memory
#            as a multiple of the file;
#   convert  the same book written as an HTML e-book, against `split -n N`
#            writing the same bytes into as many files on the same disk;
#   volumes  a book of VOLUMES one-chapter volumes (one-line mode) converted,
#            against `split` into as many files.
#
#   bash bench/many_chapters.sh        (from the repository root, after the build)
#
# Environment: BUILD_DIR (default build), BASE_BUILD (another build, e.g. of
# an older version, measured side by side with it), CHAPTERS (default
# 1000000), VOLUMES (default 100000), QX_CORPUS_DIR (default
# ../shared/corpus), TMPDIR (where books and e-books are written).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
chapters=${CHAPTERS:-1000000}
volumes=${VOLUMES:-100000}
corpus=${QX_CORPUS_DIR:-$repo/../shared/corpus}
work=$(mktemp -d "${TMPDIR:-/tmp}/qx-many.XXXXXX")
trap 'rm -rf "$work"' EXIT

builds=("$build")
[[ -n ${BASE_BUILD:-} ]] && builds+=("$BASE_BUILD")
for b in "${builds[@]}"; do
    [[ -x $b/src/cli/qxebook ]] || { echo "many_chapters.sh: no $b/src/cli/qxebook; build first" >&2; exit 1; }
done
mkdir -p "$work/home"
cp -r "$repo/data/template" "$work/home/"

python3 - "$work" "$chapters" "$volumes" "$corpus/sanguo.gbk.txt" <<'PY'
import os, sys
work, chapters, volumes, novel = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
parts = []
for i in range(1, chapters + 1):
    parts.append(f"第{i}章 标题{i % 1000}\r\n")
    if i % 10:
        parts.append("他走了，天黑了。\r\n")
many = "".join(parts).encode("gbk")
open(os.path.join(work, "many.txt"), "wb").write(many)
if os.path.exists(novel):
    src = open(novel, "rb").read()
    out = src * (len(many) // len(src) + 1)
    open(os.path.join(work, "floor.txt"), "wb").write(out[: out.rfind(b"\r\n", 0, len(many)) + 2])
open(os.path.join(work, "volumes.txt"), "wb").write(
    "".join(f"V{i} c\r\nx\r\n\r\n\r\n" for i in range(volumes)).encode())
PY

# Seconds, peak KB and processor seconds (user and system) of one command,
# as "s kb cpu"; its stderr kept in $work/err. On a busy machine the
# processor seconds say more than the wall clock.
measure() {
    /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
        tail -5 "$work/err" >&2
        exit 1
    }
    read -r s kb user sys <"$work/time"
    echo "$s $kb $(python3 -c "import sys; print(f'{float(sys.argv[1]) + float(sys.argv[2]):.2f}')" "$user" "$sys")"
}
split_into() {  # files, book: "s cpu" of split writing the book into that many files
    rm -rf "$work/split"
    mkdir "$work/split"
    sync
    /usr/bin/time -f "%e %U %S" -o "$work/time" split -n "$1" "$2" "$work/split/p"
    read -r s user sys <"$work/time"
    echo "$s $(python3 -c "import sys; print(f'{float(sys.argv[1]) + float(sys.argv[2]):.2f}')" "$user" "$sys")"
    rm -rf "$work/split"
}
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / max(float(sys.argv[2]), 0.01):.2f}')" "$1" "$2"; }

bytes=$(stat -c %s "$work/many.txt")
echo "book: $chapters chapters, $bytes bytes; $volumes one-chapter volumes, $(stat -c %s "$work/volumes.txt") bytes"
args=(--title 书 --author 某人 --home "$work/home")
# Each measurement runs on every build in turn, so that they share the
# machine's moment.
echo
echo "== inspect (targets: 2 s, 1.5 x the memory of the ordinary book)"
for b in "${builds[@]}"; do
    q=$b/src/cli/qxebook
    read -r s kb cpu < <(measure "$q" inspect "$work/many.txt" "${args[@]}")
    lines=$(wc -l <"$work/err")
    line="$b: $s s ($cpu s of processor), peak $((kb / 1024)) MB ($(ratio "$((kb * 1024))" "$bytes") x the file), $lines lines on stderr"
    if [[ -f $work/floor.txt ]]; then
        read -r fs fkb fcpu < <(measure "$q" inspect "$work/floor.txt" "${args[@]}")
        line+="; the ordinary book $fs s ($fcpu s), $((fkb / 1024)) MB: time $(ratio "$s" "$fs") x"
        line+=" (processor $(ratio "$cpu" "$fcpu") x), memory $(ratio "$kb" "$fkb") x"
    else
        line+=" (no corpus for the ordinary book)"
    fi
    echo "$line"
done
# The e-book written, against split writing the same bytes into as many files.
convert_against_split() {  # label, book, options...
    local label=$1 book=$2
    shift 2
    echo
    echo "== convert, $label (target: 3 x the time of split)"
    for b in "${builds[@]}"; do
        rm -rf "$work/out"
        sync
        read -r s kb cpu < <(measure "$b/src/cli/qxebook" convert "$book" "${args[@]}" "$@" --out "$work/out")
        files=$(find "$work/out" -type f | wc -l)
        rm -rf "$work/out"
        read -r fl fcpu < <(split_into "$files" "$book")
        echo "$b: $s s ($cpu s of processor), peak $((kb / 1024)) MB; split -n $files $fl s ($fcpu s):" \
            "$(ratio "$s" "$fl") x (processor $(ratio "$cpu" "$fcpu") x)"
    done
}
convert_against_split "$chapters chapters" "$work/many.txt"
convert_against_split "$volumes volumes" "$work/volumes.txt" --mode one-line
