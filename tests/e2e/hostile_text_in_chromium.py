"""A book whose title, author, volume and chapter titles and text hold
markup, quotes, ampersands and script tags, made into an e-book and read in
headless Chromium (without flags and with frames sharing their scripts):
the start page, the contents page and the chapter page show every one of
them as the text it is, no script of the book runs and no alert opens.
With --es5, the scripts of the same e-book (js/page.js, js/chapter.js and
every chapter fragment, one of them holding U+2028 and U+2029) are parsed
by acorn as ECMAScript 5, the language of older engines such as the CHM
viewer's.

usage: hostile_text_in_chromium.py QX_MAKE_EBOOK [--es5 NODE_TOOLS_DIR]
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

import chromium
import ebook_in_chromium
import webdriver
from ebook_in_chromium import js

SKIP = 77
HERE = pathlib.Path(__file__).resolve().parent

# The title names the e-book's folder, so it has no slash.
TITLE = 'A<b>&"c\'<script>qxRan=9'
AUTHOR = '</p><script>alert(2)</script>&amp;"'
VOLUME = '卷一 <i>&"</script>'
CHAPTER1 = "第一章 <b>\"&'</script><script>qxRan=3</script>"
CHAPTER2 = "第二章 分\u2028隔\u2029符"
LINES = ["他读了<<三体>>，觉得a<b>c也行。",
         "<script>qxRan=1</script>",
         "<img src=x onerror=qxRan=2>",
         "行\u2028内\u2029尾&lt;"]


def book_text():
    lines = [VOLUME, "", "", CHAPTER1] + ["　　" + l for l in LINES] + ["", "", CHAPTER2, "　　正文。", ""]
    return "\r\n".join(lines).encode("gb18030")


def make_ebook(tool, out):
    book = pathlib.Path(out) / "book.txt"
    book.write_bytes(book_text())
    return ebook_in_chromium.make_ebook(tool, book, "separate", pathlib.Path(out) / "out", TITLE, AUTHOR)


def no_script_ran(b, where):
    assert b.alert_text() is None, f"an alert opened on {where}"
    assert b.script("return typeof qxRan") == "undefined", f"a script of the book ran on {where}"


def read(tool, flags):
    with tempfile.TemporaryDirectory(prefix="qx-hostile-") as out:
        ebook = make_ebook(tool, out)
        with webdriver.Browser(*flags, prompts="ignore") as b:
            b.open((ebook / "start.htm").as_uri())
            assert b.script("return document.title") == f"作者：{AUTHOR} - 制作：Zarvo"
            no_script_ran(b, "the start page")
            b.frame(0)
            b.wait_for("return document.querySelectorAll('td.tablebody1 a').length == 2", "the contents page")
            assert b.script("return document.querySelector('h1').innerText") == TITLE
            assert b.script("return document.querySelector('p.author').innerText") == "作者：" + AUTHOR
            assert b.script("return document.title") == TITLE
            links = b.script("return Array.prototype.map.call(document.querySelectorAll('td.tablebody1 a'),"
                             " function (a) { return a.innerText; })")
            assert links == [CHAPTER1, CHAPTER2], links
            volume = b.script("return document.querySelector('td.tablebody2').innerText")
            assert volume.startswith(VOLUME), volume
            no_script_ran(b, "the contents page")

            b.click(b.find("xpath", "(//td[@class='tablebody1']/a)[1]"))
            text = b.wait_for("var d = document.querySelector('div.text');"
                              "return d && d.innerText.indexOf('尾') >= 0 ? d.innerText : ''", "chapter 1")
            assert f"{VOLUME} {CHAPTER1}" in text, text
            for line in LINES:
                assert line in text, (line, text)
            # The book's "<b>" makes nothing bold: the heading's own is the
            # only bold text.
            bold = b.script("return Array.prototype.map.call(document.querySelectorAll('div.text b'),"
                            " function (e) { return e.innerText; })")
            assert len(bold) == 1 and "也行" not in bold[0], bold
            assert b.script("return document.querySelectorAll('div.text img').length") == 0
            no_script_ran(b, "the chapter page")
            b.frame(None)
            b.wait_for(f"return document.title == {js(CHAPTER1)}", "the window title of chapter 1")
            no_script_ran(b, "the start page around the chapter")
    print(f"hostile book{' (shared frames)' if flags else ''}: start, contents and chapter pages show the text")


def parse_es5(tool, tools_dir):
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node:
        print("node is not installed: skipped")
        return SKIP
    tools = pathlib.Path(tools_dir)
    if not (tools / "node_modules" / "acorn").is_dir():
        if not npm:
            print("npm is not installed: skipped")
            return SKIP
        done = subprocess.run([npm, "install", "--prefix", str(tools), "--no-audit", "--no-fund", "acorn@8"],
                              capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            print("acorn cannot be installed: skipped\n" + done.stderr[-1000:])
            return SKIP
    with tempfile.TemporaryDirectory(prefix="qx-es5-") as out:
        ebook = make_ebook(tool, out)
        scripts = [ebook / "js" / "page.js", ebook / "js" / "chapter.js"] + sorted((ebook / "txt").glob("*.txt"))
        raw = [s.name for s in scripts if "\u2028".encode("gb18030") in s.read_bytes()
               or "\u2029".encode("gb18030") in s.read_bytes()]
        assert not raw, f"raw U+2028 or U+2029 in {raw}"
        assert any(b"\\u2028" in s.read_bytes() for s in scripts if s.suffix == ".txt"), "no fragment holds U+2028"
        assert b"\\u2028" in (ebook / "js" / "page.js").read_bytes(), "the page table holds no U+2028"
        done = subprocess.run([node, str(HERE / "es5_parse.js"), str(tools / "node_modules" / "acorn")]
                              + [str(s) for s in scripts], capture_output=True, text=True)
        print(done.stdout.strip())
        assert done.returncode == 0, done.stdout + done.stderr
    return 0


def main():
    tool = sys.argv[1]
    if "--es5" in sys.argv:
        return parse_es5(tool, sys.argv[sys.argv.index("--es5") + 1])
    if not chromium.find_chromium() or not webdriver.find_chromedriver():
        print("chromium or chromedriver not installed: skipped")
        return SKIP
    for flags in ([], ["--allow-file-access-from-files"]):
        read(tool, flags)
    return 0


if __name__ == "__main__":
    sys.exit(main())
