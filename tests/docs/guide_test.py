#!/usr/bin/env python3
"""The guides for people who sign (docs/guide/guide-zh.html, guide-en.html): every text they
quote as the program's own (inside <q>) is word for word a text of the program (a string in
the sources or a delivered interface text), the pictures they show exist, and both cover the
troubleshooting cases a user meets."""
import glob
import html
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE = os.path.join(ROOT, "docs", "guide")
PAGES = ("guide-zh.html", "guide-en.html")


def program_texts():
    """Every string literal of the sources, and the values of the delivered settings file."""
    texts = set()
    for path in glob.glob(os.path.join(ROOT, "src", "**", "*.*"), recursive=True):
        if not path.endswith((".cpp", ".h", ".rc")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for m in re.finditer(r'L?"((?:[^"\\\n]|\\.)*)"', f.read()):
                texts.add(m.group(1))
    with open(os.path.join(ROOT, "src", "app", "cfg", "vq_sign.ini"), encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith(";"):
                value = line.split("=", 1)[1].strip()
                if len(value) >= 2 and value[0] == value[-1] == '"':
                    value = value[1:-1]
                texts.add(value)
    return texts


def quoted(page_text):
    return [html.unescape(re.sub(r"<[^>]+>", "", q)) for q in re.findall(r"<q>(.*?)</q>", page_text, re.S)]


def misquoted(page_text, texts):
    return [q for q in quoted(page_text) if q not in texts]


def read(name):
    with open(os.path.join(GUIDE, name), encoding="utf-8") as f:
        return f.read()


class Guide(unittest.TestCase):
    def test_quoted_texts_are_the_programs_own(self):
        texts = program_texts()
        for page in PAGES:
            with self.subTest(page=page):
                self.assertGreater(len(quoted(read(page))), 20)
                self.assertEqual(misquoted(read(page), texts), [])

    def test_a_misquoted_text_is_found(self):
        texts = program_texts()
        page = read("guide-zh.html").replace("<q>请先打开Office文档</q>", "<q>请先打开Office文件</q>", 1)
        self.assertEqual(misquoted(page, texts), ["请先打开Office文件"])

    def test_troubleshooting_covers_what_users_meet(self):
        for page, notice in (("guide-zh.html", "请先打开Office文档"),
                             ("guide-en.html", "Please open an Office document first")):
            with self.subTest(page=page):
                trouble = read(page).split('id="trouble"', 1)[1].split('id="uninstall"', 1)[0]
                for text in ("error code:0x00001", "error code:0x00002", "error code:0x00003", notice,
                             "libSign.dll", "error=126", "error=193"):
                    self.assertIn(text, trouble)

    def test_pictures_and_style_exist(self):
        for page in PAGES:
            text = read(page)
            sources = re.findall(r'<img src="([^"]+)"', text)
            self.assertTrue(sources, page)
            for src in sources + re.findall(r'<link rel="stylesheet" href="([^"]+)"', text):
                with self.subTest(page=page, src=src):
                    self.assertTrue(src.startswith("img/") or "/" not in src, src)
                    self.assertTrue(os.path.isfile(os.path.join(GUIDE, src)), src)
        self.assertIn('href="guide-en.html"', read("guide-zh.html"))
        self.assertIn('href="guide-zh.html"', read("guide-en.html"))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import junit_main

    junit_main.main(Guide, "guide_test")
