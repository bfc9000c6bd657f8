#!/usr/bin/env python3
"""docs/settings.md against the sources: every section and key the program reads from or writes
to cfg\\vq_sign.ini is in the reference, the reference lists nothing the program does not read,
the built-in texts are quoted as the program has them and the English ones as delivered. A read
of the settings file in a form this check cannot follow fails it, so that a new key cannot slip
past by being read another way."""
import glob
import os
import re
import shutil
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOC = os.path.join(ROOT, "docs", "settings.md")
INI = os.path.join(ROOT, "src", "app", "cfg", "vq_sign.ini")

LIT = r'L"((?:[^"\\]|\\.)*)"'
READ_INT = re.compile(r"\bReadInt\s*\(([^;]*?)\)\s*;")
READ_INT_LIT = re.compile(r"^\s*" + LIT + r"\s*,\s*" + LIT + r"\s*$")
READ = re.compile(r"\.Read\s*\(([^;]*?)\)\s*;")
READ_LIT = re.compile(r"^\s*[\w.]*settingsPath\s*,\s*" + LIT + r"\s*,\s*" + LIT + r"\s*$")
READ_FORWARD = re.compile(r"^\s*[\w.]*settingsPath\s*,\s*section\s*,\s*key\s*$")
READ_TEXTS = re.compile(r"^\s*[\w.]*settingsPath\s*,\s*section\s*,\s*entry\.key\s*$")
WRITE_PAIR = re.compile(r"section\s*=\s*" + LIT + r"\s*,\s*key\s*=\s*" + LIT)
TEXT_KEY = re.compile(r"\{\s*" + LIT + r"\s*,\s*" + LIT + r"\s*\}")
PROFILE_CALL = re.compile(r"\b(?:Get|Write)PrivateProfile\w*\s*\(")
LANG_CODE = re.compile(r'L"lang_"\s*\)\s*\+\s*LanguageCode\(\)')
CODES = re.compile(r'\?\s*L"(\w+)"\s*:\s*L"(\w+)"')


def unescape(text):
    return text.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8") \
        if "\\" in text else text


def balanced(args):
    """The arguments of a call whose match ran on into the enclosing call's closing brackets."""
    while args.count(")") > args.count("("):
        args = args[:args.rindex(")")]
    return args


def source_files(src):
    for pattern in ("**/*.cpp", "**/*.h", "**/*.c"):
        yield from glob.glob(os.path.join(src, pattern), recursive=True)


def code_keys(src):
    """(settings keys as {(section, key)}, text sections, text keys {key: built-in}, problems)."""
    keys, text_sections, texts, problems = set(), set(), {}, []
    for path in sorted(set(source_files(src))):
        with open(path, encoding="utf-8") as f:
            code = f.read()
        rel = os.path.relpath(path, src)
        if PROFILE_CALL.search(code) and not rel.replace("\\", "/").startswith("app/profile_store_win"):
            problems.append("%s calls the profile functions directly" % rel)
        for m in READ_INT.finditer(code):
            if "const wchar_t* section" in m.group(1):
                continue  # the declaration or definition
            lit = READ_INT_LIT.match(balanced(m.group(1)))
            if not lit:
                problems.append("%s: cannot tell which key ReadInt(%s) reads" % (rel, m.group(1).strip()))
                continue
            keys.add((unescape(lit.group(1)), unescape(lit.group(2))))
        for m in READ.finditer(code):
            args = balanced(m.group(1))
            if "settingsPath" not in args and "store" not in code[max(0, m.start() - 20):m.start()]:
                continue  # another kind of Read
            lit = READ_LIT.match(args)
            if lit:
                keys.add((unescape(lit.group(1)), unescape(lit.group(2))))
            elif READ_FORWARD.match(args) and re.search(
                    r"int Settings::ReadInt\(const wchar_t\* section, const wchar_t\* key\) \{\s*return ParseProfileInt\(store_$",
                    code[:m.start()]):
                pass  # ReadInt itself: its callers are checked above
            elif READ_TEXTS.match(args) and LANG_CODE.search(code):
                for c in CODES.search(code).groups():
                    text_sections.add("lang_" + c)
                for t in TEXT_KEY.finditer(code):
                    texts[unescape(t.group(1))] = unescape(t.group(2))
            else:
                problems.append("%s: cannot tell which key .Read(%s) reads" % (rel, args.strip()))
        for m in WRITE_PAIR.finditer(code):
            keys.add((unescape(m.group(1)), unescape(m.group(2))))
    return keys, text_sections, texts, problems


def doc_tables(doc):
    """Rows of the settings table {(section, key)} and of the texts table {key: (built-in, en)}."""
    keys, texts = set(), {}
    for line in doc.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) == 5 and all(re.fullmatch(r"`[\w]+`", c) for c in cells[:2]):
            keys.add((cells[0].strip("`"), cells[1].strip("`")))
        elif len(cells) == 4 and re.fullmatch(r"`[\w]+`", cells[0]):
            texts[cells[0].strip("`")] = (cells[1], cells[2])
    return keys, texts


