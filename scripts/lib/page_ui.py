#!/usr/bin/python3
"""Drives the tracker's window as assistive technology does: over AT-SPI, which exposes the
web page's buttons, lists and fields by their accessible names.

  page_ui.py buttons                 the names of the buttons shown, one a line
  page_ui.py has NAME_START          whether a button whose name starts so is shown
  page_ui.py shows NAME              whether anything named NAME is shown (a heading, a text)
  page_ui.py click NAME_START        presses the first shown button whose name starts so
  page_ui.py focus NAME              moves the keyboard focus to the shown field named NAME
  page_ui.py check NAME              ticks the shown check box named NAME, if it is not yet
Exits 1 when nothing shown matches, so a caller can wait for it.
"""
import sys

import pyatspi

APP_NAME = "playtally-desktop"
# Far deeper than the page; bounds the walk of a tree that changes under it.
MAX_DEPTH = 40


def shown(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def walk(accessible, depth=0):
    if depth > MAX_DEPTH:
        return
    try:
        children = list(accessible)
    except Exception:  # the page redrew that part while we looked
        return
    for child in children:
        if child is None:
            continue
        yield child
        yield from walk(child, depth + 1)


def shown_items():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == APP_NAME:
            for item in walk(app):
                try:
                    if shown(item):
                        yield item
                except Exception:
                    continue


def shown_with_role(role):
    return (item for item in shown_items() if item.getRole() == role)


def buttons():
    return list(shown_with_role(pyatspi.ROLE_PUSH_BUTTON))


def button_named(start):
    return next((b for b in buttons() if " ".join(b.name.split()).startswith(start)), None)


def field_named(name):
    for role in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT):
        for field in shown_with_role(role):
            if field.name == name:
                return field
    return None


def check_box_named(name):
    return next((b for b in shown_with_role(pyatspi.ROLE_CHECK_BOX)
                 if " ".join(b.name.split()) == name), None)


def check(name):
    box = check_box_named(name)
    if box is None:
        return False
    if box.getState().contains(pyatspi.STATE_CHECKED):
        return True
    return box.queryAction().doAction(0)


def main(argv):
    if argv[1:2] == ["buttons"]:
        for button in buttons():
            print(" ".join(button.name.split()))
        return 0
    if len(argv) == 3 and argv[1] == "shows":
        return 0 if any(item.name == argv[2] for item in shown_items()) else 1
    if len(argv) == 3 and argv[1] == "has":
        return 0 if button_named(argv[2]) else 1
    if len(argv) == 3 and argv[1] == "click":
        button = button_named(argv[2])
        return 0 if button and button.queryAction().doAction(0) else 1
    if len(argv) == 3 and argv[1] == "check":
        return 0 if check(argv[2]) else 1
    if len(argv) == 3 and argv[1] == "focus":
        field = field_named(argv[2])
        return 0 if field and field.queryComponent().grabFocus() else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
