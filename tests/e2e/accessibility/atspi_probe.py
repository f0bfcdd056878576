#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""An assistive-technology client for the end-to-end accessibility test.

It runs the AT-SPI main loop, as a screen reader does, so that the client library keeps its
cache of names and states and updates it from the events the programs send. It reads one JSON
command per line on stdin and answers each with one JSON line on stdout.

Commands ("cmd"):
  tree     app                      every node of the program: path, role, name, hint, states,
                                    actions and child count, depth first
  find     app, name[, role, showing]
                                    the first node of the tree so named (and showing, when
                                    asked), as tree describes it, or null; reads only names and
                                    roles on the way, so that a large tree is searched fast
  keep     app, name[, role], as    keeps the first node so named under the label "as"
  states   as                       the states of a kept node, as the client's cache has them
  act      as, action               performs an action of a kept node
  children as                       the names of a kept node's children
  focused                           role and name of the node that took the focus last, as
                                    the focus events told
  count    app, name, action        performs the action on the named node, then collects the
                                    events the program sends until it has been quiet for
                                    "quiet" seconds; answers their kinds and times after the
                                    action began (ms)
"""

import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402

import pyatspi  # noqa: E402

EVENTS = ("object:property-change", "object:state-changed", "object:children-changed",
          "object:text-changed", "object:value-changed", "object:selection-changed",
          "focus:")

kept = {}
recording = None
focused = None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    return None


def states(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(node, path):
    return {
        "path": path,
        "role": node.getRoleName(),
        "name": node.name or "",
        "hint": node.description or "",
        "states": states(node),
        "actions": actions(node),
        "children": node.childCount,
    }


def is_showing(node):
    found = node.getState()
    return found.contains(pyatspi.STATE_SHOWING) and found.contains(pyatspi.STATE_VISIBLE)


def search(node, path, name, role, showing):
    if node.name == name and (role is None or node.getRoleName() == role) \
            and (not showing or is_showing(node)):
        return describe(node, path)
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = search(child, path + [index], name, role, showing) if child is not None else None
        if found is not None:
            return found
    return None


def walk(node, path, out):
    out.append(describe(node, path))
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, path + [index], out)


def find(node, name, role):
    if node.name == name and (role is None or node.getRoleName() == role):
        return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find(child, name, role) if child is not None else None
        if found is not None:
            return found
    return None


def perform(node, name):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == name:
            return action.doAction(index)
    raise KeyError("no action " + name)


def on_event(event):
    global focused
    if event.type.startswith("object:state-changed:focused") and event.detail1:
        focused = event.source
    if recording is None:
        return
    source = event.source
    try:
        app = source.getApplication().name if source is not None else ""
    except Exception:  # a node gone meanwhile
        app = ""
    if app != recording["app"]:
        return
    recording["events"].append({
        "type": event.type,
        "ms": round((time.monotonic() - recording["start"]) * 1000, 1),
    })
    recording["last"] = time.monotonic()


def finish_count(reply):
    global recording
    done = recording
    recording = None
    reply({"events": done["events"]})
    run_pending(done["reply"])
    return False


def watch_quiet(reply):
    if time.monotonic() - recording["last"] >= recording["quiet"] \
            or time.monotonic() - recording["start"] > 30:
        return finish_count(reply)
    return True


def handle(command, reply):
    global recording
    cmd = command["cmd"]
    if cmd == "tree":
        app = application(command["app"])
        if app is None:
            return reply({"error": "no application " + command["app"]})
        out = []
        walk(app, [], out)
        return reply({"nodes": out})
    if cmd == "find":
        app = application(command["app"])
        if app is None:
            return reply({"error": "no application " + command["app"]})
        return reply({"node": search(app, [], command["name"], command.get("role"),
                                     command.get("showing", False))})
    if cmd == "keep":
        app = application(command["app"])
        node = find(app, command["name"], command.get("role")) if app is not None else None
        if node is None:
            return reply({"error": "not found"})
        kept[command["as"]] = node
        return reply({"ok": True})
    if cmd == "states":
        return reply({"states": states(kept[command["as"]])})
    if cmd == "children":
        node = kept[command["as"]]
        names = []
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            names.append(child.name if child is not None else None)
        return reply({"children": names})
    if cmd == "focused":
        if focused is None:
            return reply({"focused": None})
        return reply({"focused": focused.getRoleName() + ":" + (focused.name or "")})
    if cmd == "act":
        return reply({"done": bool(perform(kept[command["as"]], command["action"]))})
    if cmd == "count":
        app = application(command["app"])
        node = find(app, command["name"], command.get("role")) if app is not None else None
        if node is None:
            return reply({"error": "not found"})
        now = time.monotonic()
        recording = {"app": command["app"], "events": [], "start": now, "last": now,
                     "quiet": command.get("quiet", 1.0), "reply": plain_reply}
        perform(node, command["action"])
        GLib.timeout_add(20, watch_quiet, reply)
        return None
    return reply({"error": "unknown command " + cmd})


pending = []


def run_pending(reply):
    # One command at a time: a count ends before the next command runs. Each answer carries
    # the command's "id", so that the test never takes a late answer for the next one's.
    while pending and recording is None:
        command = json.loads(pending.pop(0))

        def answer(result, ask=command.get("id")):
            reply(dict(result, id=ask))
        try:
            handle(command, answer)
        except Exception as error:  # answered, so that the test sees what went wrong
            answer({"error": repr(error)})


def plain_reply(answer):
    sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    reply = plain_reply

    buffer = b""

    def on_input(channel, condition):
        nonlocal buffer
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            pyatspi.Registry.stop()
            return False
        buffer += data
        *lines, buffer = buffer.split(b"\n")
        pending.extend(line.decode() for line in lines if line.strip())
        run_pending(reply)
        return True

    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.IO_IN | GLib.IO_HUP, on_input)
    reply({"ready": True})
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
