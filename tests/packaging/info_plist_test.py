#!/usr/bin/env python3
"""The macOS bundle's property lists, checked on any host: Info.plist rendered
from its template with the values CMake gives the bundle, the entitlements
the app is signed with, and the icon file the bundle names."""

import argparse
import os
import plistlib
import re
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = argparse.Namespace()


def render(template, values, output):
    defines = [f"-D{name}={value}" for name, value in values.items()]
    subprocess.run([ARGS.cmake, *defines, f"-DTEMPLATE={template}", f"-DOUTPUT={output}", "-P", ARGS.render],
                   check=True)
    with open(output, "rb") as f:
        return f.read()


def icns_entries(data):
    """Entry types and payloads of an .icns file; fails on a broken layout."""
    magic, length = struct.unpack(">4sI", data[:8])
    if magic != b"icns" or length != len(data):
        raise ValueError(f"header {magic!r} with length {length} for {len(data)} bytes")
    entries, offset = {}, 8
    while offset < length:
        kind, size = struct.unpack(">4sI", data[offset:offset + 8])
        if size < 8 or offset + size > length:
            raise ValueError(f"entry {kind!r} at {offset} overruns the file")
        entries[kind.decode("ascii")] = data[offset + 8:offset + size]
        offset += size
    return entries


class InfoPlist(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.values = dict(zip(ARGS.bundle[0::2], ARGS.bundle[1::2]))
        cls.values["MACOSX_BUNDLE_EXECUTABLE_NAME"] = ARGS.executable
        cls.values["TAMSEL_MINIMUM_MACOS"] = ARGS.minimum_macos
        with tempfile.TemporaryDirectory() as work:
            cls.plist = plistlib.loads(render(ARGS.template, cls.values, os.path.join(work, "Info.plist")))

    def test_bundle_identity_and_project_version(self):
        expected = {
            "CFBundleIdentifier": self.values["MACOSX_BUNDLE_GUI_IDENTIFIER"],
            "CFBundleName": self.values["MACOSX_BUNDLE_BUNDLE_NAME"],
            "CFBundleExecutable": ARGS.executable,
            "CFBundleShortVersionString": ARGS.version,
            "CFBundleVersion": ARGS.version,
            "CFBundlePackageType": "APPL",
            "NSPrincipalClass": "NSApplication",
            "NSHighResolutionCapable": True,
        }
        for key, value in expected.items():
            with self.subTest(key=key):
                self.assertEqual(self.plist.get(key), value)
        self.assertRegex(self.plist["CFBundleIdentifier"], r"^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$")

    def test_template_uses_only_the_bundle_values(self):
        # Anything else would be filled from whatever CMake variable happens
        # to be set where the bundle is generated, or left empty.
        with open(ARGS.template, encoding="utf-8") as f:
            text = f.read()
        referenced = set(re.findall(r"\$\{(\w+)\}", text)) | set(re.findall(r"@(\w+)@", text))
        self.assertLessEqual(referenced, set(self.values))
        for key, value in self.plist.items():
            if isinstance(value, str):
                with self.subTest(key=key):
                    self.assertTrue(value.strip())
                    self.assertNotRegex(value, r"\$\{|@\w+@")

    def test_usage_descriptions_are_one_plain_sentence_each(self):
        # Apple events for the capture application; the local network, which
        # macOS 15 may guard, for the counter the companion app reads.
        for key, subject in (("NSAppleEventsUsageDescription", "capture application"),
                             ("NSLocalNetworkUsageDescription", "companion app")):
            with self.subTest(key=key):
                text = self.plist.get(key, "")
                self.assertRegex(text, r"^[A-Z][^.!?<>\n]+\.$")
                self.assertIn(subject, text)

    def test_minimum_macos_is_the_deployment_target(self):
        # Without it, a Mac too old for the bundle's frameworks fails in the
        # loader instead of the Finder saying which macOS is needed. Float
        # formatting (std::to_chars) needs 13.3 at least.
        minimum = self.plist.get("LSMinimumSystemVersion", "")
        self.assertEqual(minimum, ARGS.minimum_macos)
        self.assertRegex(minimum, r"^\d+\.\d+(\.\d+)?$")
        self.assertGreaterEqual(tuple(int(part) for part in minimum.split(".")), (13, 3))

    def test_named_icon_is_a_complete_icns(self):
        icon = self.plist["CFBundleIconFile"]
        with open(os.path.join(ARGS.packaging, icon), "rb") as f:
            entries = icns_entries(f.read())
        # 128 to 1024 pixels: the sizes Finder and the Dock draw on Retina screens.
        for kind in ("ic07", "ic08", "ic09", "ic10"):
            with self.subTest(kind=kind):
                self.assertTrue(entries.get(kind, b"").startswith(b"\x89PNG\r\n\x1a\n"))


class Entitlements(unittest.TestCase):
    def test_only_apple_events_under_the_hardened_runtime(self):
        with open(ARGS.entitlements, "rb") as f:
            entitlements = plistlib.load(f)
        self.assertEqual(entitlements, {"com.apple.security.automation.apple-events": True})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("cmake", "render", "template", "entitlements", "packaging", "version", "executable",
                   "minimum-macos"):
        parser.add_argument(f"--{option}", required=True)
    parser.add_argument("--bundle", nargs="+", required=True, help="MACOSX_BUNDLE_* names and values, in pairs")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
