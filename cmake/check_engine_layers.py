"""Fails when a source file of an engine layer includes a header of a layer that is not below it.

Usage: check_engine_layers.py ENGINE_DIR FOLDER=BELOW,BELOW... ...
Includes are written "folder/file.h" across folders and "file.h" within one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def reachable(layers, folder):
    seen, todo = set(), [folder]
    while todo:
        for lower in layers[todo.pop()]:
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


def main():
    engine_dir, graph = sys.argv[1], sys.argv[2:]
    layers = {}
    for layer in graph:
        folder, _, below = layer.partition("=")
        layers[folder] = [b for b in below.split(",") if b]
    faults = []
    for folder in layers:
        allowed = reachable(layers, folder) | {folder}
        root = os.path.join(engine_dir, folder)
        for dirpath, _, files in os.walk(root):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                for included in INCLUDE.findall(text):
                    if "/" not in included:
                        target = os.path.join(dirpath, included)
                        if not os.path.exists(target):
                            faults.append(f"{path}: \"{included}\" is not in its folder")
                        continue
                    top = included.split("/", 1)[0]
                    if top in layers and top not in allowed:
                        faults.append(f"{path}: includes \"{included}\" from {top}, which is not below {folder}")
                    elif top not in layers:
                        faults.append(f"{path}: includes \"{included}\", which is in no engine layer")
    for fault in faults:
        print(fault)
    print(f"{len(layers)} layers checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
