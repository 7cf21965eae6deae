"""Everything around Tamsel in an end-to-end run: the sample captures, the
capture application stand-in, the demo back office with its record of what
it received, Tamsel's process and log, the settings file, the keyring and
the screenshots."""

import fcntl
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile

from atspi_driver import Application, Failure, wait_for

# The demo studio served by tamsel_demo_services.
CLIENT_ID = "5a1b2c3d4e5f60718293a4b5"
APP_ID = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0"
EMAIL = "demo@tamsel.test"
PASSWORD = "tamsel-demo"
SESSION_TOKEN = "demo-session-token"
SHOOTS = ["Autumn Catalogue", "Winter Lookbook", "Denim Campaign"]
SHOOT_IDS = {"Autumn Catalogue": "6571a0c2e4b0a1d2c3f40001", "Winter Lookbook": "6571a0c2e4b0a1d2c3f40002",
             "Denim Campaign": "6571a0c2e4b0a1d2c3f40003"}
# The shots of "Autumn Catalogue": name -> record id, keyword, description, status, recorded minutes.
AUTUMN_SHOTS = {
    "Look 01": ("6571b1000000000000000101", "outerwear", "Red wool coat, front", "", 2.5),
    "Look 02": ("6571b1000000000000000102", "outerwear", "Camel trench, back", "In Progress", 1.0),
    "Look 03": ("6571b1000000000000000103", "accessories", "Silk scarf, detail", "", 0.0),
    "Look 04": ("6571b1000000000000000104", "footwear", "Leather boots, pair", "Complete", 4.5),
}
# The shots of "Winter Lookbook": name -> record id (no status, no recorded time).
WINTER_SHOTS = {
    "Look 01": "6571b2000000000000000201",
    "Look 02": "6571b2000000000000000202",
    "Look 05": "6571b2000000000000000203",
}
# Captures already in each capture folder.
CAPTURES = {"Look 01": 3, "Look 02": 5, "Look 03": 2, "Look 04": 1}

# This installation's settings, so that the alerts show values the suite chose.
SUPPORT_ADDRESS = "help@studio.test"
DOWNLOAD_SITE = "counter.studio.test"


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