def ini_section(text, name):
    values, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
        elif current == name and "=" in line and not line.startswith(";"):
            k, v = line.split("=", 1)
            v = v.strip()
            if len(v) >= 2 and v[0] == v[-1] == '"':
                v = v[1:-1]
            values[k.strip()] = v
    return values


def problems_with(src, doc, ini):
    keys, sections, texts, problems = code_keys(src)
    if not keys or not texts:
        problems.append("found no keys in the sources: the check no longer understands them")
    doc_keys, doc_texts = doc_tables(doc)
    for k in sorted(keys - doc_keys):
        problems.append("the program uses [%s] %s; the reference does not list it" % k)
    for k in sorted(doc_keys - keys):
        problems.append("the reference lists [%s] %s; the program does not read it" % k)
    for s in sorted(sections):
        if "`%s`" % s not in doc:
            problems.append("texts section %s is not named in the reference" % s)
    english = ini_section(ini, "lang_en")
    for key, builtin in texts.items():
        if key not in doc_texts:
            problems.append("text key %s is not in the reference" % key)
            continue
        doc_builtin, doc_en = doc_texts[key]
        if doc_builtin != builtin:
            problems.append("text key %s: reference says %r, the program has %r" % (key, doc_builtin, builtin))
        if doc_en.strip('"') != english.get(key, ""):
            problems.append("text key %s: reference's English %r, delivered %r" % (key, doc_en, english.get(key)))
    for key in sorted(set(doc_texts) - set(texts)):
        problems.append("the reference lists text key %s; the program does not read it" % key)
    for key in sorted(set(english) - set(texts)):
        problems.append("the delivered lang_en holds %s, which the program does not read" % key)
    return problems


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class SettingsReference(unittest.TestCase):
    def check(self, src=os.path.join(ROOT, "src"), doc=None, ini=None):
        return problems_with(src, read(DOC) if doc is None else doc, read(INI) if ini is None else ini)

    def test_reference_matches_the_program(self):
        self.assertEqual(self.check(), [])

    def test_every_key_is_read_in_a_form_the_check_follows(self):
        keys, sections, texts, problems = code_keys(os.path.join(ROOT, "src"))
        self.assertEqual(problems, [])
        # The keys the program has always read are among them; the check still sees them.
        for k in [("lang", "lang"), ("sign", "pen_size"), ("other", "app_type"), ("evidence", "public_key")]:
            self.assertIn(k, keys)
        self.assertEqual(sections, {"lang_cn", "lang_en"})
        self.assertEqual(len(texts), 28)

    def test_a_row_missing_from_the_reference_is_found(self):
        doc = read(DOC)
        for row, word in (("| `evidence` | `public_key` |", "public_key"),
                          ("| `sign` | `time_stamp` |", "time_stamp"),
                          ("| `opt_btn_exit` |", "opt_btn_exit")):
            with self.subTest(row=row):
                cut = "\n".join(l for l in doc.splitlines() if not l.startswith(row))
                self.assertNotEqual(cut, doc)
                self.assertTrue(any(word in p for p in self.check(doc=cut)), self.check(doc=cut))

    def test_a_changed_text_is_found(self):
        doc = read(DOC).replace("| 请先签名 |", "| 请签名 |")
        self.assertTrue(any("sts_sign_first" in p for p in self.check(doc=doc)))
        ini = read(INI).replace("opt_btn_ok=Confirm", "opt_btn_ok=OK")
        self.assertTrue(any("opt_btn_ok" in p for p in self.check(ini=ini)))

    def test_a_new_key_in_the_sources_is_found(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "src")
            shutil.copytree(os.path.join(ROOT, "src"), src)
            settings = os.path.join(src, "app", "settings.cpp")
            code = read(settings)
            for added, word in (
                    ('    record.penSize = ReadInt(L"sign", L"pen_alpha");\n', "pen_alpha"),
                    ('    record.evidenceKey = store_.Read(record.settingsPath, L"audit", L"log");\n', "audit"),
                    ('    const wchar_t* s = L"x"; record.penSize = ReadInt(s, L"y");\n', "cannot tell"),
                    ('    record.evidenceKey = store_.Read(record.settingsPath, name, L"y");\n', "cannot tell")):
                with self.subTest(added=added.strip()):
                    with open(settings, "w", encoding="utf-8") as f:
                        f.write(code.replace("    LoadTexts();\n}", added + "    LoadTexts();\n}", 1))
                    found = self.check(src=src)
                    self.assertTrue(any(word in p for p in found), found)


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    import junit_main

    junit_main.main(SettingsReference, "settings_reference_test")
