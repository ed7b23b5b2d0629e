#!/usr/bin/python3
"""What a screen reader meets in the running program, over AT-SPI: the list as
a table of the two columns that are seen, the name cell current, and no box
for the hidden id.   a11y.py ROW_NAME ROW_NUMBER"""
import sys
import time

import pyatspi


def walk(node):
    yield node
    if node.getRoleName() in ("table", "tree table", "tree"):
        return
    for child in node:
        if child is not None:
            yield from walk(child)


def check(app, name, number):
    nodes = list(walk(app))
    lists = [n for n in nodes if n.getRoleName() in ("table", "tree table", "tree")]
    if len(lists) != 1:
        return [f"expected one list, found {len(lists)}"]
    failures = []
    table = lists[0].queryTable()
    headers = [table.getColumnDescription(i) for i in range(table.nColumns)]
    if headers != ["Names", "Contact No."]:
        failures.append(f"the list's columns are {headers}")
    if table.nRows < 1 or table.getAccessibleAt(0, 0).name != name or table.getAccessibleAt(0, 1).name != number:
        failures.append("the first row does not read as its name and number")
    texts = [n.name for n in nodes if n.getRoleName() == "text"]
    if texts != ["NAME", "CONTACT NO."]:
        failures.append(f"the text boxes are {texts}")
    # After a click on the number, the focused cell is the row's name.
    focused = [table.getAccessibleAt(0, c).name for c in range(min(table.nColumns, 3))
               if table.nRows and table.getAccessibleAt(0, c).getState().contains(pyatspi.STATE_FOCUSED)]
    if focused != [name]:
        failures.append(f"the focused cells of the first row are {focused}")
    return failures


def main():
    name, number = sys.argv[1], sys.argv[2]
    failures = ["the program is not on the accessibility bus"]
    # Until it all holds, or 10 seconds: the program starts, the click arrives.
    for _ in range(200):
        app = next((a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == "morlidan"), None)
        if app is not None and app.childCount:
            failures = check(app, name, number)
            if not failures:
                return
        time.sleep(0.05)
    sys.exit("; ".join(failures))


main()
