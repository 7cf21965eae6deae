#!/usr/bin/env python3
"""Where a macOS bundle's binaries load their libraries from: the bundle check
(script/check-macos-bundle) and the install step that copies in what
Homebrew's bottles reach from outside (packaging/macos_bundle.py copy-in),
with stand-ins for otool, install_name_tool and codesign. A stand-in Mach-O
file is the magic number and a JSON description of its load commands, which
the stand-in otool prints as otool -l does and the stand-in install_name_tool
rewrites, so that a copied file carries its load commands along."""

import argparse
import json
import os
import plistlib
import stat
import subprocess
import sys
import tempfile
import unittest

ARGS = argparse.Namespace()
MAGIC = bytes.fromhex("cffaedfe0c000001")

OTOOL = """#!/usr/bin/env python3
import json, sys
with open(sys.argv[-1], "rb") as f:
    data = f.read()
if not data.startswith(bytes.fromhex("cffaedfe")):
    sys.exit(f"{sys.argv[-1]}: not an object file")
described = json.loads(data[8:])
print(sys.argv[-1] + ":")
commands = ([("LC_ID_DYLIB", "name", described["id"])] if described.get("id") else []) + \\
    [("LC_LOAD_WEAK_DYLIB" if weak else "LC_LOAD_DYLIB", "name", name) for name, weak in described["load"]] + \\
    [("LC_RPATH", "path", path) for path in described["rpaths"]]
for number, (command, key, value) in enumerate(commands):
    print(f"Load command {number}\\n      cmd {command}\\n  cmdsize 56\\n     {key} {value} (offset 24)")
"""

INSTALL_NAME_TOOL = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["TOOL_LOG"], "a") as log:
    log.write(json.dumps(["install_name_tool"] + sys.argv[1:]) + "\\n")
path, arguments = sys.argv[-1], sys.argv[1:-1]
with open(path, "rb") as f:
    data = f.read()
described = json.loads(data[8:])
while arguments:
    option = arguments.pop(0)
    if option == "-change":
        old, new = arguments.pop(0), arguments.pop(0)
        described["load"] = [[new if name == old else name, weak] for name, weak in described["load"]]
    elif option == "-id":
        described["id"] = arguments.pop(0)
    elif option == "-delete_rpath":
        rpath = arguments.pop(0)
        if rpath not in described["rpaths"]:
            sys.exit(f"no LC_RPATH load command with path: {rpath}")
        described["rpaths"].remove(rpath)
    else:
        sys.exit(f"unknown option {option}")
with open(path, "wb") as f:
    f.write(data[:8] + json.dumps(described).encode())
"""

CODESIGN = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["TOOL_LOG"], "a") as log:
    log.write(json.dumps(["codesign"] + sys.argv[1:]) + "\\n")
"""

QT = "@rpath/QtCore.framework/Versions/A/QtCore"
QTGUI = "@rpath/QtGui.framework/Versions/A/QtGui"
SYSTEM = [["/usr/lib/libc++.1.dylib", False], ["/System/Library/Frameworks/AppKit.framework/Versions/C/AppKit", False]]
CORE = "Frameworks/QtCore.framework/Versions/A/QtCore"
GUI = "Frameworks/QtGui.framework/Versions/A/QtGui"
COCOA = "PlugIns/platforms/libqcocoa.dylib"


def clean_bundle():
    """As macdeployqt leaves it: {path in Contents: (install name, [libraries], [run paths])}."""
    return {
        "MacOS/Tamsel": (None, [[QT, False], [QTGUI, False], *SYSTEM], ["@executable_path/../Frameworks"]),
        CORE: (QT, SYSTEM, ["@loader_path/../../.."]),
        GUI: (QTGUI, [[QT, False], *SYSTEM], ["@loader_path/../../.."]),
        # Weakly linked and absent: dyld goes on without it.
        COCOA: (None, [[QTGUI, False], ["@rpath/libAbsentHelper.dylib", True]], []),
    }


