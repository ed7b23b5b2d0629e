#!/usr/bin/python3
"""What a screen reader meets in the running program, over AT-SPI.
  a11y.py table NAME NUMBER    the list as a table of the two columns that are
                               seen, the first row NAME and NUMBER, its name
                               cell focused and its row selected, no box for
                               the hidden id
  a11y.py down NAME            Down pressed in the list: the focus event names
                               the next row's NAME, which is then selected
  a11y.py rows NAME|NUMBER...  the table's rows read as these, and no more"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


def walk(node):
    yield node
    if node.getRoleName() in ("table", "tree table", "tree"):
        return
    for child in node:
        if child is not None:
            yield from walk(child)


def program():
    return next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "morlidan"), None)


def the_list(app):
    nodes = list(walk(app))
    lists = [n for n in nodes if n.getRoleName() in ("table", "tree table", "tree")]
    return nodes, lists


def selected_rows(table_node):
    table = table_node.queryTable()
    rows = sorted(table.getSelectedRows())
    if rows != [r for r in range(table.nRows) if table.isRowSelected(r)] or table.nSelectedRows != len(rows):
        return None
    return rows


def check_table(app, name, number):
    nodes, lists = the_list(app)
    if len(lists) != 1:
        return [f"expected one list, found {len(lists)}"]
    failures = []
    node = lists[0]
    if node.getRoleName() != "table":
        failures.append(f"the list is a {node.getRoleName()}")
    table = node.queryTable()
    headers = [table.getColumnDescription(i) for i in range(table.nColumns)]
    if headers != ["Names", "Contact No."]:
        failures.append(f"the list's columns are {headers}")
    if table.nRows < 1 or table.getAccessibleAt(0, 0).name != name or table.getAccessibleAt(0, 1).name != number:
        failures.append("the first row does not read as its name and number")
    elif [table.getAccessibleAt(0, c).getRoleName() for c in range(2)] != ["table cell"] * 2:
        failures.append("the first row's cells are not table cells")
    texts = [n.name for n in nodes if n.getRoleName() == "text"]
    if texts != ["NAME", "CONTACT NO."]:
        failures.append(f"the text boxes are {texts}")
    # After a click on the number, the focused cell is the row's name.
    focused = [table.getAccessibleAt(0, c).name for c in range(min(table.nColumns, 3))
               if table.nRows and table.getAccessibleAt(0, c).getState().contains(pyatspi.STATE_FOCUSED)]
    if focused != [name]:
        failures.append(f"the focused cells of the first row are {focused}")
    if selected_rows(node) != [0]:
        failures.append(f"the selected rows are {selected_rows(node)}")
    return failures


def check_rows(app, rows):
    _, lists = the_list(app)
    if len(lists) != 1:
        return [f"expected one list, found {len(lists)}"]
    table = lists[0].queryTable()
    shown = ["|".join(table.getAccessibleAt(r, c).name for c in range(table.nColumns)) for r in range(table.nRows)]
    return [] if shown == rows else [f"the table's rows read {shown}"]


def until(check, seconds=10):
    """Until check holds for the program, or the time is up: the program
    starts, a click or a key arrives."""
    failures = ["the program is not on the accessibility bus"]
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        app = program()
        if app is not None and app.childCount:
            failures = check(app)
            if not failures:
                return
        time.sleep(0.05)
    sys.exit("; ".join(failures))


def focus_follows_down(name):
    """Presses Down in the list and waits for the focus event of the next
    row's name cell, as a screen reader hears it."""
    heard = []

    def on_event(event):
        if event.detail1 == 1 and event.source is not None and event.source.getRoleName() == "table cell":
            heard.append(event.source.name)
            if event.source.name == name:
                pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_event, "object:state-changed:focused")
    GLib.timeout_add(300, lambda: subprocess.run(["xdotool", "key", "--clearmodifiers", "Down"]) and False)
    GLib.timeout_add_seconds(10, lambda: pyatspi.Registry.stop() or False)
    pyatspi.Registry.start()
    if name not in heard:
        sys.exit(f"Down in the list: the focus events named {heard}, not {name}")
    until(lambda app: [] if selected_rows(the_list(app)[1][0]) == [1] else ["the second row is not selected"])


def main():
    what = sys.argv[1]
    if what == "table":
        until(lambda app: check_table(app, sys.argv[2], sys.argv[3]))
    elif what == "down":
        focus_follows_down(sys.argv[2])
    elif what == "rows":
        until(lambda app: check_rows(app, sys.argv[2:]))
    else:
        sys.exit(f"a11y.py: no check named {what}")


main()
