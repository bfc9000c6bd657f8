#!/usr/bin/env python3
"""Signs Windows executables, libraries and installer packages in place with Authenticode
(osslsigncode, SHA-256).

  sign-file.py --cert CERT [--key KEY] [--password-file FILE] [--timestamp URL]
               [--description TEXT] FILE...

CERT is a PKCS#12 file (.pfx, .p12) holding certificate chain and key, or a PEM/DER
certificate (chain) with its private key in KEY. The key's password comes from the file named
by --password-file or from the environment variable SIGVANE_SIGN_PASSWORD; it is handed to
osslsigncode through a private temporary file, never on a command line. Nothing of the key
or the password is printed; on failure osslsigncode's own messages are shown.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key")
    p.add_argument("--password-file", dest="password_file")
    p.add_argument("--timestamp")
    p.add_argument("--description", default="Sigvane")
    p.add_argument("files", nargs="+")
    a = p.parse_args()

    base = ["osslsigncode", "sign", "-h", "sha256", "-n", a.description]
    if a.cert.lower().endswith((".pfx", ".p12")):
        base += ["-pkcs12", a.cert]
    else:
        if not a.key:
            print("sign-file: a certificate without its key (--key)", file=sys.stderr)
            return 2
        base += ["-certs", a.cert, "-key", a.key]
    if a.timestamp:
        base += ["-ts", a.timestamp]

    with tempfile.TemporaryDirectory(prefix="sigvane-sign-") as private:
        os.chmod(private, 0o700)
        password_file = a.password_file
        if not password_file and os.environ.get("SIGVANE_SIGN_PASSWORD"):
            password_file = os.path.join(private, "password")
            fd = os.open(password_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "w") as f:
                f.write(os.environ["SIGVANE_SIGN_PASSWORD"])
        command = base + (["-readpass", password_file] if password_file else [])
        for path in a.files:
            signed = path + ".signing"
            if os.path.exists(signed):
                os.remove(signed)
            result = subprocess.run(command + ["-in", path, "-out", signed],
                                    capture_output=True, text=True, errors="replace")
            if result.returncode != 0 or not os.path.isfile(signed):
                print("sign-file: signing %s failed:\n%s%s" % (path, result.stdout, result.stderr),
                      file=sys.stderr)
                if os.path.exists(signed):
                    os.remove(signed)
                return 1
            # Replaced in place, keeping the file's mode; a failed run leaves it untouched.
            os.chmod(signed, os.stat(path).st_mode & 0o777)
            os.replace(signed, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
