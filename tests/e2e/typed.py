#!/usr/bin/python3
"""Answers, over AT-SPI, what the focused text box of a running program holds,
so that typing can wait until each key has arrived. One request a line on
stdin, "PID<TAB>TEXT[<TAB>SECONDS]": waits up to SECONDS (else LIMIT) until
the focused box of that process ends with TEXT, then answers "ok"; "short"
when the box still ends with TEXT less its last letter (that key was lost on
its way, and may be sent again); or "holds <what it holds>".
    typed.py LIMIT"""
import sys
import time

import pyatspi

TEXT_ROLES = ("text", "entry", "password text")


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def focused_box(node):
    # States change as the focus moves: read them afresh, not from the cache.
    node.clear_cache()
    if node.getRoleName() in TEXT_ROLES and node.getState().contains(pyatspi.STATE_FOCUSED):
        return node
    if node.getRoleName() in ("table", "tree table", "tree"):
        return None
    for child in node:
        if child is not None:
            found = focused_box(child)
            if found is not None:
                return found
    return None


def holds(pid):
    app = application(pid)
    box = focused_box(app) if app is not None else None
    if box is None:
        return None
    text = box.queryText()
    return text.getText(0, -1)


def main():
    limit = float(sys.argv[1])
    for line in sys.stdin:
        pid, _, rest = line.rstrip("\n").partition("\t")
        wanted, _, seconds = rest.partition("\t")
        held = None
        deadline = time.monotonic() + (float(seconds) if seconds else limit)
        while True:
            try:
                held = holds(int(pid))
            except Exception as error:  # the program may be busy or gone; ask again
                held = f"nothing readable ({error})"
            if (held is not None and held.endswith(wanted)) or time.monotonic() > deadline:
                break
            time.sleep(0.02)
        if held is not None and held.endswith(wanted):
            answer = "ok"
        elif held is not None and held.endswith(wanted[:-1]):
            answer = "short"
        else:
            answer = f"holds {held!r}"
        print(answer, flush=True)


main()
