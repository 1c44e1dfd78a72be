"""Ctrl-C and SIGTERM while the real program writes an e-book: the run ends
with 128 + the signal, removes what it was writing and leaves an older
e-book as it was; nothing is left beside the output.

Each signal is sent while the HTML e-book's chapters and while the EPUB's
pages are being written (some of them already are), to a first run and to
one that replaces an older e-book.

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

CHAPTERS = 20000
TRIES = 3  # a run the signal did not catch in the middle is started again


def book(path):
    lines = []
    for k in range(1, CHAPTERS + 1):
        lines += [f"第{k}章 夜里的第{k}盏灯", ""] + ["　　守夜的人提着灯走过长街，风从城外吹来，灯火摇了又摇。"] * 8 + [""]
    path.write_bytes("\r\n".join(lines).encode("gbk"))


def writing(out):
    """Whether a run is in the middle of its writing: some chapters of the
    e-book in its temporary folder, or part of the EPUB's pages in its
    temporary file."""
    for p in out.iterdir():
        if not p.name.startswith("."):
            continue
        try:
            if p.is_dir() and sum(1 for _ in (p / "txt").iterdir()) >= 100:
                return True
            if p.is_file() and p.name.endswith(".part") and p.stat().st_size >= 256 * 1024:
                return True
        except OSError:
            pass
    return False


def run_and_stop(qxebook, env, home, txt, out, extra, sig):
    """Starts a conversion and sends `sig` once it is writing; returns the
    exit status and stderr, or None when the run ended before that."""
    child = subprocess.Popen([qxebook, "convert", str(txt), "--title", "书", "--author", "人", "--out", str(out),
                              "--home", str(home), *extra], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    sent = False
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and child.poll() is None:
        if writing(out):
            child.send_signal(sig)
            sent = True
            break
        time.sleep(0.002)
    _, err = child.communicate(timeout=120)
    return (child.returncode if sent else None), err.decode("utf-8", "replace")


def main():
    qxebook, templates = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        home = tmp / "home"
        shutil.copytree(templates, home / "template")
        env = dict(os.environ, HOME=str(tmp / "user"), XDG_DATA_HOME=str(tmp / "user" / "data"))
        txt = tmp / "book.txt"
        book(txt)
        kinds = [("HTML e-book", [], "书"), ("EPUB", ["--epub-only"], "书.epub")]
        for what, extra, name in kinds:
            for sig in (signal.SIGINT, signal.SIGTERM):
                for older in (False, True):
                    label = f"{what}, {sig.name}, {'over an older one' if older else 'first'}"
                    out = tmp / f"out-{name}-{sig.name}-{older}"
                    for _ in range(TRIES):
                        shutil.rmtree(out, ignore_errors=True)
                        out.mkdir()
                        target = out / name
                        if older and name.endswith(".epub"):
                            target.write_bytes(b"older")
                        elif older:
                            target.mkdir()
                            (target / "older.txt").write_text("older")
                        before = sorted(p.name for p in out.iterdir())
                        code, err = run_and_stop(qxebook, env, home, txt, out,
                                                 extra + (["--overwrite"] if older else []), sig)
                        if code is not None:
                            break
                    if code is None:
                        failures.append(f"{label}: the run ended each time before it could be stopped")
                        continue
                    if code != 128 + sig.value:
                        failures.append(f"{label}: exit status {code}, not {128 + sig.value}: {err[-500:]}")
                    after = sorted(p.name for p in out.iterdir())
                    if after != before:
                        failures.append(f"{label}: {before} before, {after} after")
                    if older and name.endswith(".epub") and target.read_bytes() != b"older":
                        failures.append(f"{label}: the older EPUB changed")
                    if older and not name.endswith(".epub") and sorted(os.listdir(target)) != ["older.txt"]:
                        failures.append(f"{label}: the older e-book changed")
                    trash = tmp / "user" / "data" / "Trash" / "files"
                    if trash.exists() and any(trash.iterdir()):
                        failures.append(f"{label}: something went to the trash: {os.listdir(trash)}")
                    print(f"{label}: exit {code}, {after}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
