#!/usr/bin/env python3
"""The install step that makes the macOS bundle self-contained and signs it,
run here with stand-ins for macdeployqt, codesign, otool, install_name_tool,
plutil and security that record their arguments (otool answers with the load
commands the test gives each binary, install_name_tool changes them, security
lists the identities the test gives)."""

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

RECORDER = """#!/usr/bin/env python3
import json, os, sys
with open(os.environ["TOOL_LOG"], "a") as log:
    log.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\\n")
name = os.path.basename(sys.argv[0]) + ("_verify" if "--verify" in sys.argv else "")
if name in ("otool", "install_name_tool"):
    # {binary name: [load command, version, libraries it links]}, as otool -l prints them.
    with open(os.environ["TOOL_LOAD_COMMANDS"]) as f:
        loads = json.load(f)
    binary = os.path.basename(sys.argv[-1])
if name == "install_name_tool":
    entry = loads.setdefault(binary, ["LC_BUILD_VERSION", "14.0"])
    if sys.argv[1] == "-change":
        entry[2:] = [[sys.argv[3] if library == sys.argv[2] else library for library in (entry[2:] or [[]])[0]]]
    with open(os.environ["TOOL_LOAD_COMMANDS"], "w") as f:
        json.dump(loads, f)
if name == "otool":
    command, version, *linked = loads[binary]
    own = f"{binary}.framework/Versions/A/{binary}" if "." not in binary else binary
    print(f"Load command 3\\n          cmd LC_ID_DYLIB\\n      cmdsize 64\\n         name @rpath/{own} (offset 24)")
    for library in (linked[0] if linked else []):
        library = library if library.startswith(("/", "@")) else "@rpath/" + library
        print(f"Load command 12\\n          cmd LC_LOAD_DYLIB\\n      cmdsize 72\\n         name {library} (offset 24)")
    print("Load command 13\\n          cmd LC_RPATH\\n      cmdsize 48\\n         path @executable_path/../Frameworks (offset 12)")
    if command == "LC_BUILD_VERSION":
        print(f"Load command 9\\n      cmd LC_BUILD_VERSION\\n  cmdsize 32\\n platform 1\\n    minos {version}\\n"
              f"      sdk 15.2\\n   ntools 1")
    elif command == "LC_VERSION_MIN_MACOSX":
        print(f"Load command 8\\n      cmd LC_VERSION_MIN_MACOSX\\n  cmdsize 16\\n  version {version}\\n      sdk 10.14")
if name == "security":
    print(os.environ.get("TOOL_IDENTITIES", "     0 valid identities found"))
sys.exit(int(os.environ.get("TOOL_STATUS_" + name, "0")))
"""

MACH_O = bytes.fromhex("cffaedfe0c000001")  # a 64-bit Mach-O's first bytes

IDENTITY = "Developer ID Application: Studio Example (ABCDE12345)"
MINIMUM = "14.0"


SELF_SIGNED = "Tamsel Code Signing"
SELF_SIGNED_HASH = "0123456789ABCDEF0123456789ABCDEF01234567"


def identities(*named):
    """What security find-identity -v -p codesigning prints for these (hash, name) pairs."""
    lines = [f'  {number}) {hash} "{name}"' for number, (hash, name) in enumerate(named, 1)]
    return "\n".join(lines + [f"     {len(named)} valid identities found"])


