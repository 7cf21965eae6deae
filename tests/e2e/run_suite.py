"""The end-to-end suite: one user path after another on the real Tamsel
binary, driven from outside through the accessibility bus. script/e2e starts
it inside a network namespace of its own, with an X display, a D-Bus session,
a keyring and the AT-SPI bus.

Controls are found by their accessible description (the outlet name) and
every user-visible text is compared exactly. Prints one line per path and
closes with "N passed, M failed"."""

import argparse
import csv
import json
import os
import re
import socket
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from atspi_driver import (Alert, Failure, children, choose_in_combo, combo_items, combo_value,  # noqa: E402
                          descendants, dump, is_enabled, is_showing, press, role, text_of, type_and_return,
                          type_into, wait_for)
from world import (APP_ID, AUTUMN_SHOTS, CLIENT_ID, DOWNLOAD_SITE, EMAIL, PASSWORD, SESSION_TOKEN,  # noqa: E402
                   SHOOT_IDS, SHOOTS, SUPPORT_ADDRESS, WINTER_SHOTS, World, appears_alone, check, check_equal)

WRONG_PASSWORD = "not-the-password"

WELCOME_TEXT = (
    "To get started, before logging in, please go to Preferences and enter your Client and App ID that were "
    "emailed to you after signing up. Please email " + SUPPORT_ADDRESS + " with any questions. \n\nNOTE: Capture "
    'Counter is free and may be used without logging in. Simply click the "Launch Shot Counter Button"')


def counter_text(address):
    return ("Use the client Tamsel App (download at " + DOWNLOAD_SITE + ") and enter IP Address: " + address +
            ". The IP address has also been copied to your clipboard.")


