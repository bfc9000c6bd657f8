#!/usr/bin/env python3
"""Writes the WiX fragment that installs the delivery folder (wixl has no harvesting of its
own that keeps component identities from build to build).

  msi-files.py <delivery folder> <out.wxs> <x86|x64> <Win64: no|yes>

Every file is a component of its own whose GUID is derived from its path, so that an upgrade
sees the same component for the same file. Directory INSTALLDIR and component group
DistFiles; file sources relative to the delivery folder (wixl runs there); SigvaneUserSetup.exe has the file id SigvaneUserSetupExe for the custom actions.
The settings file is written only when the fragment changes.
"""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

NAMESPACE = uuid.UUID("5C0E6E0B-7F41-4C5B-9C7E-2B0F3A7C5D11")


def ident(prefix, rel):
    return prefix + hashlib.sha1(rel.encode("utf-8")).hexdigest()[:24]


def main():
    dist, out, arch, win64 = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    files = []
    for base, dirs, names in os.walk(dist):
        dirs.sort()
        for n in sorted(names):
            files.append(os.path.relpath(os.path.join(base, n), dist).replace(os.sep, "/"))
    tree = {}
    for rel in files:
        node = tree
        for part in rel.split("/")[:-1]:
            node = node.setdefault(part, {})
        node.setdefault("", []).append(rel)
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             "<!-- Generated from the delivery folder; do not edit. -->",
             '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">', "<Fragment>",
             '<DirectoryRef Id="INSTALLDIR">']
    components = []

    def emit(node, path, depth):
        pad = "  " * depth
        for rel in node.get("", []):
            cid = ident("c", rel)
            fid = "SigvaneUserSetupExe" if rel == "SigvaneUserSetup.exe" else ident("f", rel)
            guid = str(uuid.uuid5(NAMESPACE, arch + "/" + rel.lower())).upper()
            lines.append('%s<Component Id="%s" Guid="{%s}" Win64="%s">' % (pad, cid, guid, win64))
            lines.append('%s  <File Id="%s" Name=%s Source=%s KeyPath="yes"/>' % (
                pad, fid, quoteattr(rel.split("/")[-1]), quoteattr(rel)))
            lines.append("%s</Component>" % pad)
            components.append(cid)
        for name in sorted(k for k in node if k):
            sub = path + "/" + name if path else name
            lines.append('%s<Directory Id="%s" Name=%s>' % (pad, ident("d", sub), quoteattr(name)))
            emit(node[name], sub, depth + 1)
            lines.append("%s</Directory>" % pad)

    emit(tree, "", 1)
    lines.append("</DirectoryRef>")
    lines.append('<ComponentGroup Id="DistFiles">')
    lines += ['  <ComponentRef Id="%s"/>' % c for c in components]
    lines += ["</ComponentGroup>", "</Fragment>", "</Wix>", ""]
    text = "\n".join(lines)
    old = open(out, encoding="utf-8").read() if os.path.exists(out) else None
    if old != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
