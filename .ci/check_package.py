#!/usr/bin/env python3
"""Checks the Windows release zip: exactly the two programs, README.txt and
the two scripts of the right-click menu, their lines ending in CR LF, and
programs that are stripped of their debug sections and still need no DLL
beyond those every Windows has.

usage: .ci/check_package.py ZIP VERSION
"""
import re
import subprocess
import sys
import tempfile
import zipfile

EXPECTED = {"zkrupdate.exe", "zkrinfo.exe", "README.txt",
            "add-to-menu.cmd", "remove-from-menu.cmd"}
# advapi32: the security descriptors that an archive's access rights travel in.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll"}
OBJDUMP = "x86_64-w64-mingw32-objdump"


def objdump(data, option):
    with tempfile.NamedTemporaryFile(suffix=".exe") as exe:
        exe.write(data)
        exe.flush()
        return subprocess.run([OBJDUMP, option, exe.name], check=True,
                              capture_output=True, text=True).stdout


def imported_dlls(data):
    dump = objdump(data, "-p")
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}


def debug_sections(data):
    dump = objdump(data, "-h")
    return sorted(set(re.findall(r"^\s*\d+\s+(\.debug_\S*)", dump, re.M)))


def faults_of(path, version):
    faults = []
    with zipfile.ZipFile(path) as package:
        names = set(package.namelist())
        if names != EXPECTED:
            faults.append("holds %s, not %s" % (sorted(names), sorted(EXPECTED)))
        for name in sorted(names & EXPECTED):
            data = package.read(name)
            if name.endswith(".exe"):
                if not data.startswith(b"MZ"):
                    faults.append(name + " is not a Windows program")
                    continue
                debug = debug_sections(data)
                if debug:
                    faults.append("%s is not stripped: %s" %
                                  (name, ", ".join(debug)))
                extra = imported_dlls(data) - SYSTEM_DLLS
                if extra:
                    faults.append("%s needs %s" % (name, ", ".join(sorted(extra))))
                continue
            if not data.endswith(b"\r\n"):
                faults.append(name + " does not end with CR LF")
            if data.replace(b"\r\n", b"").count(b"\n") or \
                    data.replace(b"\r\n", b"").count(b"\r"):
                faults.append(name + " has a line end other than CR LF")
            if name == "README.txt" and \
                    ("zkrupdate " + version).encode() not in data:
                faults.append(name + " does not name version " + version)
    return faults


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    faults = faults_of(sys.argv[1], sys.argv[2])
    for fault in faults:
        print("%s: %s" % (sys.argv[1], fault), file=sys.stderr)
    if faults:
        sys.exit(1)
    print("%s: the two programs, README.txt and the menu scripts, as they "
          "should be" % sys.argv[1])


if __name__ == "__main__":
    main()
