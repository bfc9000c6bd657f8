#!/usr/bin/env python3
"""Checks of what users and integrators receive, run by ctest. Each command writes a JUnit
report (one test case per check) and exits non-zero when a check failed.

  contents  --setup EXE --dist DIR [--arch i686|x86_64] --report XML
      the installer's contents (listed with 7z) against the delivery folder
  sdk       --sdk DIR --dist DIR --arch i686|x86_64 --work DIR --report XML [--wine LOADER]
            [--arches i686,x86_64] [--run ARCHES] [--sims ARCH=SIGN_DLL,RIDGEON_DLL]...
      the sdk folder: its files, per architecture in bin/x86 and bin/x64 the DLLs (this build's
      own are the delivered ones), the headers as C and C++ (mingw-w64, and Microsoft's dialect
      through clang), the import libraries against the DLLs' exports, the samples built from
      the sdk folder alone and, with --wine, run
  java      --jar JAR --libdir DIR --work DIR --report XML
      the Java sample compiled against Sign.jar and run on the library in --libdir
  versions  --dist DIR --version A.B.C.D --report XML [--arch ...] [--setup EXE] [--msi MSI]
      the version resource of every delivered binary and installer, the MSI's ProductVersion
      and the sdk README's version line against the build's version
  signatures --dist DIR --signed 0|1 --report XML [--ca PEM] [--arch ...] [--setup EXE] [--msi MSI]
      the Authenticode signature of every delivered binary and installer, verified with
      osslsigncode against the given certificate authority (or the system's); an unsigned
      build skips the check
A missing input (--setup, --sdk: the build did not make it) makes the whole command a skipped
check, as does a missing tool for the checks that need it; scripts/test counts a skipped check
as failed.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.sax.saxutils as su

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE_PAGES = ["guide-zh.html", "guide-en.html"]
RES_PICTURES = ["set.png", "set1.png", "min.png", "min1.png", "close.png", "close1.png"]


class Report:
    def __init__(self, suite, path):
        self.suite, self.path, self.cases = suite, path, []

    def check(self, ok, name, detail=""):
        self.cases.append((name, None if ok else (detail or "failed")))
        print(("ok      " if ok else "FAILED  ") + name + ("" if ok or not detail else ": " + detail))
        return ok

    def skip(self, name, why):
        self.cases.append((name, "skip:" + why))
        print("skipped " + name + ": " + why)

    def write(self):
        failures = sum(1 for _, f in self.cases if f and not f.startswith("skip:"))
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<testsuites tests="%d" failures="%d">' % (len(self.cases), failures),
               '<testsuite name="%s">' % self.suite]
        for name, failure in self.cases:
            attr = 'classname="%s" name=%s' % (self.suite, su.quoteattr(name))
            if failure is None:
                out.append("<testcase %s/>" % attr)
            elif failure.startswith("skip:"):
                out.append("<testcase %s><skipped message=%s/></testcase>" % (attr, su.quoteattr(failure[5:])))
            else:
                out.append("<testcase %s><failure message=%s/></testcase>" % (attr, su.quoteattr(failure)))
        out += ["</testsuite>", "</testsuites>", ""]
        with open(self.path, "w", encoding="utf-8") as f:
            f.write("\n".join(out))
        return 1 if failures else 0


def run(cmd, **kw):
    kw.setdefault("capture_output", True)
    p = subprocess.run(cmd, text=True, errors="replace", **kw)
    return p.returncode, (p.stdout or "") + (p.stderr or "")


def files_below(root):
    found = {}
    for base, _, names in os.walk(root):
        for n in names:
            path = os.path.join(base, n)
            found[os.path.relpath(path, root).replace(os.sep, "/")] = os.path.getsize(path)
    return found


def dll_exports(path, objdump):
    code, out = run([objdump, "-p", path])
    names, inside = set(), False
    for line in out.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            inside = True
            continue
        if inside:
            m = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not m:
                break
            names.add(m.group(1))
    return names


def dll_imports(path, objdump, dll):
    """Names a PE file imports from `dll` (case-insensitive), per objdump -p."""
    code, out = run([objdump, "-p", path])
    names, current = set(), None
    for line in out.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            continue
        m = re.match(r"\s*[0-9a-f]+\s+<none>\s+[0-9a-f]+\s+(\S+)", line) or \
            re.match(r"\s*[0-9a-f]+\s+[0-9a-f]+\s+(\S+)$", line)
        if current == dll.lower() and m:
            names.add(m.group(1))
    return names


# ---- contents -------------------------------------------------------------------------------

def cmd_contents(a):
    r = Report("installer_contents_" + a.arch, a.report)
    if not os.path.isfile(a.setup) or not os.path.isdir(a.dist):
        r.skip("installer and delivery folder present", "%s or %s missing: build it first" % (a.setup, a.dist))
        return r.write()
    code, out = run(["7z", "l", "-slt", a.setup])
    if not r.check(code == 0, "7z lists the installer", out[-500:]):
        return r.write()
    listed, entry = {}, {}
    for line in out.split("----------", 1)[-1].splitlines() + [""]:
        if not line.strip():
            if "Path" in entry and entry.get("Folder") != "+":
                listed[entry["Path"].replace("\\", "/")] = int(entry.get("Size") or -1)
            entry = {}
            continue
        k, _, v = line.partition(" = ")
        entry[k] = v
    header = out.split("----------", 1)[0]
    if a.arch == "i686":
        r.check("64-bit = +" not in header and "NSIS-3 Unicode" in header,
                "a 32-bit Unicode NSIS installer", header[-400:])
    else:
        r.check("NSIS-3 Unicode 64-bit" in header, "a 64-bit Unicode NSIS installer", header[-400:])
    payload = {p: s for p, s in listed.items() if not p.startswith("$PLUGINSDIR/") and p != "Uninstall.exe"}
    # The settings file travels apart: the installer merges it into a user's own.
    if "$PLUGINSDIR/vq_sign.ini" in listed:
        payload["cfg/vq_sign.ini"] = listed["$PLUGINSDIR/vq_sign.ini"]
    r.check("Uninstall.exe" in listed, "the installer writes Uninstall.exe")
    required = ["Sigvane.exe", "Sign.dll", "Ridgeon.dll", "cfg/vq_sign.ini"] + ["res/" + p for p in RES_PICTURES]
    # The guide for people who sign, with every picture its pages show.
    required += ["doc/" + p for p in GUIDE_PAGES] + ["doc/guide.css"]
    for page in GUIDE_PAGES:
        path = os.path.join(a.dist, "doc", page)
        text = open(path, encoding="utf-8").read() if os.path.isfile(path) else ""
        required += sorted({"doc/" + src for src in re.findall(r'<img src="([^"]+)"', text)})
    # The integrators' libraries for both architectures (the 64-bit build's sdk has its own only).
    for arch in (("x86", "x64") if a.arch == "i686" else ("x64",)):
        required += ["sdk/bin/%s/%s" % (arch, f) for f in ("Sign.dll", "Ridgeon.dll", "Sign.lib", "libSign.dll.a")]
    for name in required:
        r.check(name in payload, "installer holds " + name)
    dist = files_below(a.dist)
    r.check(sorted(set(dist) - set(payload)) == [], "every file of the delivery folder is in the installer",
            "missing: %s" % sorted(set(dist) - set(payload)))
    r.check(sorted(set(payload) - set(dist)) == [], "the installer holds nothing else",
            "extra: %s" % sorted(set(payload) - set(dist)))
    differ = [p for p in dist if p in payload and payload[p] != dist[p]]
    r.check(differ == [], "the installed files have the delivery folder's sizes", "differ: %s" % differ)
    r.check(not any("sim" in p.lower() or "demo" in p.lower() for p in dist),
            "no simulation or demonstration files delivered", str(sorted(dist)))
    # The pad makers' libraries are optional: the program loads them at run time and starts
    # without them, so none may be a load-time import.
    exe = os.path.join(a.dist, "Sigvane.exe")
    # Test and demo builds take their devices and displays from stand-ins named in the
    # environment (SIGVANE_SIM_..., SIGVANE_LIBSIGN_SCENARIO, ...); the delivered program reads
    # no such variable.
    with open(exe, "rb") as f:
        image = f.read()
    switches = sorted({m.decode("utf-16-le") for m in
                       re.findall(rb"S\0I\0G\0V\0A\0N\0E\0_\0(?:[A-Z0-9_]\0)+", image)} |
                      {m.decode() for m in re.findall(rb"SIGVANE_[A-Z0-9_]+", image)})
    r.check(not switches, "Sigvane.exe reads no stand-in switch", str(switches))
    triple = "i686-w64-mingw32" if a.arch == "i686" else "x86_64-w64-mingw32"
    code, out = run([triple + "-objdump", "-p", exe])
    imported = {m.lower() for m in re.findall(r"DLL Name: (\S+)", out)}
    optional = {"yzpen.dll", "libsign.dll", "sign.dll", "ridgeon.dll", "ug05sign.dll",
                "zcsigndll.dll", "zazapit.dll", "ridgal.dll"}
    if r.check(code == 0 and imported, "objdump lists the imports of Sigvane.exe", out[-500:]):
        r.check(not (imported & optional), "Sigvane.exe imports no pad or scanner library",
                str(sorted(imported & optional)))
    return r.write()


# ---- sdk ------------------------------------------------------------------------------------

SDK_FILES = ["README.md", "include/Sign.h", "include/Ridgeon.h", "java/Sign.jar", "samples/c/sign_sample.c",
             "samples/c/ridgeon_sample.c", "samples/java/SignSample.java"]
# Per architecture, in bin/x86 or bin/x64.
SDK_BIN_FILES = ["Sign.dll", "Ridgeon.dll", "Sign.lib", "Ridgeon.lib", "libSign.dll.a", "libRidgeon.dll.a",
                 "Sign.def", "Ridgeon.def"]
BIN_DIRS = {"i686": "x86", "x86_64": "x64"}
PE_FORMATS = {"i686": "pei-i386", "x86_64": "pei-x86-64"}


def def_names(path):
    names, inside = set(), False
    for line in open(path, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if line == "EXPORTS":
            inside = True
        elif inside and line:
            names.add(line.split()[0])
    return names


def cmd_sdk(a):
    r = Report("sdk_" + a.arch, a.report)
    if not os.path.isdir(a.sdk):
        r.skip("sdk folder present", a.sdk + " missing: build it first")
        return r.write()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    for name in SDK_FILES:
        r.check(os.path.isfile(os.path.join(a.sdk, name)), "sdk holds " + name)
    javac = shutil.which("javac")
    if javac:
        classes = os.path.join(a.work, "java")
        code, out = run([javac, "-d", classes, "-cp", os.path.join(a.sdk, "java", "Sign.jar"),
                         os.path.join(a.sdk, "samples", "java", "SignSample.java")])
        r.check(code == 0, "SignSample.java compiles against the sdk's Sign.jar", out[-800:])
    else:
        r.skip("SignSample.java compiles against the sdk's Sign.jar", "javac not installed")

    arches = a.arches.split(",") if a.arches else [a.arch]
    present = sorted(d for d in os.listdir(os.path.join(a.sdk, "bin"))) if os.path.isdir(
        os.path.join(a.sdk, "bin")) else []
    r.check(present == sorted(BIN_DIRS[x] for x in arches), "sdk/bin holds exactly %s" % arches,
            "holds %s" % present)
    run_arches = a.run.split(",") if a.run is not None else arches
    sims = dict(s.split("=", 1) for s in a.sims or [])
    for arch in arches:
        sdk_for_arch(a, r, arch, arch in run_arches and a.wine, sims.get(arch))
    return r.write()


def sdk_for_arch(a, r, arch, wine, sims):
    triple = "i686-w64-mingw32" if arch == "i686" else "x86_64-w64-mingw32"
    gcc, gxx, objdump = triple + "-gcc-posix", triple + "-g++-posix", triple + "-objdump"
    work = os.path.join(a.work, arch)
    os.makedirs(work)
    inc, lib = os.path.join(a.sdk, "include"), os.path.join(a.sdk, "bin", BIN_DIRS[arch])
    where = "bin/" + BIN_DIRS[arch]

    for name in SDK_BIN_FILES:
        r.check(os.path.isfile(os.path.join(lib, name)), "sdk holds %s/%s" % (where, name))
    for dll in ("Sign", "Ridgeon"):
        path = os.path.join(lib, dll + ".dll")
        code, out = run([objdump, "-f", path])
        r.check(code == 0 and "file format " + PE_FORMATS[arch] in out, "%s/%s.dll is a %s DLL" % (where, dll, arch),
                out[-400:])
        if arch == a.arch:
            # This build's own libraries: the very files beside Sigvane.exe.
            same = os.path.isfile(path) and open(path, "rb").read() == open(os.path.join(a.dist, dll + ".dll"),
                                                                               "rb").read()
            r.check(same, "%s/%s.dll is the delivered %s.dll" % (where, dll, dll))

    # The export definitions name exactly what the DLLs export; on 32-bit Windows with the
    # argument sizes of __stdcall.
    for dll in ("Sign", "Ridgeon"):
        defined = def_names(os.path.join(lib, dll + ".def"))
        plain = {n.split("@")[0] for n in defined}
        exported = dll_exports(os.path.join(lib, dll + ".dll"), objdump)
        r.check(exported and plain == exported, "%s/%s.def names the DLL's exports" % (where, dll),
                "only in def: %s, only in DLL: %s" % (sorted(plain - exported), sorted(exported - plain)))
        decorated = all(re.search(r"@\d+$", n) for n in defined)
        r.check(decorated if arch == "i686" else not any("@" in n for n in defined),
                "%s/%s.def decoration fits %s" % (where, dll, arch))

    # The headers as C (C89 and C99) and C++ (98 and 17), strict; then Microsoft's dialect.
    probe = os.path.join(HERE, "headers_probe.c")
    for compiler, std, lang in ((gcc, "c89", "c"), (gcc, "c99", "c"), (gxx, "c++98", "c++"), (gxx, "c++17", "c++")):
        code, out = run([compiler, "-x", lang, "-std=" + std, "-pedantic-errors", "-Wall", "-Wextra", "-Werror",
                         "-fsyntax-only", "-I", inc, probe])
        r.check(code == 0, "headers compile as %s with mingw-w64 (%s)" % (std, arch), out[-800:])
    msvc = "%s-pc-windows-msvc" % ("i686" if arch == "i686" else "x86_64")
    stub = os.path.join(HERE, "msvc_stub")
    for lang in ("c", "c++"):
        code, out = run(["clang", "--target=" + msvc, "-fms-extensions", "-fms-compatibility", "-ffreestanding",
                         "-x", lang, "-Wall", "-Wextra", "-Werror", "-fsyntax-only", "-I", stub, "-I", inc, probe])
        r.check(code == 0, "headers compile as %s in Microsoft's dialect (clang %s)" % (lang, msvc), out[-800:])

    # Every export through both import libraries, linked by mingw-w64 (no stdcall fix-ups) and by
    # a Microsoft-style linker (lld-link); the programs import exactly the DLLs' names.
    link_all = os.path.join(HERE, "link_all_exports.c")
    wanted = {d: dll_exports(os.path.join(lib, d + ".dll"), objdump) for d in ("Sign", "Ridgeon")}
    wanted["Sign"] = {n for n in wanted["Sign"] if not n.startswith("Java_")}
    variants = [("mingw .a", ["-L", lib, "-lSign", "-lRidgeon"]),
                ("mingw .lib", [os.path.join(lib, "Sign.lib"), os.path.join(lib, "Ridgeon.lib")])]
    for label, libs in variants:
        exe = os.path.join(work, "link_all_%s.exe" % label.split()[1].strip("."))
        code, out = run([gcc, "-std=c99", "-Wall", "-Werror", "-I", inc, link_all, "-o", exe,
                         "-Wl,--disable-stdcall-fixup"] + libs)
        if r.check(code == 0, "every export links through %s (%s)" % (label.split()[1], arch), out[-800:]):
            for d in ("Sign", "Ridgeon"):
                got = dll_imports(exe, objdump, d + ".dll")
                r.check(got == wanted[d], "%s imports %s's exports by their names (%s)" % (label, d, arch),
                        "got %s" % sorted(got ^ wanted[d]))
    lld = shutil.which("lld-link") or shutil.which("lld-link-14") or "/usr/lib/llvm-14/bin/lld-link"
    if os.path.exists(lld):
        obj = os.path.join(work, "link_all_msvc.obj")
        dll = os.path.join(work, "link_all_msvc.dll")
        code, out = run(["clang", "--target=" + msvc, "-ffreestanding", "-fms-extensions", "-c", "-DNO_MAIN",
                         "-I", stub, "-I", inc, link_all, "-o", obj])
        if r.check(code == 0, "link probe compiles for " + msvc, out[-800:]):
            code, out = run([lld, "/dll", "/noentry", "/nodefaultlib", "/out:" + dll, obj,
                             os.path.join(lib, "Sign.lib"), os.path.join(lib, "Ridgeon.lib")])
            if r.check(code == 0, "Sign.lib and Ridgeon.lib link with lld-link (%s)" % msvc, out[-800:]):
                for d in ("Sign", "Ridgeon"):
                    got = dll_imports(dll, objdump, d + ".dll")
                    r.check(got == wanted[d], "lld-link output imports %s's exports by their names (%s)" % (d, arch),
                            "got %s" % sorted(got ^ wanted[d]))
    else:
        r.skip("Sign.lib and Ridgeon.lib link with lld-link (%s)" % arch, "lld-link not installed")

    # The samples, from the sdk folder alone.
    samples = os.path.join(a.sdk, "samples", "c")
    built = {}
    for sample, libname in (("sign_sample", "Sign"), ("ridgeon_sample", "Ridgeon")):
        exe = os.path.join(work, sample + ".exe")
        code, out = run([gcc, "-std=c99", "-Wall", "-Wextra", "-Werror", "-I", inc,
                         os.path.join(samples, sample + ".c"), "-L", lib, "-l" + libname, "-o", exe])
        if r.check(code == 0, "%s builds for %s against the sdk" % (sample, arch), out[-800:]):
            built[sample] = exe

    if wine and len(built) == 2:
        sign_sim, ridgeon_sim = (sims.split(",") + [None])[:2] if sims else (None, None)
        run_samples(a, r, built, arch, lib, work, sign_sim, ridgeon_sim)


def run_in_folder(a, exe, folder, dlls, args, env_extra):
    os.makedirs(folder, exist_ok=True)
    for src, name in dlls:
        shutil.copyfile(src, os.path.join(folder, name))
    target = os.path.join(folder, os.path.basename(exe))
    shutil.copyfile(exe, target)
    env = dict(os.environ)
    env.update(env_extra)
    # Output into a file, not a pipe: Wine's helper processes inherit the handles and would
    # keep a pipe open after the program has ended.
    log = os.path.join(folder, "output.txt")
    with open(log, "wb") as out:
        try:
            code = subprocess.run([a.wine, target] + args, cwd=folder, env=env, stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=60).returncode
        except subprocess.TimeoutExpired:
            code = -1
    text = open(log, "rb").read().decode("utf-8", "replace").replace("\r\n", "\n")
    return code, text if code != -1 else text + "\n(timed out)"


def expect_lines(r, name, code, out, expected):
    r.check(code == 0, name + ": ends cleanly", "exit %s, output: %s" % (code, out[-1500:]))
    for pattern in expected:
        r.check(re.search(pattern, out, re.M) is not None, "%s prints /%s/" % (name, pattern), out[-1500:])


def run_samples(a, r, built, arch, lib, work, sign_sim, ridgeon_sim):
    # The sdk's libraries with no device attached.
    code, out = run_in_folder(a, built["sign_sample"], os.path.join(work, "run_sign"),
                              [(os.path.join(lib, "Sign.dll"), "Sign.dll")], ["1", "3"], {})
    expect_lines(r, "sign_sample without a pad (%s)" % arch, code, out, [
        r'^GetErrorMessage\(0\) = 8 bytes: "success"$',
        r'^GetErrorMessage\(-2\) = 20 bytes: "device disconnected"$',
        # Asked once the reader's first attempt has ended: no pad, and a record that says so.
        r'^GetDeviceStatus: 1 ', r'^  DeviceType +-1$', r'^  DllVersion +"(1\.0)?"$',
        r'^RegisterDeviceStatusCallBack: 0 "success"$', r'^RegisterTouchInfoCallBack: 0 "success"$',
        r'^RegisterKeyPressCallback: 0 "success"$',
        r'^RegisterKeyPressCallback again: 4 "callback function have existed"$',
        r'^waited 1000 ms: 0 touches received$', r'^UnregisterTouchInfoCallBack: 0 "success"$',
        r'^UnregisterKeyPressCallback again: 3 "no callback function to be found"$', r'^done$'])
    code, out = run_in_folder(a, built["ridgeon_sample"], os.path.join(work, "run_ridgeon"),
                              [(os.path.join(lib, "Ridgeon.dll"), "Ridgeon.dll")], [], {})
    expect_lines(r, "ridgeon_sample without a scanner (%s)" % arch, code, out, [
        r'^LIVESCAN_GetVersion: 211$', r'^LIVESCAN_Init: -4 "设备不存在"$', r'^no scanner: done$'])

    # The same programs over the stand-ins, which a pad and a scanner attached.
    if sign_sim and os.path.isfile(sign_sim):
        script = ("model RemoteGo A5; params 42000 29600 8191; attach; sleep 2000; "
                  "pen 1000 2000 300; key 0x1000; pen 1100 2100 400; pen 1200 2200 500; pen 1200 2200 0")
        code, out = run_in_folder(a, built["sign_sample"], os.path.join(work, "run_sign_pad"),
                                  [(sign_sim, "Sign.dll")], ["20", "3"], {"SIGN_SIM_SCRIPT": script})
        expect_lines(r, "sign_sample with a scripted pad (%s)" % arch, code, out, [
            r'^status callback \(thread \d+\): 0 "success"$',
            r'^GetDeviceStatus: 0 ', r'^  DeviceType +0$',
            r'^touch 1 \(thread \d+\): x=1000 y=2000 pressure=300 btnId=-1$',
            r'^touch 3 \(thread \d+\): x=1200 y=2200 pressure=500 btnId=-1$',
            r'^key callback \(thread \d+\): 0x10E0$', r'^3 touches received$', r'^done$'])
        main = re.search(r'^main thread (\d+)$', out, re.M)
        touch = re.search(r'^touch 1 \(thread (\d+)\)', out, re.M)
        r.check(bool(main and touch and main.group(1) != touch.group(1)),
                "touch callbacks run on the library's thread, not the caller's (%s)" % arch)
    else:
        r.skip("sign_sample with a scripted pad (%s)" % arch, "no stand-in Sign.dll for %s given" % arch)
    if ridgeon_sim and os.path.isfile(ridgeon_sim):
        folder = os.path.join(work, "run_ridgeon_scanner")
        code, out = run_in_folder(a, built["ridgeon_sample"], folder, [(ridgeon_sim, "Ridgeon.dll")],
                                  ["finger.bmp"], {"RIDGEON_SIM": "E"})
        expect_lines(r, "ridgeon_sample with a scanner (%s)" % arch, code, out, [
            r'^LIVESCAN_Init: 1 "没有错误"$', r'^LIVESCAN_GetChannelCount: 1$',
            r"^  description: '\+' \".*岚曜身份证指纹采集器,KT_9900\"$",
            r'^  capture window: x=0 y=0 256 x 360$', r'^raw image: 256 x 360, mean grey',
            r'^saved finger.bmp \(93238 bytes\)$', r'^done$'])
        bmp = os.path.join(folder, "finger.bmp")
        data = open(bmp, "rb").read() if os.path.isfile(bmp) else b""
        r.check(len(data) == 1078 + 256 * 360 and data[:2] == b"BM"
                and int.from_bytes(data[18:22], "little") == 256,
                "the saved bitmap is a 256-pixel-wide bitmap file (%s)" % arch, "%d bytes" % len(data))
    else:
        r.skip("ridgeon_sample with a scanner (%s)" % arch, "no stand-in Ridgeon.dll for %s given" % arch)


# ---- java -----------------------------------------------------------------------------------

def cmd_java(a):
    r = Report("sdk_java_sample", a.report)
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    sample = os.path.join(HERE, "..", "..", "sdk", "samples", "java", "SignSample.java")
    code, out = run(["javac", "-d", a.work, "-cp", a.jar, sample])
    if not r.check(code == 0, "SignSample compiles against Sign.jar", out[-800:]):
        return r.write()
    # The pad is plugged in only after the sample has registered its listeners, so that the
    # status 0 of the open reaches them (a listener registered later hears no past status).
    script = ("model RemoteGo A5; params 42000 29600 8191; sleep 3000; attach; sleep 1000; "
              "pen 1000 2000 300; key 0x1000; pen 1100 2100 400; pen 1200 2200 500; pen 1200 2200 0")
    env = dict(os.environ, SIGN_SIM_SCRIPT=script)
    if a.preload:
        # The sanitizer runtime of the library first, leaving the VM's own signals alone.
        env.update(LD_PRELOAD=a.preload, ASAN_OPTIONS="handle_segv=0:detect_leaks=0:allow_user_segv_handler=1")
    try:
        code, out = run(["java", "-Xcheck:jni", "-Djava.library.path=" + a.libdir,
                         "-cp", a.jar + os.pathsep + a.work, "SignSample", "20", "3"], env=env, timeout=60)
    except subprocess.TimeoutExpired:
        code, out = -1, "timed out"
    expect_lines(r, "SignSample on the scripted pad", code, out, [
        r'^GetErrorMessage\(-2\): "device disconnected"$', r'^RegisterDeviceStatusCallBack: 0$',
        r'^RegisterTouchInfoCallBack: 0$', r'^RegisterKeyPressCallback: 0$',
        r'^status 0 "success" on onDeviceStatusCallback$',
        r'^touch 1: x=1000 y=2000 pressure=300 btnId=-1 on onTouchInfoCallback$',
        r'^touch 3: x=1200 y=2200 pressure=500 btnId=-1 on onTouchInfoCallback$',
        r'^key 0x10E0 on onKeyPressCallback$', r'^3 touches received$',
        r'^UnregisterTouchInfoCallBack: 0$', r'^done$'])
    return r.write()


def pe_version_resource(path):
    """(fixed file version, fixed product version, {string name: value}) of a PE file's version
    resource, or None when it has none."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"MZ":
        return None
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, opt_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, _ = struct.unpack_from("<II", data, dirs + 2 * 8)
    table = opt + opt_size

    def offset(rva):
        for i in range(sections):
            _, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise ValueError("address outside the sections")

    if not rsrc_rva:
        return None
    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    for name, target in entries(0):
        if name != 16 or not target & 0x80000000:  # RT_VERSION
            continue
        _, sub = next(entries(target & 0x7FFFFFFF))
        _, leaf = next(entries(sub & 0x7FFFFFFF))
        rva, size = struct.unpack_from("<II", data, base + leaf)
        block = data[offset(rva):offset(rva) + size]
        fixed = block.find(struct.pack("<I", 0xFEEF04BD))
        if fixed < 0:
            return None
        fms, fls, pms, pls = struct.unpack_from("<IIII", block, fixed + 8)
        dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        strings = {}
        # String entries: wLength, wValueLength, wType, key (UTF-16, 0-terminated), 32-bit
        # padding, value.
        for key in ("FileVersion", "ProductVersion", "ProductName"):
            needle = key.encode("utf-16-le") + b"\0\0"
            at = block.find(needle)
            if at < 6:
                continue
            length, value_length = struct.unpack_from("<HH", block, at - 6)
            value_at = (at + len(needle) + 3) & ~3
            value = block[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            strings[key] = value
        return dotted(fms, fls), dotted(pms, pls), strings
    return None


def delivered_binaries(a):
    """Name -> path of every executable and library a user or integrator receives."""
    found = {}
    for rel in sorted(files_below(a.dist)):
        if rel.lower().endswith((".exe", ".dll")):
            found[rel] = os.path.join(a.dist, rel)
    if a.setup:
        found[os.path.basename(a.setup)] = a.setup
    if a.msi:
        found[os.path.basename(a.msi)] = a.msi  # a missing one fails its checks
    return found


def cmd_versions(a):
    r = Report("delivery_versions_" + a.arch, a.report)
    binaries = delivered_binaries(a)
    for name in ("Sigvane.exe", "Sign.dll", "Ridgeon.dll"):
        r.check(name in binaries, name + " delivered")
    for name, path in binaries.items():
        if not r.check(os.path.isfile(path), name + " built"):
            continue
        if name.lower().endswith(".msi"):
            code, out = run(["msiinfo", "export", path, "Property"])
            props = dict(line.split("\t", 1) for line in out.splitlines() if "\t" in line)
            r.check(code == 0 and props.get("ProductVersion") == a.version,
                    name + " ProductVersion", "%r" % props.get("ProductVersion"))
            continue
        info = pe_version_resource(path)
        if not r.check(info is not None, name + " has a version resource"):
            continue
        fixed_file, fixed_product, strings = info
        r.check(fixed_file == a.version, name + " file version", fixed_file)
        r.check(fixed_product == a.version, name + " product version", fixed_product)
        r.check(strings.get("FileVersion") == a.version, name + " FileVersion text",
                "%r" % strings.get("FileVersion"))
        r.check(strings.get("ProductVersion") == a.version, name + " ProductVersion text",
                "%r" % strings.get("ProductVersion"))
    readme = os.path.join(a.dist, "sdk", "README.md")
    if r.check(os.path.isfile(readme), "sdk README delivered"):
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        r.check(("Version %s of the Sigvane release." % a.version) in text.split("\n\n", 2)[1],
                "sdk README names the version under its title")
    return r.write()


def cmd_signatures(a):
    r = Report("delivery_signatures_" + a.arch, a.report)
    if a.signed != "1":
        r.skip("signed build", "the build was configured without a certificate "
               "(SIGVANE_SIGN_CERT, or SIGVANE_SIGN_TEST_CERT=ON)")
        return r.write()
    if not shutil.which("osslsigncode"):
        r.skip("osslsigncode", "not installed: run scripts/setup")
        return r.write()
    binaries = delivered_binaries(a)
    for name in ("Sigvane.exe", "Sign.dll", "Ridgeon.dll"):
        r.check(name in binaries, name + " delivered")
    for name, path in binaries.items():
        # Against the test CA, or else the system's trusted authorities.
        code, out = run(["osslsigncode", "verify"] + (["-CAfile", a.ca] if a.ca else []) + ["-in", path])
        r.check(code == 0 and "Signature verification: ok" in out, name + " signature verifies",
                out[-400:])
    return r.write()


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="command", required=True)
    c = sub.add_parser("contents")
    c.add_argument("--setup", required=True)
    c.add_argument("--dist", required=True)
    c.add_argument("--arch", default="i686")
    c.add_argument("--report", required=True)
    s = sub.add_parser("sdk")
    for opt in ("--sdk", "--dist", "--arch", "--work", "--report"):
        s.add_argument(opt, required=True)
    s.add_argument("--wine")
    s.add_argument("--arches", help="architectures sdk/bin must hold, comma-separated (default: --arch)")
    s.add_argument("--run", help="architectures whose samples run under --wine (default: all of --arches)")
    s.add_argument("--sims", action="append",
                   help="ARCH=SIGN_DLL,RIDGEON_DLL: the stand-ins the samples of ARCH also run on")
    j = sub.add_parser("java")
    for opt in ("--jar", "--libdir", "--work", "--report"):
        j.add_argument(opt, required=True)
    j.add_argument("--preload")
    for name in ("versions", "signatures"):
        v = sub.add_parser(name)
        v.add_argument("--dist", required=True)
        v.add_argument("--report", required=True)
        v.add_argument("--arch", default="i686")
        v.add_argument("--setup")
        v.add_argument("--msi")
        if name == "versions":
            v.add_argument("--version", required=True)
        else:
            v.add_argument("--signed", default="0")
            v.add_argument("--ca")
    a = p.parse_args()
    return {"contents": cmd_contents, "sdk": cmd_sdk, "java": cmd_java, "versions": cmd_versions,
            "signatures": cmd_signatures}[a.command](a)


if __name__ == "__main__":
    sys.exit(main())
