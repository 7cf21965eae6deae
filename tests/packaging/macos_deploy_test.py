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
sys.exit(int(os.environ.get("TOOL_STATUS_" + os.path.basename(sys.argv[0]), "0")))
"""

IDENTITY = "Developer ID Application: Studio Example (ABCDE12345)"


class MacDeploy(unittest.TestCase):
    def install(self, identity, macdeployqt_status=0):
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
                   DESTDIR=os.path.join(work, "stage"), TOOL_STATUS_macdeployqt=str(macdeployqt_status))
        status = subprocess.run([ARGS.cmake, "-DCMAKE_INSTALL_PREFIX=/Applications", "-P", script], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = [json.loads(line) for line in f]
        return status, calls, os.path.join(work, "stage", "Applications", "Tamsel.app")

    def test_without_an_identity_qt_is_deployed_and_nothing_signed(self):
        status, calls, app = self.install(identity="")
        self.assertEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["macdeployqt"])
        self.assertEqual(calls[0][1], app)
        self.assertFalse([arg for arg in calls[0] if arg.startswith("-codesign")])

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
        self.assertEqual(verify[1:3], ["--verify", "--strict"])
        self.assertEqual(verify[-1], app)

    def test_a_failed_deployment_fails_the_install_before_signing(self):
        status, calls, _ = self.install(identity=IDENTITY, macdeployqt_status=1)
        self.assertNotEqual(status, 0)
        self.assertEqual([call[0] for call in calls], ["macdeployqt"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("cmake", "render", "template", "entitlements"):
        parser.add_argument(f"--{option}", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])
