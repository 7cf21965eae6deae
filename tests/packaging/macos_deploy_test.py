#!/usr/bin/env python3
"""The install step that makes the macOS bundle self-contained and signs it,
run here with stand-ins for macdeployqt and codesign that record their
arguments."""

import argparse
import json
import os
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
sys.exit(int(os.environ.get("TOOL_STATUS_" + name, "0")))
"""

IDENTITY = "Developer ID Application: Studio Example (ABCDE12345)"


class MacDeploy(unittest.TestCase):
    def install(self, identity, macdeployqt_status=0, verify_status=0):
        """Runs the rendered install script; returns its exit status, the tool
        calls and the bundle path it was meant to work on."""
        work = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", work])
        tools = os.path.join(work, "bin")
        os.mkdir(tools)
        for name in ("macdeployqt", "codesign"):
            path = os.path.join(tools, name)
            with open(path, "w") as f:
                f.write(RECORDER)
            os.chmod(path, stat.S_IRWXU)
        script = os.path.join(work, "macos-deploy.cmake")
        subprocess.run([ARGS.cmake, "-DAT_ONLY=ON", "-DTAMSEL_BUNDLE_NAME=Tamsel",
                        f"-DTAMSEL_MACDEPLOYQT={tools}/macdeployqt", f"-DTAMSEL_CODESIGN_IDENTITY={identity}",
                        f"-DTAMSEL_ENTITLEMENTS={ARGS.entitlements}", f"-DTEMPLATE={ARGS.template}",
                        f"-DOUTPUT={script}", "-P", ARGS.render], check=True)
        log = os.path.join(work, "calls")
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], TOOL_LOG=log,
                   DESTDIR=os.path.join(work, "stage"), TOOL_STATUS_macdeployqt=str(macdeployqt_status),
                   TOOL_STATUS_codesign_verify=str(verify_status))
        status = subprocess.run([ARGS.cmake, "-DCMAKE_INSTALL_PREFIX=/Applications", "-P", script], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = [json.loads(line) for line in f]
        return status, calls, os.path.join(work, "stage", "Applications", "Tamsel.app")

    def test_without_an_identity_everything_is_signed_ad_hoc_and_verified(self):
        # macdeployqt rewrites install names, which breaks the linker's ad-hoc
        # signatures: unsigned, the app is killed at launch on Apple Silicon.
        status, calls, app = self.install(identity="")
        self.assertEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["macdeployqt", "codesign"])
        deploy, verify = calls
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

    def test_a_failed_deployment_fails_the_install_before_signing(self):
        for identity in (IDENTITY, ""):
            with self.subTest(identity=identity):
                status, calls, _ = self.install(identity=identity, macdeployqt_status=1)
                self.assertNotEqual(status, 0)
                self.assertEqual([call[0] for call in calls], ["macdeployqt"])

    def test_a_bundle_that_does_not_verify_fails_the_install(self):
        for identity in (IDENTITY, ""):
            with self.subTest(identity=identity):
                status, calls, _ = self.install(identity=identity, verify_status=1)
                self.assertNotEqual(status, 0)
                self.assertIn("--verify", calls[-1])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("cmake", "render", "template", "entitlements"):
        parser.add_argument(f"--{option}", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
