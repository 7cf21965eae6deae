"""Drives a running Qt application from outside through the AT-SPI bus, the
way assistive technology does: controls are found by their accessible
description, read through their text and state, and worked through their
actions and editable text. Every wait polls a condition with a deadline."""

import time

import pyatspi
from gi.repository import GLib
from pyatspi import Atspi

# Method calls into a busy application (its main thread runs a script during
# a sync tick) may take a while; a wait below retries them.
Atspi.set_timeout(10000, 15000)


class Failure(AssertionError):
    pass


def wait_for(what, condition, timeout=30.0, interval=0.1):
    """Polls condition() until it returns something true and returns that.
    Errors from the bus while polling count as "not yet"."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except (Failure, LookupError, RuntimeError, OSError, ValueError, GLib.GError) as error:
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.0f}s waiting for {what}{detail}")
        time.sleep(interval)


def children(accessible):
    result = []
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            result.append(child)
    return result


def descendants(accessible):
    stack = [accessible]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children(node)))


def role(accessible):
    return accessible.get_role_name()


def states(accessible):
    return accessible.get_state_set()


def is_showing(accessible):
    return states(accessible).contains(pyatspi.STATE_SHOWING)


def is_enabled(accessible):
    return states(accessible).contains(pyatspi.STATE_ENABLED)


def text_of(accessible):
    """The text a control shows: its text content when it has one, else its name."""
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return accessible.get_name()
    return text.getText(0, -1)


def press(accessible):
    """Presses a visible, enabled control through its first action, as a screen reader does."""
    if not is_showing(accessible):
        raise Failure(f"{describe(accessible)} is not showing")
    if not is_enabled(accessible):
        raise Failure(f"{describe(accessible)} is not enabled")
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.get_nActions())]
    for preferred in ("Press", "press", "click", "Toggle"):
        if preferred in names:
            action.doAction(names.index(preferred))
            return
    if not names:
        raise Failure(f"{describe(accessible)} has no action")
    action.doAction(0)


def type_into(accessible, text):
    """Replaces a text field's content, as a braille display or dictation does."""
    if not is_showing(accessible):
        raise Failure(f"{describe(accessible)} is not showing")
    editable = accessible.queryEditableText()
    if not editable.setTextContents(text):
        raise Failure(f"{describe(accessible)} refused its new text")


def describe(accessible):
    try:
        return f"{role(accessible)} {accessible.get_name()!r} ({accessible.get_description()!r})"
    except Exception:  # noqa: BLE001 - only for messages
        return "a vanished control"


class Application:
    """The accessible side of one process."""

    def __init__(self, pid):
        self.pid = pid

    def root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.pid:
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            except GLib.GError:
                continue
        raise LookupError(f"no accessible application for process {self.pid}")

    def wait_until_present(self, timeout=60):
        return wait_for(f"process {self.pid} on the accessibility bus", self.root, timeout)

    def windows(self):
        return children(self.root())

    def matching_windows(self, role_name=None, name=None):
        return [window for window in self.windows()
                if (role_name is None or role(window) == role_name) and (name is None or window.get_name() == name)
                and is_showing(window)]

    def window(self, role_name=None, name=None, timeout=20):
        """The showing top-level window of that role and name (either may be left open)."""
        label = f"a {role_name or 'top-level'} window" + (f" named {name!r}" if name else "")
        return wait_for(label, lambda: next(iter(self.matching_windows(role_name, name)), None), timeout)

    def no_window(self, role_name=None, name=None, timeout=20):
        label = f"the {role_name or 'top-level'} window" + (f" {name!r}" if name else "") + " to close"
        wait_for(label, lambda: not self.matching_windows(role_name, name), timeout)

    def control(self, description, within=None, timeout=20):
        """The control whose accessible description is `description`."""

        def find():
            scopes = [within] if within is not None else self.windows()
            for scope in scopes:
                for node in descendants(scope):
                    if node.get_description() == description:
                        return node
            return None

        return wait_for(f"the control described as {description!r}", find, timeout)