class Bundles(unittest.TestCase):
    def setUp(self):
        work = tempfile.TemporaryDirectory()
        self.addCleanup(work.cleanup)
        self.work = work.name
        self.tools = os.path.join(self.work, "bin")
        os.mkdir(self.tools)
        for name, text in (("otool", OTOOL), ("install_name_tool", INSTALL_NAME_TOOL), ("codesign", CODESIGN)):
            self.write(os.path.join(self.tools, name), text.encode(), executable=True)
        self.log = os.path.join(self.work, "calls")
        self.app = os.path.join(self.work, "dist", "Tamsel.app")
        # Stands in for Homebrew's prefix: its bottles reach each other from their own place.
        self.prefix = os.path.join(self.work, "homebrew")

    def write(self, path, data, executable=False):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if executable:
            os.chmod(path, stat.S_IRWXU)

    def mach_o(self, path, install_name, libraries, rpaths):
        self.write(path, MAGIC + json.dumps({"id": install_name, "load": libraries, "rpaths": rpaths}).encode())

    def bundle(self, binaries):
        self.write(os.path.join(self.app, "Contents", "Info.plist"), plistlib.dumps({"CFBundleExecutable": "Tamsel"}))
        for path, (install_name, libraries, rpaths) in binaries.items():
            self.mach_o(os.path.join(self.app, "Contents", path), install_name, libraries, rpaths)

    def described(self, path):
        with open(os.path.join(self.app, "Contents", path), "rb") as f:
            return json.loads(f.read()[8:])

    def run_tool(self, command):
        env = dict(os.environ, PATH=self.tools + os.pathsep + os.environ["PATH"], TOOL_LOG=self.log)
        return subprocess.run(command, env=env, capture_output=True, text=True)

    def check(self):
        return self.run_tool([sys.executable, ARGS.check, "--no-start", self.app])

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f]


class Check(Bundles):
    def test_a_bundle_that_loads_only_from_itself_and_the_system_passes(self):
        self.bundle(clean_bundle())
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_library_from_outside_fails_naming_the_binary_and_the_path(self):
        outside = os.path.join(self.work, "outside")
        self.mach_o(os.path.join(outside, "libqrencode.4.dylib"), None, [], [])
        # A run path that reaches outside before one inside: dyld takes the first file it finds.
        self.mach_o(os.path.join(outside, "QtGui.framework", "Versions", "A", "QtGui"), None, [], [])
        cases = [
            ("Homebrew's path from a bottle's own place", CORE,
             "@loader_path/../../../../opt/icu4c/lib/libicuuc.74.dylib", []),
            ("an absolute path into Homebrew", "MacOS/Tamsel", "/opt/homebrew/opt/qrencode/lib/libqrencode.4.dylib", []),
            ("an absolute path that exists", "MacOS/Tamsel", os.path.join(outside, "libqrencode.4.dylib"), []),
            ("a run path outside, found first", COCOA, QTGUI, [outside]),
            ("a run path that finds nothing", GUI, "@rpath/libzstd.1.dylib", []),
        ]
        for case, binary, library, rpaths in cases:
            with self.subTest(case):
                binaries = clean_bundle()
                install_name, libraries, own = binaries[binary]
                binaries[binary] = (install_name, [[library, False], *libraries], rpaths + own)
                self.bundle(binaries)
                result = self.check()
                self.assertEqual(result.returncode, 1, result.stdout)
                problems = [line for line in result.stdout.splitlines() if line.startswith("Contents/")]
                self.assertEqual(len(problems), 1, result.stdout)
                self.assertTrue(problems[0].startswith(f"Contents/{binary}: loads {library} "), problems[0])