class Suite:
    """Runs the paths in order. A path that fails leaves Tamsel in a state the later paths do not
    expect, so those are counted as failed without running (marked NOT RUN)."""

    def __init__(self, world):
        self.world = world
        self.passed, self.failed = 0, 0
        self.broken = None

    def step(self, name, body, needs_previous=True):
        if self.broken and needs_previous:
            self.failed += 1
            print(f"NOT RUN  {name} (after the failure of: {self.broken})", flush=True)
            return
        started = time.monotonic()
        try:
            body()
        except Exception as error:  # noqa: BLE001 - every failure is reported and counted
            self.failed += 1
            self.broken = self.broken or name
            print(f"FAIL     {name} ({time.monotonic() - started:.1f}s)", flush=True)
            detail = str(error) if isinstance(error, Failure) else traceback.format_exc()
            print("         " + detail.rstrip().replace("\n", "\n         "), flush=True)
            self.save_tree(name)
            return
        self.passed += 1
        print(f"ok       {name} ({time.monotonic() - started:.1f}s)", flush=True)

    def save_tree(self, name):
        """Keeps what the accessibility bus showed at a failure, next to the log."""
        if not self.world.tamsel_running():
            return
        path = os.path.join(self.world.work, "tree-" + re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-") + ".txt")
        try:
            text = dump(self.world.app.root())
            with open(path, "w", encoding="utf-8") as f:
                f.write(text + "\n")
            print(f"         accessible tree at the failure: {path}", flush=True)
        except Exception as error:  # noqa: BLE001 - the diagnosis must not hide the failure
            print(f"         (no accessible tree: {error})", flush=True)


class Paths:
    """The user paths, each continuing where the previous one left Tamsel."""

    def __init__(self, world):
        self.world = world
        self.shot_parent = os.path.join(world.work, "Shots")
        # The syncs of Autumn Catalogue: (clock before, clock after) each press of Start.
        self.autumn_starts = []

    # --- reading and working the windows -----------------------------------------------
    @property
    def app(self):
        return self.world.app

    def main_window(self):
        return self.app.window("frame", "Tamsel")

    def control(self, description, window=None):
        return self.app.control(description, within=window)

    def label(self, description):
        return text_of(self.control(description))

    def wait_label(self, description, expected, timeout=30):
        seen = []

        def reads():
            seen[:] = [self.label(description)]
            return seen[0] == expected

        try:
            wait_for(f"{description} to read {expected!r}", reads, timeout)
        except Failure as failure:
            raise Failure(f"{failure}; it reads {seen[0]!r}" if seen else str(failure)) from None

    def check_showing(self, expected):
        """expected: description -> whether that control must be showing."""
        actual = {description: is_showing(self.control(description)) for description in expected}
        check_equal(actual, expected, "the controls showing")

    def alert(self, timeout=30):
        return Alert(self.app.window("alert", timeout=timeout))

    def menu_item(self, name):
        """Opens the application menu "Tamsel" and returns its item `name` once it shows."""
        bar = next((node for node in descendants(self.main_window()) if role(node) == "menu bar"), None)
        check(bar is not None, "the main window has no menu bar")
        menu = next((node for node in children(bar) if node.get_name() == "Tamsel"), None)
        check(menu is not None, "the menu bar has no menu Tamsel")
        press(menu)

        def showing_item():
            return next((node for node in descendants(menu)
                         if role(node) == "menu item" and node.get_name() == name and is_showing(node)), None)

        return wait_for(f"the menu item {name!r}", showing_item)

    def table_rows(self):
        table = self.control("shootTable").queryTable()
        return [[text_of(table.getAccessibleAt(row, column)) for column in range(table.nColumns)]
                for row in range(table.nRows)]

    # --- the paths -------------------------------------------------------------------------
    def first_start(self):
        self.world.start_tamsel()
        alert = self.alert()
        check_equal((alert.message, alert.informative, alert.extra), ("Welcome to Tamsel!", WELCOME_TEXT, []),
                    "the welcome alert")
        alert.dismiss()
        self.app.no_window("alert")
        self.world.log.wait_exact("Capture One 11")
        self.check_showing({"emailAddress": True, "tmPassword": True, "loginButton": True, "logoutButton": False,
                            "shootTable": True, "startSyncOutlet": True, "stopSync": False, "folderButton": True,
                            "launchCaptureCounter": True, "ipLabel": True,
                            # Kept for completeness of the outlets, never shown.
                            "captureCounter": False, "shootID": False, "clientID": False})
        check_equal(self.table_rows(), [["", ""]], "the shoot table before login")

    def preferences(self):
        press(self.menu_item("Preferences…"))
        prefs = self.app.window(name="Preferences")
        for description in ("chooseFolderButton", "cancelButton"):
            check(is_showing(self.control(description, prefs)), f"{description} does not show")
        for description in ("emailAddressField", "clientIDPref", "clientAppIdPref", "capFolder"):
            check_equal(text_of(self.control(description, prefs)), "", f"{description} on an empty setup")
        check_equal(combo_value(self.control("captureVersionSelection", prefs)), "Capture One 11",
                    "the capture application chosen on an empty setup")
        network = self.control("networkSelection", prefs)
        check_equal(sorted(combo_items(network)), [self.world.address], "the addresses offered (no loopback)")
        check_equal(combo_value(network), "", "the address chosen on an empty setup")

        # The pop-up first: it is worked with the keyboard, the fields are then set whole.
        choose_in_combo(network, self.world.address)
        type_into(self.control("clientIDPref", prefs), CLIENT_ID)
        type_into(self.control("clientAppIdPref", prefs), APP_ID)
        type_into(self.control("emailAddressField", prefs), EMAIL)
        check(text_of(self.control("clientAppIdPref", prefs)) != APP_ID, "the App ID shows unmasked")
        self.world.screenshot(prefs, "preferences.png")

        press(self.control("saveButton", prefs))
        self.app.no_window(name="Preferences")
        self.world.log.wait_exact("The selected interface was tamsel0")
        text = self.world.settings_text()
        check(APP_ID not in text and "clientAppIDPref" not in text, "the App ID is in the settings file")
        settings = json.loads(text)
        check_equal({key: settings.get(key) for key in ("clientIDPref", "emailAddressPref", "networkPref",
                                                          "captureVersionPref", "capFolderPref")},
                    {"clientIDPref": CLIENT_ID, "emailAddressPref": EMAIL, "networkPref": "tamsel0",
                     "captureVersionPref": "Capture One 11", "capFolderPref": ""}, "the saved settings")
        check(self.world.keyring_app_id() == APP_ID, "the keyring does not hold the App ID that was typed")
        # The main window follows the saved e-mail address.
        self.wait_label("emailAddress", EMAIL)

    def failed_login(self):
        mark = len(self.world.requests())
        type_into(self.control("tmPassword"), WRONG_PASSWORD)
        press(self.control("loginButton"))
        self.wait_label("helloLabel", "Sorry, your login is incorrect")
        logins = self.world.wait_requests("the login", lambda r: r["method"] == "POST", after=mark)
        check_equal([(r["target"], r["body"]) for r in logins],
                    [(f"/v1/applications/{CLIENT_ID}/session", {"email": EMAIL, "password": "(withheld)"})],
                    "the login requests")
        self.check_showing({"emailAddress": True, "tmPassword": True, "loginButton": True, "logoutButton": False})

    def good_login(self):
        type_into(self.control("tmPassword"), PASSWORD)
        press(self.control("loginButton"))
        self.wait_label("helloLabel", "Hello " + EMAIL + "!")
        self.check_showing({"emailAddress": False, "tmPassword": False, "loginButton": False, "logoutButton": True,
                            "shootTable": True})
        wait_for("the shoots in the table", lambda: [row[0] for row in self.table_rows()] == SHOOTS)

    def select_shoot(self, name, stays=True):
        """Clicks the shoot's row; stays: it then is the one selected (during a sync Tamsel first asks)."""
        table = self.control("shootTable").queryTable()
        row = SHOOTS.index(name)
        # As a click does: the other rows leave the selection.
        for other in range(table.nRows):
            if other != row and table.isRowSelected(other):
                check(table.removeRowSelection(other), "the table kept a row in the selection")
        check(table.addRowSelection(row), "the table refused the row selection")
        if not stays:
            return
        wait_for(f"the row of {name} to be the one selected",
                 lambda: [r for r in range(table.nRows) if table.isRowSelected(r)] == [row])

    def choose_shoot(self):
        self.select_shoot("Autumn Catalogue")
        # Which shoot Tamsel took is seen in the folders and the sync that follow.

    def create_folders(self):
        os.makedirs(self.shot_parent)
        press(self.control("folderButton"))
        panel = self.app.window("dialog")
        check_equal(panel.get_name(), "Please select the folder to create your shot folders. We will be creating "
                    f"{len(AUTUMN_SHOTS)} shot folders.", "the folder panel's title")
        file_name = next((node for node in descendants(panel)
                          if role(node) == "text" and node.get_name() in ("File name:", "Directory:")), None)
        check(file_name is not None, "the folder panel has no file name field")
        type_into(file_name, self.shot_parent)
        accept = [node for node in descendants(panel)
                  if role(node) == "push button" and node.get_name() in ("Choose", "Open") and is_showing(node)]
        check_equal(len(accept), 1, "the folder panel's accept buttons")
        press(accept[0])
        self.app.no_window("dialog")
        self.wait_label("helloLabel", "Success! all shot folders were created.")
        check_equal(sorted(os.listdir(self.shot_parent)), sorted(AUTUMN_SHOTS), "the shot folders on disk")
        for name in AUTUMN_SHOTS:
            check_equal(os.listdir(os.path.join(self.shot_parent, name)), [], f"the content of {name}")
        # The shot list now counts the captures where Shoot This Next makes its folders.
        wait_for("the shot list to count in the new parent",
                 lambda: text_of(self.control("shotListMessage")) == f"4 shots, captures counted in {self.shot_parent}")
        # The back office's record lags a little: all three reads of the shot records (the shoot's choice, the
        # folder creation, the shot list's count in the new parent) are in it before the next path marks it.
        wait_for("three reads of the shot records in the back office's record",
                 lambda: len([r for r in self.world.requests() if r["method"] == "GET"
                              and "/views/view_1015/" in r["target"]]) == 3)

    def report_rows(self, window):
        table = self.control("wrapRows", window).queryTable()
        return [[text_of(table.getAccessibleAt(row, column)) for column in range(table.nColumns)]
                for row in range(table.nRows)]

    def wrap_report(self):
        """The wrap report of the chosen shoot: its totals and one row per shot, with the captures counted in the
        folders beside the capture application's own; it only reads the shot records."""
        request_mark = len(self.world.requests())
        press(self.control("wrapReportButton"))
        window = self.app.window(name="Wrap Report — Autumn Catalogue")
        status = self.control("wrapReportStatus", window)
        wait_for("the report to be read", lambda: text_of(status).startswith("Captures counted"))
        check_equal(text_of(status), f"Captures counted in the folders inside {self.world.capture} "
                                     "(the capture application's folder).", "the report's status line")
        totals = {description: text_of(self.control(description, window))
                  for description in ("totalShots", "totalComplete", "totalWithCaptures", "totalMinutes",
                                      "totalCaptures")}
        check_equal(totals, {"totalShots": "4", "totalComplete": "1", "totalWithCaptures": "4",
                             "totalMinutes": "8:00", "totalCaptures": "11"}, "the totals of the wrap report")
        # The day opens the report: nothing was synced yet today.
        check_equal(text_of(self.control("wrapReportDay", window)),
                    "Today: 1 of 4 shots done · no time measured here today", "the day of the wrap report")
        # Minutes as a person reads them in the window; the export keeps the back office's text.
        rows = [
            ["Look 01", "", "2.5", "Red wool coat, front", "3", "not Complete"],
            ["Look 02", "In Progress", "1.0", "Camel trench, back", "5", "not Complete"],
            ["Look 03", "", "", "Silk scarf, detail", "2", "no time booked; not Complete"],
            ["Look 04", "Complete", "4.5", "Leather boots, pair", "1", ""],
        ]
        shown = {"2.5": "2:30", "1.0": "1:00", "4.5": "4:30", "": ""}
        check_equal(self.report_rows(window), [row[:2] + [shown[row[2]]] + row[3:] for row in rows],
                    "the rows of the wrap report")
        # The back office's record is rewritten a moment after it answered.
        self.world.wait_requests("the wrap report's read", lambda r: True, after=request_mark)
        check_equal([(r["method"], r["target"]) for r in self.world.requests()[request_mark:]],
                    [("GET", "/v1/pages/scene_544/views/view_1015/records?&view-shoot-details2_id="
                             "6571a0c2e4b0a1d2c3f40001&rows_per_page=1000")], "the requests of the wrap report")
        self.world.screenshot(window, "wrap-report.png")

        # Export CSV through the real save panel; Python's csv module reads back what the window shows.
        exported = os.path.join(self.world.work, "Autumn wrap report.csv")
        press(self.control("exportCsvButton", window))
        panel = self.app.window("dialog")
        check_equal(panel.get_name(), "Export the wrap report as CSV", "the save panel's title")
        file_name = next((node for node in descendants(panel)
                          if role(node) == "text" and node.get_name() == "File name:"), None)
        check(file_name is not None, "the save panel has no file name field")
        type_into(file_name, exported)
        accept = [node for node in descendants(panel)
                  if role(node) == "push button" and node.get_name() == "Save" and is_showing(node)]
        check_equal(len(accept), 1, "the save panel's Save buttons")
        press(accept[0])
        self.app.no_window("dialog")
        wait_for("the report to be exported", lambda: text_of(status).endswith(f"Exported to {exported}."))
        with open(exported, newline="", encoding="utf-8") as f:
            written = list(csv.reader(f))
        # The shoot and the day first, as the timesheet's CSV has them; the totals last.
        check_equal(written[0][:2], ["Wrap report", "Autumn Catalogue"], "the exported CSV's first line")
        check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", written[0][2]) is not None, f"the export's date: {written[0]}")
        check_equal(written[1:],
                    [[], ["Shot", "Status", "Minutes booked", "Description", "Captures", "Flags"]] + rows +
                    [["All shots", "1 of 4 Complete", "8.0", "", "11", "4 of 4 with captures"]],
                    "the exported CSV")
        press(self.control("closeButton", window))
        self.app.no_window(name="Wrap Report — Autumn Catalogue")

    def shot_rows(self):
        table = self.control("shotTable").queryTable()
        return [[text_of(table.getAccessibleAt(row, column)) for column in range(table.nColumns)]
                for row in range(table.nRows)]

    def shot_list(self):
        """The Shot List beside the shoot table: the chosen shoot's shots with their captures, read when the shoot
        was chosen; "Shoot This Next" sends the capture application into a shot's folder, in the parent the shot
        folders were created in."""
        message = self.control("shotListMessage")
        wait_for("the shot list to be read", lambda: text_of(message).startswith("4 shots"))
        check_equal(text_of(message), f"4 shots, captures counted in {self.shot_parent}", "the shot list's line")
        check_equal(self.shot_rows(), self.SHOT_ROWS, "the rows of the shot list")

        table = self.control("shotTable").queryTable()
        check(table.addRowSelection(2), "the shot list refused the row selection")
        button = self.control("shootThisNext")
        wait_for("Shoot This Next to be enabled", lambda: is_enabled(button))
        runs = len(self.world.standin_state().get("runs", []))
        press(button)
        wait_for("the capture application to be sent to Look 03",
                 lambda: text_of(message) == "Capturing into Look 03.")
        folder = os.path.join(self.shot_parent, "Look 03")
        check_equal(self.world.standin_state()["captureFolder"], folder + "/", "the capture application's folder")
        check_equal([run["kind"] for run in self.world.standin_state()["runs"][runs:]],
                    ["setCaptures", "captureFolder"], "the scripts of Shoot This Next")
        self.world.screenshot(self.main_window(), "shot-list.png")

        # The scan field takes a code as a scanner types it, and the selection follows: Enter then stays there.
        scan = self.control("scanField")
        check_equal(scan.get_name(), "Scan a code", "the scan field's name")
        self.scan("Look 01")
        check_equal(self.selected_shots(), [0], "the shot selected after the scan")
        self.world.move_capture("Look 01")

    SHOT_ROWS = [
        ["", "Look 01", "", "2:30", "0", "Red wool coat, front"],
        ["", "Look 02", "In Progress", "1:00", "0", "Camel trench, back"],
        ["", "Look 03", "", "", "0", "Silk scarf, detail"],
        ["", "Look 04", "Complete", "4:30", "0", "Leather boots, pair"],
    ]

    def scan(self, code):
        message = self.control("shotListMessage")
        type_and_return(self.control("scanField"), code)
        wait_for(f"the capture application to be sent to {code}", lambda: text_of(message) == f"Capturing into {code}.")
        check_equal(self.world.standin_state()["captureFolder"], os.path.join(self.shot_parent, code) + "/",
                    "the capture application's folder after the scan")

    def selected_shots(self):
        table = self.control("shotTable").queryTable()
        return [row for row in range(table.nRows) if table.isRowSelected(row)]

    def back_office_down(self):
        """The back office stops answering: a Refresh keeps the list read before, says why it is not newer, and the
        window says since when nothing answers; scans work from the list kept. Once it answers again, the list is
        read again by itself."""
        message = self.control("shotListMessage")
        self.world.set_outage(True)
        press(self.control("refreshShotList"))
        wait_for("the shot list to say it is not newer", lambda: text_of(message).startswith("Shots as read at "))
        check("; not newer: The shot list could not be read" in text_of(message), f"the shot list's line: "
              f"{text_of(message)!r}")
        check_equal(self.shot_rows(), self.SHOT_ROWS, "the rows kept through the failed read")
        wait_for("the window to say the back office does not answer",
                 lambda: self.label("backOfficeState").startswith("Back office not answering since "))
        self.world.screenshot(self.main_window(), "back-office-down.png")
        self.scan("Look 02")
        check_equal(self.selected_shots(), [1], "the shot selected after the scan")

        self.world.set_outage(False)
        wait_for("the shot list to be read again", lambda: text_of(message).startswith("4 shots"), timeout=20)
        self.wait_label("backOfficeState", "Back office answering")
        self.world.move_capture("Look 01")

    def sync(self):
        world, log = self.world, self.world.log
        mark, request_mark = log.mark(), len(world.requests())
        self.start_sync()
        wait_for("the sync to start", lambda: self.label("helloLabel") in ("Metadata Syncing Starting...",
                                                                            "Syncing folder Look 01"))
        self.check_showing({"startSyncOutlet": False, "stopSync": True})

        # The first tick finds the capture folder and reads the shot records.
        first_tick, _ = log.wait_exact("Timer is 1", after=mark)
        log.wait_exact("Cap from loop Look 01", after=mark)
        self.wait_label("helloLabel", "Syncing folder Look 01")

        world.move_capture("Look 02")
        change, _ = log.wait_exact("CAPTURE FOLDER HAS CHANGED from Look 01 to Look 02", after=first_tick)
        self.wait_label("helloLabel", "Syncing folder Look 02")
        # One more tick: the records read at the close have surely been taken in by then.
        log.wait_exact("Timer is 2", after=change)
        self.world.screenshot(self.main_window(), "main-window.png")  # logged in, shoots listed, syncing

        # Another shoot chosen, or Log Out, during the sync: each asks first, and Cancel changes nothing.
        for action in ("another shoot", "Log Out"):
            if action == "Log Out":
                press(self.control("logoutButton"))
            else:
                self.select_shoot("Winter Lookbook", stays=False)
            question = self.alert()
            check_equal(question.message, "Stop syncing Autumn Catalogue?", f"the question after {action}")
            question.choose("Cancel")
            self.app.no_window("alert")
            self.check_showing({"stopSync": True, "logoutButton": True})
            table = self.control("shootTable").queryTable()
            wait_for("the syncing shoot to be the one selected",
                     lambda: [r for r in range(table.nRows) if table.isRowSelected(r)]
                     == [SHOOTS.index("Autumn Catalogue")])
        self.wait_label("helloLabel", "Syncing folder Look 02")

        # The capture application loses its session: the window says why and what to do, in Check Setup's words,
        # and the next pass that finds the folder clears it.
        world.close_capture_document()
        try:
            self.wait_label("helloLabel", '"Capture One 11" has no document open. Open the session or catalog you '
                                          'capture into in "Capture One 11".')
        finally:
            world.close_capture_document(closed=False)
        self.wait_label("helloLabel", "Syncing folder Look 02")
        press(self.control("stopSync"))
        self.wait_label("helloLabel", "Metadata Syncing Stopped")
        self.check_showing({"startSyncOutlet": True, "stopSync": False})
        final, _ = log.wait_exact("RUNNING last shot block", after=change)

        # The log: two closes, each with its ticks and the shot's new length; the stop's close last.
        lines = log.lines()
        closes = []
        for index, line in enumerate(lines[mark:final], start=mark):
            counted = re.fullmatch(r"Time counter: (\d+) AND shotCalc is (\S+)", line)
            if counted:
                length = re.fullmatch(r"Length of shot was (\S+) minutes", lines[index + 1])
                check(length, f"no shot length after {line!r}")
                closes.append((int(counted.group(1)), length.group(1)))
        check_equal(len(closes), 2, "the number of shot closes in the log")
        check_equal(lines[final - 1], "CAPTURE FOLDER HAS CHANGED from Look 02 to Look 02", "the stop's close")

        # The back office: one update per close, to the shot that was left, with its new length.
        puts = world.wait_requests("two shot updates", lambda r: r["method"] == "PUT", after=request_mark, count=2)
        check_equal(len(puts), 2, "the number of shot updates")
        for put, (ticks, length), look in zip(puts, closes, ("Look 01", "Look 02")):
            record, _, _, status, recorded = AUTUMN_SHOTS[look]
            check_equal(put["target"], f"/v1/objects/object_15/records/{record}", f"the update of {look}")
            body = {"field_1105": length} if status else {"field_1105": length, "field_486": "Complete"}
            check_equal(put["body"], body, f"the update of {look}")
            check(ticks >= 1 and re.fullmatch(r"\d+\.\d+", length)
                  and abs(float(length) - (recorded + ticks * 5 / 60)) < 1e-5,
                  f"{look}: {length} minutes after {ticks} ticks on top of {recorded}")
            check_equal((put["applicationId"], put["authorization"], put["restApiKey"]),
                        ("matches", "matches", "matches"), f"the Client ID, token and App ID sent for {look}")
        wait_for("both update replies in the log",
                 lambda: [line for line in log.lines()[mark:] if line == "Shot status updated"] == [
                     "Shot status updated"] * 2)

        # The stand-in: keyword and description of each shot closed, in every variant of its collection.
        collections = world.standin_state()["collections"]
        expected = {
            "Look 01": {"keywords": ["outerwear"], "contentDescription": "Red wool coat, front"},
            # The stop closes Look 02 and then pushes the current folder, Look 02, once more:
            # its variants already hold the keyword.
            "Look 02": {"keywords": ["outerwear"], "contentDescription": "Camel trench, back"},
            "Look 03": {"keywords": [], "contentDescription": ""},
            "Look 04": {"keywords": [], "contentDescription": ""},
        }
        for look, variant in expected.items():
            check_equal(collections[look]["variants"], [variant, variant], f"the variants of {look}")
        check_equal({run["application"] for run in world.standin_state()["runs"]}, {"Capture One 11"},
                    "the application the scripts addressed")

        # The shot list was recorded at the first refresh; nothing was added or removed since.
        check_equal(json.loads(world.settings_text()).get("savedShotsOf/" + SHOOT_IDS["Autumn Catalogue"]),
                    list(AUTUMN_SHOTS), "the saved shot list of Autumn Catalogue")
        check_equal(world.notifications(), [], "the notifications")

    def start_sync(self):
        """Presses Start for Autumn Catalogue and notes when, for the Timesheet's first stretch."""
        before = time.time()
        press(self.control("startSyncOutlet"))
        self.autumn_starts.append((before, time.time()))

    def day_progress(self):
        """Above the Shot List, the day: the sync's close made Look 01 Complete, so once the list is read again it
        counts 2 of 4 shots done with a pace from this computer's journal and a projected wrap; a planned wrap typed
        in is held against it and kept for the shoot. The burn-up is photographed with it."""
        message, line = self.control("shotListMessage"), self.control("dayProgressLine")
        press(self.control("refreshShotList"))
        wait_for("the shot list to be read again", lambda: text_of(message).startswith("4 shots"))
        wait_for("the day to count Look 01 done", lambda: text_of(line).startswith("2 of 4 shots done · "))
        check(re.fullmatch(r"2 of 4 shots done · \d+ captures · \d+:\d\d min a shot · wrap ≈ \d\d:\d\d( tomorrow)?",
                           text_of(line)), f"the day's line: {text_of(line)!r}")
        # Half an hour on, within today.
        now = time.localtime()
        minutes = min(now.tm_hour * 60 + now.tm_min + 30, 23 * 60 + 59)
        planned = f"{minutes // 60:02d}:{minutes % 60:02d}"
        type_and_return(self.control("plannedWrap"), planned)
        wait_for("the day to stand against the planned wrap",
                 lambda: re.search(r" · (\d+ min ahead|on plan)$", text_of(line)) is not None)
        key = "plannedWrapOf/" + SHOOT_IDS["Autumn Catalogue"]
        wait_for("the planned wrap in the settings file", lambda: json.loads(self.world.settings_text()).get(key)
                 == planned)
        check(is_showing(self.control("dayProgressChart")), "the burn-up of the day is not showing")
        self.world.screenshot(self.main_window(), "day-progress.png")

    def shot_list_changes(self):
        """Another shoot, another sync: its shots are compared with its own list, never with the first shoot's."""
        world, log = self.world, self.world.log
        mark, request_mark = log.mark(), len(world.requests())
        self.select_shoot("Winter Lookbook")
        press(self.control("startSyncOutlet"))
        first_tick, _ = log.wait_exact("Timer is 1", after=mark)
        wait_for("the saved shot list of Winter Lookbook",
                 lambda: json.loads(world.settings_text()).get("savedShotsOf/" + SHOOT_IDS["Winter Lookbook"])
                 == list(WINTER_SHOTS))
        check_equal(json.loads(world.settings_text()).get("savedShotsOf/" + SHOOT_IDS["Autumn Catalogue"]),
                    list(AUTUMN_SHOTS), "the saved shot list of Autumn Catalogue, untouched")

        # The next tick comes after the new shoot's records; the stop then books to its Look 02.
        log.wait_exact("Timer is 2", after=first_tick)
        press(self.control("stopSync"))
        self.wait_label("helloLabel", "Metadata Syncing Stopped")
        puts = world.wait_requests("the stop's shot update", lambda r: r["method"] == "PUT", after=request_mark)
        check_equal([put["target"] for put in puts], [f"/v1/objects/object_15/records/{WINTER_SHOTS['Look 02']}"],
                    "the shot updates of the second sync")
        # The first shoot's shots are not this shoot's removals.
        check_equal(world.notifications(), [], "the notifications")
        check_equal([line for line in log.lines()[mark:] if line.startswith(" ")], [], "the log lines of changes")

    NEW_SHOT = "Look 06"

    def shots_follow_the_sync(self):
        """A sync of Autumn Catalogue on a folder that is no shot yet. The producer adds that shot and removes Look 03
        in the back office: the sync's next read of the shoot (every 42 ticks) brings both into the Shot List with no
        Refresh, ▶ marks the new shot and the line under the list says the sync is now on a shot. The new shot
        removed again leaves the list at the next read of the shoot whatever made it, here the wrap report's."""
        world, log, new, shoot = self.world, self.world.log, self.NEW_SHOT, "Autumn Catalogue"
        message = self.control("shotListMessage")
        self.select_shoot(shoot)
        wait_for("the shot list of Autumn Catalogue", lambda: text_of(message).startswith("4 shots"))
        mark = log.mark()
        self.start_sync()
        first_tick, _ = log.wait_exact("Timer is 1", after=mark)
        self.wait_label("helloLabel", "Syncing folder Look 02")

        world.new_capture_folder(new)
        world.move_capture(new)
        not_a_shot = f"Capturing into {new}, which is not a shot of {shoot}: its time is not booked"
        wait_for(f"the status line to say {new} is no shot", lambda: self.label("helloLabel").startswith(not_a_shot))
        request_mark = len(world.requests())
        world.change_shot("add", new, shoot)
        world.change_shot("remove", "Look 03", shoot)
        check_equal([row[:2] for row in self.shot_rows()], [["", name] for name in AUTUMN_SHOTS],
                    "the shot list before the sync read the shoot again")

        # The sync's next read: 42 ticks of 5 s after the first.
        log.wait_exact("Updating from Tamsel", after=first_tick, timeout=42 * 5 + 30)
        names = ["Look 01", "Look 02", "Look 04", new]
        wait_for("the added and the removed shot in the shot list",
                 lambda: [row[1] for row in self.shot_rows()] == names)
        rows = self.shot_rows()
        check_equal([row[0] for row in rows], ["", "", "", "▶"], "the marks after the read")
        check_equal((rows[3][2], rows[3][5]), ("", new), "the status and description of the added shot")
        wait_for(f"the line under the list to say {new} is a shot", lambda: text_of(message)
                 == f"The sync is on {new}, now a shot of {shoot}: its time is booked to it.")
        self.wait_label("helloLabel", "Syncing folder " + new)
        # One read of the shoot brought them: the sync's, no other made for the list.
        reads = world.wait_requests("the sync's read of the shot records", lambda r: r["method"] == "GET"
                                    and "/views/view_1015/" in r["target"], after=request_mark)
        check_equal(len(reads), 1, "the reads of the shot records since the shots were changed")

        world.change_shot("remove", new, shoot)
        press(self.control("wrapReportButton"))
        window = self.app.window(name="Wrap Report — " + shoot)
        wait_for("the report to be read",
                 lambda: text_of(self.control("wrapReportStatus", window)).startswith("Captures counted"))
        press(self.control("closeButton", window))
        self.app.no_window(name="Wrap Report — " + shoot)
        wait_for(f"{new} to leave the shot list", lambda: [row[1] for row in self.shot_rows()] == names[:3])
        check_equal([row[0] for row in self.shot_rows()], ["", "", ""], "the marks after the removal")
        wait_for(f"the line under the list to say {new} is no longer a shot", lambda: text_of(message)
                 == f"The sync is on {new}, no longer a shot of {shoot}: its time is kept.")
        wait_for(f"the status line to say {new} is no shot again",
                 lambda: self.label("helloLabel").startswith(not_a_shot))

        # Back to Look 02, where the paths after this one expect the capture application.
        world.move_capture("Look 02")
        self.wait_label("helloLabel", "Syncing folder Look 02")
        press(self.control("stopSync"))
        self.wait_label("helloLabel", "Metadata Syncing Stopped")
        log.wait_exact("RUNNING last shot block", after=mark)

    def timesheet(self):
        """The Timesheet of Autumn Catalogue after its two syncs: each row's from–until is its length to the second,
        each sync's first stretch begins at its Start and each further one where the one before ended."""
        press(self.control("timesheetButton"))
        window = self.app.window(name="Timesheet — Autumn Catalogue")
        # The status line's text does not reach the bus (its accessible name stands in for it): the rows say the
        # journal was read.
        table = self.control("timesheetRows", window).queryTable()
        wait_for("the timesheet's rows", lambda: table.nRows > 0)
        rows = [[text_of(table.getAccessibleAt(row, column)) for column in range(table.nColumns)]
                for row in range(table.nRows)]

        def clock(text, day):
            return time.mktime(time.strptime(text if len(text) > 8 else f"{day} {text}", "%Y-%m-%d %H:%M:%S"))

        stretches = []
        for shot, from_until, length, *_ in rows:
            parts = re.fullmatch(r"(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)–(.+)", from_until)
            minutes = re.fullmatch(r"(\d+):(\d\d)", length)
            check(parts and minutes, f"the row of {shot}: {from_until!r}, {length!r}")
            day = parts.group(1)
            began, ended = clock(f"{day} {parts.group(2)}", day), clock(parts.group(3), day)
            check_equal(ended - began, int(minutes.group(1)) * 60 + int(minutes.group(2)),
                        f"the seconds from–until of {shot} ({from_until}) against its length {length}")
            stretches.append((shot, began, ended))
        # The first sync went from Look 01 to Look 02; the second from Look 02 to the added shot and back.
        shots = (["Look 01", "Look 02"], ["Look 02", self.NEW_SHOT, "Look 02"])
        check_equal(len(self.autumn_starts), len(shots), "the syncs of Autumn Catalogue")
        for number, (before, after) in enumerate(self.autumn_starts):
            # Compared in whole seconds, as the clock shows them.
            later = int(self.autumn_starts[number + 1][0]) if number + 1 < len(self.autumn_starts) else float("inf")
            mine = [s for s in stretches if int(before) <= s[1] < later]
            check_equal([s[0] for s in mine], shots[number], f"the shots of the stretches of sync {number + 1}")
            # Within a second of the press, well before the first tick 5 s after the Start.
            check(mine[0][1] <= after + 1, f"the first stretch of sync {number + 1} begins at "
                  f"{time.strftime('%H:%M:%S', time.localtime(mine[0][1]))}, Start was pressed at "
                  f"{time.strftime('%H:%M:%S', time.localtime(before))}")
            for (_, _, ended), (shot, began, _) in zip(mine, mine[1:]):
                check_equal(began, ended, f"the beginning of the stretch on {shot} against the end of the one before")
        press(self.control("closeTimesheetButton", window))
        self.app.no_window(name="Timesheet — Autumn Catalogue")

    def counter(self):
        address = self.world.address
        # Another program holds port 1818 on the chosen address: the press says so, and shows no address or code.
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            holder.bind((address, 1818))
            holder.listen(1)
            press(self.control("launchCaptureCounter"))
            alert = self.alert()
            check_equal((alert.message, alert.informative, alert.extra),
                        ("Capture Counter Server Not Started",
                         f"The counter could not start on {address}: port 1818 is used by another program. Quit that "
                         "program (it may be Tamsel under another user account), then press Launch Shot Counter "
                         "again.", []), "the counter's failure alert")
            alert.dismiss()
            self.app.no_window("alert")
            check(not self.label("ipLabel").startswith("Running on"), "ipLabel names a counter that does not run")
            self.check_showing({"counterCode": False})
        finally:
            holder.close()
        self.world.log.wait_line(lambda line: line.startswith("[!] ERROR: failed to start server, errno: 98"),
                                 "the failed start in the log")

        press(self.control("launchCaptureCounter"))
        alert = self.alert()
        check_equal((alert.message, alert.informative, alert.extra),
                    ("Capture Counter Server Started", counter_text(address), []), "the counter alert")
        alert.dismiss()
        self.app.no_window("alert")
        self.wait_label("ipLabel", "Running on " + address)
        self.world.log.wait_exact(f"[+] Server running on: {address}:1818")

        # Pressed again: no second alert; the address and the code stay.
        button = self.control("launchCaptureCounter")
        press(button)
        wait_for("the second press to have run", lambda: is_enabled(button))
        check(not self.app.matching_windows("alert"), "the counter's alert shows again")
        check_equal(self.label("ipLabel"), "Running on " + address, "ipLabel after the second press")
        self.check_showing({"counterCode": True})
        # Stop Counter frees the port; Launch starts it again.
        press(self.control("stopCaptureCounter"))
        self.wait_label("ipLabel", "Counter not running")
        self.check_showing({"counterCode": False, "stopCaptureCounter": False})
        try:
            self.world.read_count(address)
        except ConnectionRefusedError:
            pass
        else:
            raise Failure("the counter answers after Stop Counter")
        press(self.control("launchCaptureCounter"))
        alert = self.alert()
        check_equal(alert.message, "Capture Counter Server Started", "the counter alert after a stop")
        alert.dismiss()
        self.app.no_window("alert")
        self.wait_label("ipLabel", "Running on " + address)

        # The stand-in's capture folder; the count leaves one entry out.
        folder = self.world.folder("Look 02")
        check_equal(self.world.read_count(address), f"{len(os.listdir(folder)) - 1}\n", "the count of Look 02")
        open(os.path.join(folder, "IMG_9999.CR3"), "w").close()
        check_equal(self.world.read_count(address), f"{len(os.listdir(folder)) - 1}\n",
                    "the count after one more capture")
        # The window counts the captures, the visible files (the phone keeps its own count), and shows the code the
        # phone scans.
        captures = [name for name in os.listdir(folder) if not name.startswith(".")
                    and os.path.isfile(os.path.join(folder, name)) and not os.path.islink(os.path.join(folder, name))]
        self.wait_label("captureCounter", f"{len(captures)} captures in Look 02")
        check_equal(self.control("counterCode").get_name(), f"Code for {address}:1818", "the code's address")
        check_equal(self.label("downloadSite"),
                    "Scan with the phone to connect it. The companion app: " + DOWNLOAD_SITE, "the download site")
        try:
            self.world.read_count("127.0.0.1")
        except ConnectionRefusedError:
            pass
        else:
            raise Failure("the counter also answers on 127.0.0.1, not only on the chosen interface")

    def check_rows(self, window):
        table = self.control("checkRows", window).queryTable()
        return [[text_of(table.getAccessibleAt(row, column)) for column in range(table.nColumns)]
                for row in range(table.nRows)]

    def check_setup(self):
        """Check Setup from the menu: one row per outside piece, all passing with the counter running; then the
        capture application's session is closed, and Run Again turns that row, and only that row, red."""
        press(self.menu_item("Check Setup…"))
        window = self.app.window(name="Check Setup")
        status = self.control("checkSetupStatus", window)
        wait_for("every check to pass", lambda: text_of(status) == "Every check passed.")
        address, capture = self.world.address, self.world.folder("Look 02")
        check_equal(self.check_rows(window), [
            ["✔ Passed", "Credential store", "The credential store answers and holds an App ID.", ""],
            ["✔ Passed", "Settings", f"Client ID {CLIENT_ID}.", ""],
            ["✔ Passed", "Back office", f"{self.world.backoffice_url()} accepts the Client ID and the App ID.", ""],
            ["✔ Passed", "Capture application", f'"Capture One 11" captures into {capture}/.', ""],
            ["✔ Passed", "Capture folder", "Not set: the counter counts the capture application's own folder.", ""],
            ["✔ Passed", "Counter", f"This Tamsel serves the counter at {address}:1818 (tamsel0).", ""],
            ["✔ Passed", "Notifications", "notification-sink 1.0 (Tamsel tests) answers.", ""],
        ], "the rows of Check Setup")

        self.world.close_capture_document()
        try:
            press(self.control("runAgainButton", window))
            wait_for("the checks to run again",
                     lambda: text_of(status) == "1 of 7 checks failed; each says how to fix it.")
            rows = self.check_rows(window)
            check_equal(rows[3], ["✘ Failed", "Capture application", '"Capture One 11" has no document open.',
                                  'Open the session or catalog you capture into in "Capture One 11".'],
                        "the row of the capture application")
            check_equal([row[0] for row in rows], ["✔ Passed"] * 3 + ["✘ Failed"] + ["✔ Passed"] * 3,
                        "the marks after the session was closed")
            self.world.screenshot(window, "check-setup.png")
        finally:
            self.world.close_capture_document(closed=False)
        press(self.control("closeButton", window))
        self.app.no_window(name="Check Setup")

    def quit(self):
        press(self.menu_item("Quit"))
        check_equal(self.world.wait_tamsel_ended(), 0, "Tamsel's exit status")
        check_equal(self.world.log.lines()[-1], "User quit app Look 02", "the last log line")

    def restart(self):
        mark = self.world.log.mark()
        self.world.start_tamsel()
        # A complete setup: no welcome alert, and the e-mail field shows the saved address.
        self.wait_label("emailAddress", EMAIL)
        check(not self.app.matching_windows("alert"), "an alert shows on a complete setup")
        self.world.log.wait_exact("Capture One 11", after=mark)
        press(self.menu_item("Quit"))
        check_equal(self.world.wait_tamsel_ended(), 0, "Tamsel's exit status")
        check_equal(self.world.log.lines()[-1], "User quit app ", "the last log line of a run without a sync")

    def no_secret_in_output(self):
        for name, text in self.world.output_texts():
            for secret, what in ((APP_ID, "the App ID"), (SESSION_TOKEN, "the session token"),
                                 (PASSWORD, "the password"), (WRONG_PASSWORD, "the wrong password")):
                check(not appears_alone(secret, text), f"{what} appears in {name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--build", required=True, help="folder holding tamsel and tamsel_demo_services")
    parser.add_argument("--work", required=True, help="folder for this run's files")
    parser.add_argument("--address", required=True, help="the IPv4 address of the interface tamsel0")
    args = parser.parse_args()

    world = World(args.repo, args.build, args.work, args.address)
    suite = Suite(world)
    paths = Paths(world)
    try:
        suite.step("set-up: demo back office, capture stand-in, sample captures", world.prepare)
        suite.step("first start shows the welcome alert", paths.first_start)
        suite.step("Preferences filled in and saved", paths.preferences)
        suite.step("a wrong password is refused", paths.failed_login)
        suite.step("the right password logs in and lists the shoots", paths.good_login)
        suite.step("choosing a shoot", paths.choose_shoot)
        suite.step("creating shot folders", paths.create_folders)
        suite.step("the wrap report lists every shot with its captures and totals", paths.wrap_report)
        suite.step("the shot list shows the shoot and sends the capture application to a shot", paths.shot_list)
        suite.step("with the back office down the shot list stays, and it is read again once it answers",
                   paths.back_office_down)
        suite.step("a sync with one folder change, then stop", paths.sync)
        suite.step("the day's progress counts the sync's close, projects the wrap and keeps the planned one",
                   paths.day_progress)
        suite.step("another shoot's sync announces no removals of the first shoot's shots", paths.shot_list_changes)
        suite.step("shots added and removed in the back office during a sync come into and leave the shot list "
                   "with no Refresh", paths.shots_follow_the_sync)
        suite.step("the Timesheet's from–until add up to each length, from the Start on", paths.timesheet)
        suite.step("the counter answers on the chosen address", paths.counter)
        suite.step("Check Setup shows every outside piece, and a closed session's fix", paths.check_setup)
        suite.step("Quit from the menu writes the quit line", paths.quit)
        suite.step("a restart keeps the setup and quits without a sync", paths.restart)
        suite.step("no secret in Tamsel's output", paths.no_secret_in_output, needs_previous=False)
    finally:
        world.stop_all()
    summary = f"{suite.passed} passed, {suite.failed} failed"
    with open(os.path.join(args.work, "summary"), "w") as f:
        f.write(summary + "\n")
    print(summary, flush=True)
    return 0 if suite.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