class MacDeploy(unittest.TestCase):
    def install(self, identity, macdeployqt_status=0, verify_status=0, binaries=None, found_macdeployqt=True,
                keychain=identities(), outside=None, security_status=0):
        """Runs the rendered install script; returns its exit status, the tool
        calls and the bundle path it was meant to work on. binaries: the
        bundle's files, {path in Contents: [load command, version, [libraries
        it links]]} for Mach-O files, None for others (Info.plist);
        "{prefix}" in a library stands for the Homebrew prefix. outside: the
        prefix's libraries, {path in it: [load command, version]}. keychain:
        what security lists."""
        work = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", work])
        tools = os.path.join(work, "bin")
        prefix = os.path.join(work, "homebrew")
        os.mkdir(tools)
        for name in ("macdeployqt", "codesign", "otool", "install_name_tool", "plutil", "security"):
            path = os.path.join(tools, name)
            with open(path, "w") as f:
                f.write(RECORDER)
            os.chmod(path, stat.S_IRWXU)
        script = os.path.join(work, "macos-deploy.cmake")
        subprocess.run([ARGS.cmake, "-DAT_ONLY=ON", "-DTAMSEL_BUNDLE_NAME=Tamsel",
                        "-DTAMSEL_MACDEPLOYQT=" + (f"{tools}/macdeployqt" if found_macdeployqt
                                                   else "TAMSEL_MACDEPLOYQT-NOTFOUND"),
                        f"-DTAMSEL_CODESIGN_IDENTITY={identity}", f"-DTAMSEL_SELF_SIGNED_IDENTITY={SELF_SIGNED}",
                        f"-DTAMSEL_MINIMUM_MACOS={MINIMUM}", f"-DTAMSEL_ENTITLEMENTS={ARGS.entitlements}",
                        f"-DPython3_EXECUTABLE={ARGS.python}", f"-DTAMSEL_BUNDLE_TOOL={ARGS.tool}",
                        f"-DTAMSEL_LIBRARY_PREFIXES={os.path.join(work, 'nothing-here')};{prefix}",
                        f"-DTAMSEL_DEPLOY_DIR={work}",
                        f"-DTEMPLATE={ARGS.template}", f"-DOUTPUT={script}", "-P", ARGS.render], check=True)
        app = os.path.join(work, "stage", "Applications", "Tamsel.app")
        files = {os.path.join(app, "Contents", path): load for path, load in (binaries or {}).items()}
        files.update({os.path.join(prefix, path): load for path, load in (outside or {}).items()})
        for path, load in files.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(MACH_O if load else plistlib.dumps({"CFBundleExecutable": "Tamsel"}))
        log = os.path.join(work, "calls")
        loads = os.path.join(work, "loads.json")
        with open(loads, "w") as f:
            json.dump({os.path.basename(path): json.loads(json.dumps(load).replace("{prefix}", prefix))
                       for path, load in files.items() if load}, f)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], TOOL_LOG=log,
                   TOOL_LOAD_COMMANDS=loads, TOOL_IDENTITIES=keychain,
                   DESTDIR=os.path.join(work, "stage"), TOOL_STATUS_macdeployqt=str(macdeployqt_status),
                   TOOL_STATUS_codesign_verify=str(verify_status), TOOL_STATUS_security=str(security_status))
        status = subprocess.run([ARGS.cmake, "-DCMAKE_INSTALL_PREFIX=/Applications", "-P", script], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = [json.loads(line) for line in f]
        return status, calls, app

    def test_without_an_identity_everything_is_signed_ad_hoc_and_verified(self):
        # macdeployqt rewrites install names, which breaks the linker's ad-hoc
        # signatures: unsigned, the app is killed at launch on Apple Silicon.
        # The keychain holds other identities, but none of the studio's name.
        status, calls, app = self.install(identity="", keychain=identities(
            ("89ABCDEF0123456789ABCDEF0123456789ABCDEF", "Apple Development: someone@example.com (ABCDE12345)")))
        self.assertEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["security", "macdeployqt", "codesign"])
        lookup, deploy, verify = calls
        self.assertEqual(lookup[1:], ["find-identity", "-v", "-p", "codesigning"])
        self.assertEqual(deploy[1], app)
        self.assertEqual([arg for arg in deploy if arg.startswith("-codesign")], ["-codesign=-"])
        self.assertNotIn("-hardened-runtime", deploy)
        self.assert_verifies(verify, app)

    def assert_verifies(self, call, app):
        self.assertEqual(call[0], "codesign")
        self.assertIn("--verify", call)
        self.assertIn("--deep", call)
        self.assertIn("--strict", call)
        self.assertNotIn("--sign", call)
        self.assertEqual(call[-1], app)

    def test_with_an_identity_the_app_is_signed_last_with_its_entitlements(self):
        status, calls, app = self.install(identity=IDENTITY)
        self.assertEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["macdeployqt", "codesign", "codesign"])
        deploy, sign, verify = calls
        self.assertEqual(deploy[1], app)
        self.assertIn(f"-codesign={IDENTITY}", deploy)
        self.assertIn("-hardened-runtime", deploy)
        self.assertEqual(sign[-1], app)
        self.assertEqual(sign[sign.index("--sign") + 1], IDENTITY)
        self.assertEqual(sign[sign.index("--options") + 1], "runtime")
        self.assertEqual(sign[sign.index("--entitlements") + 1], ARGS.entitlements)
        self.assertTrue(os.path.isfile(ARGS.entitlements))
        self.assert_verifies(verify, app)

    def test_without_an_identity_the_studios_self_signed_one_signs_when_the_keychain_has_it(self):
        # One code identity across updates keeps the Keychain's and Automation's
        # grants; it is no Developer ID, so no hardened runtime and no timestamp.
        other = ("89ABCDEF0123456789ABCDEF0123456789ABCDEF", "Apple Development: someone@example.com (ABCDE12345)")
        cases = [("the studio's identity", identities(other, (SELF_SIGNED_HASH, SELF_SIGNED)), 0, SELF_SIGNED_HASH),
                 ("a name that only begins the same", identities((SELF_SIGNED_HASH, SELF_SIGNED + " 2")), 0, "-"),
                 ("security fails", identities((SELF_SIGNED_HASH, SELF_SIGNED)), 1, "-")]
        for case, keychain, security_status, signer in cases:
            with self.subTest(case):
                status, calls, app = self.install(identity="", keychain=keychain, security_status=security_status)
                self.assertEqual(status, 0)
                deploy = calls[[call[0] for call in calls].index("macdeployqt")]
                self.assertEqual([arg for arg in deploy if arg.startswith("-codesign")], [f"-codesign={signer}"])
                self.assertNotIn("-hardened-runtime", deploy)
                self.assertNotIn("-timestamp", deploy)
                self.assert_verifies(calls[-1], app)
                if signer != "-":
                    sign = calls[-2]
                    self.assertEqual(sign[sign.index("--sign") + 1], signer)
                    self.assertEqual(sign[sign.index("--entitlements") + 1], ARGS.entitlements)
                    self.assertNotIn("--options", sign)
                    self.assertNotIn("--timestamp", sign)
                    self.assertEqual(sign[-1], app)

    def test_two_identities_of_the_studios_name_fail_the_install_before_anything_is_signed(self):
        keychain = identities((SELF_SIGNED_HASH, SELF_SIGNED), ("89ABCDEF0123456789ABCDEF0123456789ABCDEF", SELF_SIGNED))
        status, calls, _ = self.install(identity="", keychain=keychain)
        self.assertNotEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["security"])

    def test_libraries_from_outside_are_copied_in_before_the_minimum_is_read_and_the_app_signed(self):
        # macdeployqt left the program linking a Homebrew library by its place
        # in the prefix. A copy that needs a newer macOS has the bundle ask for
        # it; either way the changed program is signed again with the app.
        qrencode = "opt/qrencode/lib/libqrencode.4.dylib"
        binaries = {"Info.plist": None,
                    "MacOS/Tamsel": ["LC_BUILD_VERSION", "14.0", ["{prefix}/" + qrencode]]}
        cases = [(identities(), "-", "14.0"), (identities(), "-", "15.0"),
                 (identities((SELF_SIGNED_HASH, SELF_SIGNED)), SELF_SIGNED_HASH, "14.0")]
        for keychain, signer, needs in cases:
            with self.subTest(signer=signer, needs=needs):
                status, calls, app = self.install(identity="", binaries=binaries, keychain=keychain,
                                                  outside={qrencode: ["LC_BUILD_VERSION", needs]})
                self.assertEqual(status, 0)
                copy = os.path.join(app, "Contents", "Frameworks", "libqrencode.4.dylib")
                self.assertTrue(os.path.isfile(copy))
                tools = [call[0] for call in calls]
                prefix = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(app))), "homebrew")
                self.assertIn(["install_name_tool", "-id", "@executable_path/../Frameworks/libqrencode.4.dylib",
                               os.path.realpath(copy)], calls)
                self.assertIn(["install_name_tool", "-change", os.path.join(prefix, qrencode),
                               "@executable_path/../Frameworks/libqrencode.4.dylib",
                               os.path.realpath(os.path.join(app, "Contents", "MacOS", "Tamsel"))], calls)
                signed_copy = [call for call in calls if call[0] == "codesign" and call[-1] == os.path.realpath(copy)]
                self.assertEqual(len(signed_copy), 1)
                self.assertEqual(signed_copy[0][signed_copy[0].index("--sign") + 1], signer)
                if needs == MINIMUM:
                    self.assertNotIn("plutil", tools)
                else:
                    self.assertEqual(calls[tools.index("plutil")][4], needs)
                    self.assertLess(calls.index(signed_copy[0]), tools.index("plutil"))
                # Then the app, which holds the changed program, and the verify.
                self.assertEqual(calls[-2][calls[-2].index("--sign") + 1], signer)
                self.assertEqual(calls[-2][-1], app)
                self.assert_verifies(calls[-1], app)

    def test_a_library_found_neither_in_the_bundle_nor_in_the_prefix_fails_the_install(self):
        binaries = {"Info.plist": None, "MacOS/Tamsel": ["LC_BUILD_VERSION", "14.0",
                                                         ["@loader_path/../../../../opt/pcre2/lib/libpcre2-16.0.dylib"]]}
        status, calls, app = self.install(identity="", binaries=binaries)
        self.assertNotEqual(status, 0)
        self.assertNotIn(app, [call[-1] for call in calls if call[0] == "codesign"])

    def test_a_failed_deployment_fails_the_install_before_signing(self):
        for identity in (IDENTITY, ""):
            with self.subTest(identity=identity):
                status, calls, _ = self.install(identity=identity, macdeployqt_status=1)
                self.assertNotEqual(status, 0)
                self.assertEqual([call[0] for call in calls if call[0] != "security"], ["macdeployqt"])

    def test_a_bundle_that_does_not_verify_fails_the_install(self):
        for identity in (IDENTITY, ""):
            with self.subTest(identity=identity):
                status, calls, _ = self.install(identity=identity, verify_status=1)
                self.assertNotEqual(status, 0)
                self.assertIn("--verify", calls[-1])

    def test_without_macdeployqt_the_install_fails_and_runs_nothing(self):
        status, calls, _ = self.install(identity="", found_macdeployqt=False)
        self.assertNotEqual(status, 0)
        self.assertEqual(calls, [])

    def test_a_binary_that_needs_a_newer_macos_raises_the_minimum_before_the_app_is_signed(self):
        # Versions compare by number: 14.10 is newer than 14.9.
        binaries = {"Info.plist": None, "MacOS/Tamsel": ["LC_BUILD_VERSION", "14.0"],
                    "Frameworks/QtCore.framework/Versions/A/QtCore": ["LC_BUILD_VERSION", "14.9"],
                    "Frameworks/libzstd.1.dylib": ["LC_VERSION_MIN_MACOSX", "14.10"],
                    "PlugIns/platforms/libqcocoa.dylib": ["LC_BUILD_VERSION", "13.3"]}
        for identity in ("", IDENTITY):
            with self.subTest(identity=identity):
                status, calls, app = self.install(identity=identity, binaries=binaries)
                self.assertEqual(status, 0)
                tools = [call[0] for call in calls]
                self.assertEqual({call[-1] for call in calls if call[0] == "otool"},
                                 {os.path.join(app, "Contents", path) for path, load in binaries.items() if load})
                plist = calls[tools.index("plutil")]
                self.assertEqual(plist[1:], ["-replace", "LSMinimumSystemVersion", "-string", "14.10",
                                             os.path.join(app, "Contents", "Info.plist")])
                # The app is signed after its Info.plist changed, and verified last.
                sign = calls[tools.index("plutil") + 1]
                self.assertEqual(sign[0], "codesign")
                self.assertEqual(sign[sign.index("--sign") + 1], identity or "-")
                self.assertEqual(sign[-1], app)
                self.assert_verifies(calls[-1], app)
                self.assertEqual(len(calls), tools.index("plutil") + 3)

    def test_binaries_within_the_target_leave_the_minimum_alone(self):
        binaries = {"MacOS/Tamsel": ["LC_BUILD_VERSION", "14.0"],
                    "Frameworks/libqrencode.4.dylib": ["LC_VERSION_MIN_MACOSX", "11.0"]}
        status, calls, app = self.install(identity="", binaries=binaries)
        self.assertEqual(status, 0)
        self.assertEqual([call[0] for call in calls if call[0] != "otool"], ["security", "macdeployqt", "codesign"])
        self.assert_verifies(calls[-1], app)

    def test_qtdbus_leaves_the_bundle_unless_something_links_it(self):
        # Tamsel uses no D-Bus on macOS. A QtDBus that nothing links goes, and
        # its newer minimum does not count; one that a library links stays,
        # minimum and all.
        qtdbus = "Frameworks/QtDBus.framework/Versions/A/QtDBus"
        dbus_library = "QtDBus.framework/Versions/A/QtDBus"
        cases = [("nothing links it", [], False, None),
                 ("QtGui links it", [dbus_library], True, "15.0")]
        for case, gui_links, kept, raised_to in cases:
            with self.subTest(case):
                binaries = {"MacOS/Tamsel": ["LC_BUILD_VERSION", "14.0", ["QtCore.framework/Versions/A/QtCore"]],
                            "Frameworks/QtCore.framework/Versions/A/QtCore": ["LC_BUILD_VERSION", "14.0"],
                            "Frameworks/QtGui.framework/Versions/A/QtGui": ["LC_BUILD_VERSION", "14.0", gui_links],
                            qtdbus: ["LC_BUILD_VERSION", "15.0"]}
                status, calls, app = self.install(identity="", binaries=binaries)
                self.assertEqual(status, 0)
                self.assertEqual(os.path.exists(os.path.join(app, "Contents", qtdbus)), kept)
                tools = [call[0] for call in calls]
                self.assertEqual("plutil" in tools, raised_to is not None)
                if raised_to:
                    self.assertEqual(calls[tools.index("plutil")][4], raised_to)
                # Taken out or with a new Info.plist, the app is signed again before the verify.
                self.assertEqual(calls[-2][calls[-2].index("--sign") + 1], "-")
                self.assertEqual(calls[-2][-1], app)
                self.assert_verifies(calls[-1], app)

    def test_a_binary_without_a_macos_build_version_fails_the_install(self):
        status, calls, _ = self.install(identity="", binaries={"MacOS/Tamsel": ["LC_SEGMENT_64", ""]})
        self.assertNotEqual(status, 0)
        self.assertNotIn("plutil", [call[0] for call in calls])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("cmake", "render", "template", "entitlements", "python", "tool"):
        parser.add_argument(f"--{option}", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
