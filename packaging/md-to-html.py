#!/usr/bin/env python3
"""Turns one of our Markdown documents into a stand-alone HTML page for the release.

  md-to-html.py <in.md> <out.html>

Knows the part of Markdown the documents use: headings, paragraphs, "- " lists (continued by
indented lines), indented code blocks, tables, and inline `code`, **bold** and [links](x.md)
(a link to another document, x.md, becomes x.html). Writes only when the page changes.
"""
import html
import os
import re
import sys

STYLE = """body{font-family:"Segoe UI","Microsoft YaHei",sans-serif;max-width:60em;margin:2em auto;
padding:0 1em;line-height:1.5;color:#222}code,pre{font-family:Consolas,monospace;background:#f4f4f4}
pre{padding:.6em;overflow-x:auto}table{border-collapse:collapse;margin:1em 0}
td,th{border:1px solid #bbb;padding:.3em .6em;vertical-align:top}th{background:#eee}"""


def inline(text):
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("<code>%s</code>" % html.escape(part[1:-1]))
            continue
        part = html.escape(part, quote=False)
        part = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", part)

        def link(m):
            target = m.group(2)
            if target.endswith(".md"):
                target = target[:-3] + ".html"
            return '<a href="%s">%s</a>' % (html.escape(target), m.group(1))

        part = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", link, part)
        out.append(part)
    return "".join(out)


def convert(lines):
    out, i, title = [], 0, "Sigvane"
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        m = re.match(r"^(#{1,4}) (.*)$", line)
        if m:
            level = len(m.group(1))
            if level == 1:
                title = m.group(2)
            out.append("<h%d>%s</h%d>" % (level, inline(m.group(2)), level))
            i += 1
        elif line.startswith("    "):
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            while block and not block[-1].strip():
                block.pop()
            out.append("<pre>%s</pre>" % html.escape("\n".join(block)))
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append([c.strip() for c in lines[i].strip().strip("|").split("|")])
                i += 1
            out.append("<table>")
            out.append("<tr>%s</tr>" % "".join("<th>%s</th>" % inline(c) for c in rows[0]))
            for row in rows[2:]:
                out.append("<tr>%s</tr>" % "".join("<td>%s</td>" % inline(c) for c in row))
            out.append("</table>")
        elif line.startswith("- "):
            out.append("<ul>")
            while i < len(lines) and lines[i].startswith("- "):
                item = [lines[i][2:]]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and not lines[i].startswith("- "):
                    item.append(lines[i].strip())
                    i += 1
                out.append("<li>%s</li>" % inline(" ".join(item)))
            out.append("</ul>")
        else:
            para = []
            while (i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "|", "- "))
                   and not lines[i].startswith("    ")):
                para.append(lines[i].strip())
                i += 1
            out.append("<p>%s</p>" % inline(" ".join(para)))
    return title, out


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        title, body = convert(f.read().splitlines())
    page = "\n".join(['<!DOCTYPE html>', '<html lang="en">', "<head>", '<meta charset="utf-8">',
                      "<title>%s</title>" % html.escape(title), "<style>%s</style>" % STYLE,
                      "</head>", "<body>"] + body + ["</body>", "</html>", ""])
    old = open(target, encoding="utf-8").read() if os.path.exists(target) else None
    if old != page:
        os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
