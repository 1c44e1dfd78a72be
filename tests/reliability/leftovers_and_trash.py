"""What the real program leaves beside its output: a run killed while it
writes leaves its temporary work, which the next run of that book removes
(never into the trash); an old e-book it was replacing goes to the trash
under its own name. An e-book or EPUB replaced with --overwrite goes to the
trash under its own name, a clash named by the trash's own rule, and the
trash records its real place. A batch stopped by SIGTERM or Ctrl-C passes
it on once, exits 143 or 130 and leaves no temporary folders.

usage: leftovers_and_trash.py QXEBOOK TEMPLATE_DIR
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

CHAPTERS = 20000


def book_text(chapters):
    lines = []
    for k in range(1, chapters + 1):
        lines += [f"第{k}章 夜里的第{k}盏灯", ""] + ["　　守夜的人提着灯走过长街，风从城外吹来，灯火摇了又摇。"] * 8 + [""]
    return "\r\n".join(lines).encode("gbk")


class Check:
    def __init__(self, qxebook, templates, tmp):
        self.qxebook = qxebook
        self.tmp = tmp
        self.home = tmp / "home"
        shutil.copytree(templates, self.home / "template")
        self.data = tmp / "user" / "data"
        self.env = dict(os.environ, HOME=str(tmp / "user"), XDG_DATA_HOME=str(self.data))
        self.failures = []
        self.big = tmp / "big.txt"
        self.big.write_bytes(book_text(CHAPTERS))
        self.small = tmp / "small.txt"
        self.small.write_bytes(book_text(3))

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok

    def command(self, txt, out, *extra):
        return [self.qxebook, "convert", str(txt), "--title", "书", "--author", "人", "--out", str(out),
                "--home", str(self.home), "--quiet", *extra]

    def run(self, txt, out, *extra):
        r = subprocess.run(self.command(txt, out, *extra), env=self.env, capture_output=True, timeout=120)
        self.expect(r.returncode == 0, f"{extra}: exit {r.returncode}: {r.stderr.decode('utf-8', 'replace')[-300:]}")

    def trashed(self):
        """What is in the trash: name -> the decoded Path= of its record."""
        found = {}
        info = self.data / "Trash" / "info"
        for p in sorted(info.iterdir()) if info.exists() else []:
            for line in p.read_text().splitlines():
                if line.startswith("Path="):
                    found[p.name[: -len(".trashinfo")]] = urllib.parse.unquote(line[5:])
        return found

    def empty_trash(self):
        shutil.rmtree(self.data / "Trash", ignore_errors=True)

    def killed_runs_leftovers_are_cleared(self):
        for what, extra, name in [("HTML e-book", [], "书"), ("EPUB", ["--epub-only"], "书.epub")]:
            out = self.tmp / f"killed-{name}"
            out.mkdir()
            child = subprocess.Popen(self.command(self.big, out, *extra), env=self.env)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and child.poll() is None and not any(
                    p.name.startswith(".") and (p.is_dir() or p.stat().st_size > 0) for p in out.iterdir()):
                time.sleep(0.002)
            child.send_signal(signal.SIGKILL)
            child.wait()
            left = [p.name for p in out.iterdir()]
            if not self.expect(left and all(n.startswith(".") for n in left), f"{what}: a killed run left {left}"):
                continue
            # What a run killed after it had set the old e-book aside leaves.
            holder = out / f".{name}.old-12345"
            holder.mkdir()
            if extra:
                (holder / name).write_bytes(b"older")
            else:
                (holder / name).mkdir()
                (holder / name / "older.txt").write_text("older")
            self.empty_trash()
            self.run(self.small, out, *extra)
            self.expect(sorted(os.listdir(out)) == [name], f"{what}: after the next run {sorted(os.listdir(out))}")
            # Only the old e-book went to the trash, under its name.
            self.expect(self.trashed() == {name: str(out / name)},
                        f"{what}: the trash holds {self.trashed()}, not the old e-book alone")

    def overwrite_trashes_under_the_own_name(self):
        out = self.tmp / "overwrite"
        out.mkdir()
        (out / "书").mkdir()
        (out / "书" / "older.txt").write_text("older")
        (out / "书.epub").write_bytes(b"older")
        self.empty_trash()
        for _ in range(2):
            self.run(self.small, out, "--epub", "--overwrite")
        self.expect(sorted(os.listdir(out)) == ["书", "书.epub"], f"--overwrite: beside the output {os.listdir(out)}")
        trashed = self.trashed()
        files = self.data / "Trash" / "files"
        for name in ("书", "书.epub"):
            mine = sorted(n for n, path in trashed.items() if path == str(out / name))
            if not self.expect(len(mine) == 2 and name in mine, f"--overwrite: {name} in the trash as {trashed}"):
                continue
            clash = [n for n in mine if n != name][0]
            self.expect(clash.startswith(name), f"--overwrite: the second {name} is in the trash as {clash}")
            older = files / name
            self.expect((older / "older.txt").exists() if name == "书" else older.read_bytes() == b"older",
                        f"--overwrite: the older {name} is not the one in the trash under its name")
        self.expect(not any(p.name.startswith(".") for p in out.iterdir()), "--overwrite: hidden entries left")

    def batch_stopped_by_a_signal(self):
        books = self.tmp / "books"
        books.mkdir()
        for k in range(4):
            shutil.copy(self.big, books / f"书{k}.txt")
        # SIGTERM to the batch alone, and Ctrl-C as a terminal sends it, to
        # the whole process group.
        for sig, group in ((signal.SIGTERM, False), (signal.SIGINT, True)):
            label = f"batch, {sig.name}{' to the group' if group else ''}"
            out = self.tmp / f"batch-{sig.name}"
            out.mkdir()
            child = subprocess.Popen([self.qxebook, "convert", str(books), "--jobs", "2", "--out", str(out),
                                      "--home", str(self.home)], env=self.env, start_new_session=group,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and child.poll() is None and not any(
                    p.name.startswith(".") for p in out.iterdir()):
                time.sleep(0.002)
            if group:
                os.killpg(child.pid, sig)
            else:
                child.send_signal(sig)
            stdout, stderr = child.communicate(timeout=120)
            lines = stdout.decode("utf-8", "replace").splitlines()
            self.expect(child.returncode == 128 + sig.value, f"{label}: exit {child.returncode}: {stderr[-300:]}")
            self.expect(lines and f"stopped by {sig.name}" in lines[-1], f"{label}: the last line is {lines[-1:]}")
            self.expect(any(line.startswith("stopped: ") for line in lines), f"{label}: no book was stopped: {lines}")
            left = sorted(p.name for p in out.iterdir())
            self.expect(not any(n.startswith(".") for n in left), f"{label}: left {left}")
            self.expect(all((out / n / "start.htm").exists() for n in left), f"{label}: an e-book not whole in {left}")

def main():
    qxebook, templates = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        check = Check(qxebook, templates, pathlib.Path(tmp))
        for case in (check.killed_runs_leftovers_are_cleared, check.overwrite_trashes_under_the_own_name,
                     check.batch_stopped_by_a_signal):
            started = time.monotonic()
            before = len(check.failures)
            case()
            print(f"{case.__name__}: {'ok' if len(check.failures) == before else 'FAILED'}, "
                  f"{time.monotonic() - started:.1f} s")
    for f in check.failures:
        print("FAIL", f)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
