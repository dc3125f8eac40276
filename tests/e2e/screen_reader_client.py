#!/usr/bin/python3
# A screen-reader client over AT-SPI, as Orca would meet the app: it finds Velmora's open
# notch, turns to the timer page through the page dots, sets and starts the timer through
# the dial's and the button's actions, reads the time left, visits the player and the
# calendar pages and presses Theater Mode.
# Prints what it read, one "key: value" a line; exits non-zero with the reason when a
# step fails.
import re
import sys
import time

import pyatspi


def fail(message):
    print("FAILED: " + message, flush=True)
    sys.exit(1)


def wait_for(what, find, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = find()
        except Exception:  # the tree changes under us while the notch moves
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("no " + what)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.name == "Velmora":
            return child
    return None


def element(name, role=None):
    root = app()
    if root is None:
        return None
    for node in walk(root):
        if node.name == name and (role is None or node.getRoleName() == role):
            return node
    return None


def value_text(node):
    return node.queryText().getText(0, -1)


def press(node, action="Press"):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            actions.doAction(i)
            return
    fail("no %s action on %r" % (action, node.name))


def selected(node):
    return node.getState().contains(pyatspi.STATE_SELECTED)


wait_for("application", app, 20)
dots = wait_for("page dots", lambda: element("Pages", "page tab list"))
print("pages: " + ", ".join(dots.getChildAtIndex(i).name for i in range(dots.childCount)),
      flush=True)
timer_tab = wait_for("timer tab", lambda: element("Timer", "page tab"))
press(timer_tab)
wait_for("timer page", lambda: selected(element("Timer", "page tab")))

dial = wait_for("timer length", lambda: element("Timer length", "slider"))
before = dial.queryValue().currentValue
press(dial, "Increase")
wait_for("a longer length",
         lambda: element("Timer length", "slider").queryValue().currentValue > before)
print("length: %g -> %g" % (before, element("Timer length", "slider").queryValue().currentValue),
      flush=True)

press(wait_for("start button", lambda: element("Start Timer", "push button")))
left = wait_for("time left", lambda: element("Time left"))
reading = wait_for("time left value", lambda: value_text(element("Time left")))
if not re.fullmatch(r"\d+:\d\d", reading):
    fail("time left reads %r" % reading)
print("time left: " + reading, flush=True)

# The player page with nothing playing, and the calendar page's switch or access button.
press(wait_for("player tab", lambda: element("Now Playing", "page tab")))
wait_for("player page", lambda: selected(element("Now Playing", "page tab")))
wait_for("nothing playing", lambda: element("Nothing playing"))
print("player: Nothing playing", flush=True)
press(wait_for("calendar tab", lambda: element("Calendar", "page tab")))
wait_for("calendar page", lambda: selected(element("Calendar", "page tab")))
calendar = wait_for("calendar controls", lambda: element("Day", "page tab")
                    or element("Show your calendar", "push button")
                    or element("Try Again", "push button"))
print("calendar: " + calendar.name, flush=True)

theater = wait_for("theater mode", lambda: element("Theater Mode", "push button"))
print("theater before: " + value_text(theater), flush=True)
press(theater)
wait_for("theater on", lambda: value_text(element("Theater Mode", "push button")) == "On")
print("theater after: On", flush=True)
