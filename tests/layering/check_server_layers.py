#!/usr/bin/env python3
"""Checks the include graph of Server/: folders include only the folders below them, and no files include each other
in a circle (a file and its header count as one). Prints what is wrong and exits 1; prints a summary and exits 0."""
import os
import re
import sys

# What each folder may include besides itself. The game and the natives it registers form one library.
ALLOWED = {
    "Admin": set(),
    "WebAdmin": {"Admin"},
    "Core": {"Admin", "WebAdmin"},
    "Game": {"Core", "Admin", "ScriptAPI"},
    "ScriptAPI": {"Game", "Core", "Admin"},
    "": {"Admin", "WebAdmin", "Core", "Game", "ScriptAPI"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relative):
    top = relative.split("/")[0]
    return top if "/" in relative else ""


def room_of(relative):
    return os.path.splitext(relative)[0]


def read_graph(root):
    files = []
    for directory, _, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                files.append(os.path.relpath(os.path.join(directory, name), root))
    edges = {}
    for relative in files:
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            text = source.read()
        for target in INCLUDE.findall(text):
            for candidate in (os.path.normpath(os.path.join(os.path.dirname(relative), target)), target):
                if candidate in files:
                    edges.setdefault(relative, set()).add(candidate)
                    break
    return files, edges


def find_cycle(rooms):
    """A list of rooms forming a circle, or None (iterative depth-first search)."""
    state = {}
    for start in sorted(rooms):
        if state.get(start):
            continue
        stack = [(start, iter(sorted(rooms.get(start, ()))))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[node] = 2
                stack.pop()
                path.pop()
                continue
            if state.get(child) == 1:
                return path[path.index(child):] + [child]
            if not state.get(child):
                state[child] = 1
                path.append(child)
                stack.append((child, iter(sorted(rooms.get(child, ())))))
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "Server")
    files, edges = read_graph(root)
    problems = []
    rooms = {}
    for source, targets in edges.items():
        for target in targets:
            if folder_of(target) != folder_of(source) and folder_of(target) not in ALLOWED[folder_of(source)]:
                problems.append(f"{source} includes {target}: {folder_of(source) or 'Server'} may not include "
                                f"{folder_of(target)}")
            if room_of(source) != room_of(target):
                rooms.setdefault(room_of(source), set()).add(room_of(target))
    cycle = find_cycle(rooms)
    if cycle:
        problems.append("include circle: " + " -> ".join(cycle))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{len(files)} files, {sum(len(t) for t in edges.values())} includes: layers hold, no circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
