"""Ctrl-C and SIGTERM while the real program writes an e-book: the run ends
with 128 + the signal, removes what it was writing and leaves an older
e-book as it was; nothing is left beside the output.

usage: interrupted.py QXEBOOK TEMPLATE_DIR
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHAPTERS = 6000


def book(path):
    lines = []
    for k in range(1, CHAPTERS + 1):
        lines += [f"第{k}章 夜里的第{k}盏灯", ""] + ["　　守夜的人提着灯走过长街，风从城外吹来，灯火摇了又摇。"] * 8 + [""]
    path.write_bytes("\r\n".join(lines).encode("gbk"))


def run_and_stop(qxebook, home, txt, out, extra, sig):
    """Starts a conversion, sends `sig` once its temporary output appears;
    returns the exit status, or None when the run ended before that."""
    child = subprocess.Popen([qxebook, "convert", str(txt), "--title", "书", "--author", "人", "--out", str(out),
                              "--home", str(home), *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and child.poll() is None:
        if any(".part" in p.name for p in out.iterdir()):
            child.send_signal(sig)
            break
        time.sleep(0.002)
    _, err = child.communicate(timeout=120)
    return child.returncode, err.decode("utf-8", "replace")


def main():
    qxebook, templates = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        home = tmp / "home"
        shutil.copytree(templates, home / "template")
        txt = tmp / "book.txt"
        book(txt)
        cases = [("HTML e-book", [], "书", signal.SIGINT), ("EPUB", ["--epub-only"], "书.epub", signal.SIGTERM)]
        for what, extra, name, sig in cases:
            for older in (False, True):
                out = tmp / f"out-{name}-{older}"
                out.mkdir()
                if older:
                    target = out / name
                    if name.endswith(".epub"):
                        target.write_bytes(b"older")
                    else:
                        target.mkdir()
                        (target / "older.txt").write_text("older")
                    extra_now = extra + ["--overwrite"]
                else:
                    extra_now = extra
                before = sorted(p.name for p in out.iterdir())
                code, err = run_and_stop(qxebook, home, txt, out, extra_now, sig)
                label = f"{what}, {sig.name}, {'over an older one' if older else 'first'}"
                if code is None or code == 0:
                    print(f"{label}: the run ended before the signal; not counted")
                    continue
                if code != 128 + sig.value:
                    failures.append(f"{label}: exit status {code}, not {128 + sig.value}: {err[-500:]}")
                after = sorted(p.name for p in out.iterdir())
                if after != before:
                    failures.append(f"{label}: {before} before, {after} after")
                if older and name.endswith(".epub") and (out / name).read_bytes() != b"older":
                    failures.append(f"{label}: the older EPUB changed")
                if older and not name.endswith(".epub") and not (out / name / "older.txt").exists():
                    failures.append(f"{label}: the older e-book changed")
                print(f"{label}: exit {code}, {after}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