class CopyIn(Bundles):
    def copy_in(self, sign="-", extra=()):
        changed = os.path.join(self.work, "changed")
        result = self.run_tool([sys.executable, ARGS.tool, "copy-in", self.app, "--prefix", self.prefix,
                                "--sign", sign, "--changed", changed, *extra])
        listed = []
        if os.path.exists(changed):
            with open(changed) as f:
                listed = [os.path.relpath(line.strip(), os.path.realpath(os.path.join(self.app, "Contents")))
                          for line in f]
        return result, listed

    def test_what_homebrew_links_from_outside_is_copied_in_rewritten_and_signed(self):
        lib = os.path.join(self.prefix, "opt", "icu4c", "lib")
        # icu's own library reaches its data library the same way, and that is copied in too.
        self.mach_o(os.path.join(lib, "libicuuc.74.dylib"), "@rpath/libicuuc.74.dylib",
                    [["@loader_path/../../../../opt/icu4c/lib/libicudata.74.dylib", False], *SYSTEM], [])
        self.mach_o(os.path.join(lib, "libicudata.74.dylib"), "@rpath/libicudata.74.dylib", SYSTEM, [])
        qrencode = os.path.join(self.prefix, "opt", "qrencode", "lib", "libqrencode.4.dylib")
        self.mach_o(qrencode, qrencode, SYSTEM, [])
        binaries = clean_bundle()
        binaries[CORE] = (QT, [["@loader_path/../../../../opt/icu4c/lib/libicuuc.74.dylib", False], *SYSTEM],
                          ["@loader_path/../../.."])
        # The Qt lib folder the program was installed with, still there beside the bundle's.
        binaries["MacOS/Tamsel"] = (None, [[QT, False], [qrencode, False], *SYSTEM],
                                    [os.path.join(self.prefix, "opt", "qtbase", "lib"), "@executable_path/../Frameworks"])
        self.bundle(binaries)
        self.assertEqual(self.check().returncode, 1)

        result, changed = self.copy_in(sign="0123ABCD", extra=["--hardened-runtime"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.check().returncode, 0, self.check().stdout)
        copies = ["Frameworks/libicuuc.74.dylib", "Frameworks/libicudata.74.dylib", "Frameworks/libqrencode.4.dylib"]
        for copy in copies:
            self.assertEqual(self.described(copy)["id"], "@executable_path/../" + copy)
        self.assertIn(["@executable_path/../Frameworks/libicuuc.74.dylib", False], self.described(CORE)["load"])
        self.assertEqual(self.described("MacOS/Tamsel")["rpaths"], ["@executable_path/../Frameworks"])
        self.assertEqual(sorted(changed), sorted([*copies, CORE, "MacOS/Tamsel"]))
        # Every library copied or changed is signed again; the main executable is the app's to sign.
        signed = [call for call in self.calls() if call[0] == "codesign"]
        self.assertEqual(sorted(os.path.relpath(call[-1], os.path.realpath(os.path.join(self.app, "Contents")))
                                for call in signed), sorted([*copies, CORE]))
        for call in signed:
            self.assertEqual(call[call.index("--sign") + 1], "0123ABCD")
            self.assertEqual(call[call.index("--options") + 1], "runtime")

    def test_a_clean_bundle_is_left_as_it_is(self):
        self.bundle(clean_bundle())
        result, changed = self.copy_in()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(changed, [])
        self.assertEqual(self.calls(), [])

    def test_a_library_found_nowhere_fails_the_step_naming_it(self):
        binaries = clean_bundle()
        binaries[GUI] = (QTGUI, [["@loader_path/../../../../opt/pcre2/lib/libpcre2-16.0.dylib", False]], [])
        self.bundle(binaries)
        result, _ = self.copy_in()
        self.assertEqual(result.returncode, 2)
        self.assertIn("libpcre2-16.0.dylib", result.stderr)
        self.assertIn("QtGui", result.stderr)


class StartOnce(Bundles):
    """The start after the libraries: the bundle's program, standing in as a shell script."""

    def start(self, body, timeout="20"):
        self.write(os.path.join(self.app, "Contents", "Info.plist"), plistlib.dumps({"CFBundleExecutable": "Tamsel"}))
        record = os.path.join(self.work, "started")
        self.write(os.path.join(self.app, "Contents", "MacOS", "Tamsel"),
                   f'#!/bin/sh\necho "$HOME $*" > "{record}"\n{body}\n'.encode(), executable=True)
        result = self.run_tool([sys.executable, ARGS.check, "--timeout", timeout, self.app])
        started = None
        if os.path.exists(record):
            with open(record) as f:
                started = f.read().split()
        return result, started

    def test_the_program_is_started_once_in_a_home_of_its_own_and_must_quit_with_zero(self):
        cases = [("quits with 0", "exit 0", "20", 0),
                 ("quits with another status", "exit 3", "20", 1),
                 ("does not quit", "sleep 30", "1", 1)]
        for case, body, timeout, status in cases:
            with self.subTest(case):
                result, started = self.start(body, timeout)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                home, *arguments = started
                self.assertEqual(arguments, ["--quit-after-start"])
                self.assertNotEqual(os.path.realpath(home), os.path.realpath(os.path.expanduser("~")))
                self.assertFalse(os.path.exists(home), "its home is taken away afterwards")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    parser.add_argument("--tool", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