def combo_items(combo):
    """The titles a pop-up button offers."""
    return [node.get_name() for node in descendants(combo) if role(node) == "list item"]


def combo_value(combo):
    """The title of the chosen item; empty when none is chosen (Qt then names the control itself)."""
    name = combo.get_name()
    return name if name in combo_items(combo) else ""


def type_and_return(accessible, text):
    """Types into a field that has the keyboard focus, then Return, as a USB barcode scanner does."""
    if not is_showing(accessible):
        raise Failure(f"{describe(accessible)} is not showing")
    # A click into the field, as the user does once: it takes the keyboard focus, and the pointer rests over
    # the window (with no window manager, the keys go to the window under the pointer).
    x, y, width, height = accessible.queryComponent().getExtents(0)  # 0: screen coordinates
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b1c")
    wait_for(f"{describe(accessible)} to have the focus", lambda: accessible.getState().contains(pyatspi.STATE_FOCUSED))
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    pyatspi.Registry.generateKeyboardEvent(RETURN_KEYSYM, None, pyatspi.KEY_SYM)


def choose_in_combo(combo, title, attempts=3):
    """Opens the pop-up, types the title (the list's keyboard search) and confirms with Return, as
    a keyboard user does. The keys go to the pop-up through its keyboard grab; should they arrive
    before the grab is in place, the choice is made again."""
    if title not in combo_items(combo):
        raise Failure(f"{describe(combo)} does not offer {title!r}")
    popup = next(node for node in children(combo) if role(node) == "list")
    action = combo.queryAction()
    open_popup = [action.getName(i) for i in range(action.get_nActions())].index("Press")
    for _ in range(attempts):
        if not is_showing(popup):
            action.doAction(open_popup)
            wait_for("the pop-up list to open", lambda: is_showing(popup))
        pyatspi.Registry.generateKeyboardEvent(0, title, pyatspi.KEY_STRING)
        pyatspi.Registry.generateKeyboardEvent(RETURN_KEYSYM, None, pyatspi.KEY_SYM)
        try:
            wait_for("the pop-up list to close", lambda: not is_showing(popup), timeout=5)
        except Failure:
            continue
        if combo_value(combo) == title:
            return
    raise Failure(f"{describe(combo)} did not take {title!r}; it shows {combo_value(combo)!r}")


RETURN_KEYSYM = 0xFF0D


class Alert:
    """A message box: its message, its informative text and its buttons."""

    def __init__(self, accessible):
        self.accessible = accessible
        labels = [text_of(node) for node in descendants(accessible) if role(node) == "label"]
        texts = [label for label in labels if label]
        self.message = texts[0] if texts else ""
        self.informative = texts[1] if len(texts) > 1 else ""
        self.extra = texts[2:]
        self.buttons = [node for node in descendants(accessible) if role(node) == "push button"]

    def choose(self, name):
        """Presses the button named so."""
        found = [button for button in self.buttons if button.get_name() == name]
        if len(found) != 1:
            raise Failure(f"the alert has the buttons {[b.get_name() for b in self.buttons]}, expected one {name!r}")
        press(found[0])

    def dismiss(self):
        names = [button.get_name() for button in self.buttons]
        if names != ["OK"]:
            raise Failure(f"the alert has the buttons {names}, expected one OK button")
        press(self.buttons[0])


def dump(accessible, depth=0, limit=14):
    """The tree under `accessible` as indented text, for a failure's diagnosis."""
    try:
        line = "  " * depth + describe(accessible)
        showing = "showing" if is_showing(accessible) else "hidden"
        lines = [f"{line} [{showing}]"]
        if depth < limit:
            for child in children(accessible):
                lines.append(dump(child, depth + 1, limit))
        return "\n".join(lines)
    except GLib.GError as error:
        return "  " * depth + f"(unreadable: {error})"