class Log:
    """Tamsel's standard output, read as it grows."""

    def __init__(self, path):
        self.path = path

    def lines(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def mark(self):
        return len(self.lines())

    def wait_line(self, predicate, what, after=0, timeout=30):
        """(index, line) of the first line from `after` on that satisfies predicate."""

        def find():
            for index, line in enumerate(self.lines()[after:], start=after):
                if predicate(line):
                    return index, line
            return None

        return wait_for(f"the log line {what}", find, timeout)

    def wait_exact(self, text, after=0, timeout=30):
        return self.wait_line(lambda line: line == text, repr(text), after, timeout)


class World:
    def __init__(self, repo, build, work, address):
        self.repo, self.build, self.work, self.address = repo, build, work, address
        self.capture = os.path.join(work, "Capture")
        self.standin = os.path.join(work, "standin.json")
        self.record = os.path.join(work, "backoffice.json")
        self.config = os.path.join(os.environ["XDG_CONFIG_HOME"], "tamsel")
        self.settings = os.path.join(self.config, "settings.json")
        self.log = Log(os.path.join(work, "tamsel.log"))
        self.stderr = os.path.join(work, "tamsel.stderr")
        # Test runs keep the tree clean; script/screenshots copies these into docs/screenshots.
        self.screenshots = os.environ.get("TAMSEL_E2E_SCREENSHOTS", os.path.join(build, "screenshots"))
        self.services = None
        self.process = None
        self.app = None

    # --- set-up and tear-down --------------------------------------------------
    def prepare(self):
        """Sample captures, the stand-in's state, the demo back office and the installation file."""
        for look, count in CAPTURES.items():
            os.makedirs(self.folder(look))
            for n in range(1, count + 1):
                open(os.path.join(self.folder(look), f"IMG_{n:04d}.CR3"), "w").close()
        collections = {look: {"variants": [{"keywords": [], "contentDescription": ""} for _ in range(2)]}
                       for look in CAPTURES}
        with open(self.standin, "w", encoding="utf-8") as f:
            json.dump({"documentOpen": True, "captureFolder": self.folder("Look 01") + "/",
                       "collections": collections, "runs": []}, f, indent=1)
        os.environ["TAMSEL_STANDIN_STATE"] = self.standin
        # The stand-in answers as osascript.
        os.environ["PATH"] = os.path.join(self.repo, "tests", "support") + os.pathsep + os.environ["PATH"]

        port_file = os.path.join(self.work, "port")
        with open(os.path.join(self.work, "services.log"), "w") as out:
            self.services = subprocess.Popen(
                [os.path.join(self.build, "tamsel_demo_services"), port_file, "--record", self.record],
                stdout=out, stderr=subprocess.STDOUT)

        def port():
            check(self.services.poll() is None, "the demo services ended")
            return open(port_file).read().strip() if os.path.exists(port_file) else None

        port = wait_for("the demo back office to listen", port)
        os.makedirs(self.config, exist_ok=True)
        with open(os.path.join(self.config, "installation.json"), "w") as f:
            json.dump({"backOfficeBaseURL": f"http://127.0.0.1:{port}", "supportAddress": SUPPORT_ADDRESS,
                       "companionDownloadSite": DOWNLOAD_SITE}, f)

    def start_tamsel(self):
        with open(self.log.path, "a") as out, open(self.stderr, "a") as err:
            self.process = subprocess.Popen([os.path.join(self.build, "tamsel")], stdout=out, stderr=err)
        self.app = Application(self.process.pid)
        self.app.wait_until_present()
        return self.app

    def wait_tamsel_ended(self, timeout=30):
        wait_for("Tamsel to end", lambda: self.process.poll() is not None, timeout)
        return self.process.returncode

    def tamsel_running(self):
        return self.process is not None and self.process.poll() is None

    def stop_all(self):
        for process in (self.process, self.services):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)

    # --- the capture application stand-in ----------------------------------------
    def folder(self, look):
        return os.path.join(self.capture, look)

    def standin_state(self):
        with open(self.standin, encoding="utf-8") as f:
            return json.load(f)

    def update_standin(self, change):
        """Changes the stand-in's state under the lock the stand-in takes too."""
        with open(self.standin + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            state = self.standin_state()
            change(state)
            fd, temp = tempfile.mkstemp(dir=self.work, prefix=".standin-")
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump(state, f, indent=1)
            os.replace(temp, self.standin)

    def move_capture(self, look):
        """What the photographer does in the capture application: capture into another folder."""
        self.update_standin(lambda state: state.update(captureFolder=self.folder(look) + "/"))

    def new_capture_folder(self, look):
        """A folder for a shot the shot folders were not made for, with its collection in the capture application."""
        os.makedirs(self.folder(look))
        self.update_standin(lambda state: state["collections"].setdefault(
            look, {"variants": [{"keywords": [], "contentDescription": ""} for _ in range(2)]}))

    def close_capture_document(self, closed=True):
        """The photographer closes (or opens again) the session in the capture application."""
        self.update_standin(lambda state: state.update(failWith=-1719) if closed else state.pop("failWith", None))

    def set_outage(self, down):
        """The demo back office goes down (every connection closed unanswered) or comes back."""
        said = "[demo] back office " + ("DOWN" if down else "back up")
        services_log = os.path.join(self.work, "services.log")

        def told():
            with open(services_log, encoding="utf-8") as f:
                return f.read().count(said)

        before = told()
        flag = os.path.join(self.work, "outage")
        if down:
            open(flag, "w").close()
        elif os.path.exists(flag):
            os.remove(flag)
        wait_for("the demo back office to " + ("go down" if down else "come back"), lambda: told() > before,
                 timeout=10)

    def change_shot(self, change, name, shoot):
        """The producer adds ("add") or removes ("remove") a shot of `shoot` in the demo back office, as
        script/demo-shots does; returns once the back office says it took the change."""
        said = f"[demo] shot {name} {'added to' if change == 'add' else 'removed from'} {shoot}"
        services_log = os.path.join(self.work, "services.log")

        def told():
            with open(services_log, encoding="utf-8") as f:
                return f.read().splitlines().count(said)

        before = told()
        path = os.path.join(self.work, "shot-changes")
        with open(path + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # the back office takes the same lock
            with open(path, "a", encoding="utf-8") as f:
                f.write(json.dumps({"change": change, "name": name, "shoot": shoot}) + "\n")
        wait_for(f"the demo back office to take the change of {name}", lambda: told() > before, timeout=10)

    def backoffice_url(self):
        with open(os.path.join(self.config, "installation.json"), encoding="utf-8") as f:
            return json.load(f)["backOfficeBaseURL"]

    # --- the demo back office ------------------------------------------------------
    def _record(self):
        with open(self.record, encoding="utf-8") as f:
            return json.load(f)

    def requests(self):
        return self._record()["requests"]

    def notifications(self):
        return self._record()["notifications"]

    def wait_requests(self, what, predicate, after=0, count=1, timeout=30):
        """The requests from index `after` on that satisfy predicate, once there are `count` of them
        (the record is rewritten a moment after the back office answered)."""

        def found():
            matching = [r for r in self.requests()[after:] if predicate(r)]
            return matching if len(matching) >= count else None

        return wait_for(f"{what} at the back office", found, timeout)

    # --- settings, keyring, output ---------------------------------------------------
    def settings_text(self):
        with open(self.settings, encoding="utf-8") as f:
            return f.read()

    def keyring_app_id(self):
        result = subprocess.run(["secret-tool", "lookup", "user", "clientAppIDPref", "server", "Tamsel"],
                                capture_output=True, text=True, timeout=20)
        return result.stdout

    def output_texts(self):
        """Everything Tamsel wrote: (file name, text)."""
        for path in (self.log.path, self.stderr):
            if not os.path.exists(path):  # Tamsel never started
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                yield os.path.basename(path), f.read()

    # --- the counter -----------------------------------------------------------------
    @staticmethod
    def read_count(address, port=1818):
        """What the counter sends on one connection, up to its close."""
        with socket.create_connection((address, port), timeout=20) as connection:
            connection.settimeout(20)
            data = b""
            while chunk := connection.recv(64):
                data += chunk
            return data.decode()

    # --- screenshots -------------------------------------------------------------------
    def screenshot(self, window, name):
        """Saves what the screen shows of `window` as <screenshots folder>/<name>."""
        x, y, width, height = window.queryComponent().getExtents(0)  # 0: screen coordinates
        check(width > 100 and height > 100, f"the window to photograph measures {width}x{height}")
        os.makedirs(self.screenshots, exist_ok=True)
        path = os.path.join(self.screenshots, name)
        temp = os.path.join(self.work, name)
        subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", "-crop",
                        f"{width}x{height}+{x}+{y}", "+repage", temp], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(temp, "rb") as f:
            header = f.read(24)
        check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{name} is not a PNG file")
        check_equal(struct.unpack(">II", header[16:24]), (width, height), f"the size of {name}")
        shutil.move(temp, path)


def appears_alone(secret, text):
    """Whether `secret` stands in `text` as a value of its own (the demo back office builds its
    user ids from the session token, so a longer word may contain it)."""
    return re.search(r"(?<![\w-])" + re.escape(secret) + r"(?![\w-])", text) is not None
