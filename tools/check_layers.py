#!/usr/bin/env python3
"""Checks that the libraries under src/ keep their order.

The order is the one the CMakeLists give: src/CMakeLists.txt adds the folders in dependency order, and every group
folder adds its own subfolders the same way, so reading the add_subdirectory calls depth first lists the
libraries from the bottom up. A library may use only the libraries listed before it. This check fails when

  - a source under src/ includes a header of a library listed after its own, or
  - a library names a later library among its DEPS (CMake accepts a target that is defined later, so the order
    would not show it).

A folder's files belong to the library that the folder's CMakeLists declares (cx_folder_library, with the
SUBFOLDERS it names, add_library or add_executable), else to the nearest enclosing folder that declares one. A
folder that declares only an INTERFACE library, which gathers others and owns no code (psx's root), ranks where
it is entered, before its subfolders: its headers are the interfaces that those subfolders share.

Usage: tools/check_layers.py [--list] [source root, by default the checkout's src/]
"""

import re
import sys
from dataclasses import dataclass
from pathlib import Path

COMMAND = re.compile(r"\b(add_subdirectory|cx_folder_library|add_library|add_executable)\s*\(([^)]*)\)", re.S)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.M)
KEYWORDS = {"SUBFOLDERS", "DEPS"}


@dataclass
class Unit:
    name: str
    rank: int
    folder: Path
    deps: list


def shown(folder):
    """A folder relative to src/ as the messages name it."""
    return (Path("src") / folder).as_posix()


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_order(src):
    """Walks the CMakeLists from src/ and returns (units by name, owner unit by folder relative to src)."""
    units = {}
    owners = {}
    rank = 0

    def declare(name, folder, subfolders, deps):
        nonlocal rank
        rank += 1
        unit = Unit(name, rank, folder, deps)
        units[name] = unit
        for owned in [folder] + [folder / sub for sub in subfolders]:
            owners.setdefault(owned, unit)
        return unit

    def walk(folder):
        lists = src / folder / "CMakeLists.txt"
        if not lists.is_file():
            raise SystemExit(f"check_layers: {lists} is added but does not exist")
        entered = None
        if folder not in owners:
            # Until the folder declares a library of its own, its files rank where it is entered.
            entered = declare(f"<{shown(folder)}>", folder, [], [])
        for command, arguments in COMMAND.findall(strip_comments(lists.read_text())):
            words = arguments.split()
            if command == "add_subdirectory":
                walk(folder / words[0])
                continue
            if "INTERFACE" in words[1:2] or "IMPORTED" in words[1:]:
                continue  # gathers other libraries, owns no code
            subfolders, deps, section = [], [], None
            for word in words[1:]:
                if word in KEYWORDS:
                    section = word
                elif section == "SUBFOLDERS":
                    subfolders.append(word)
                elif section == "DEPS":
                    deps.append(word)
            if entered is not None and owners.get(folder) is entered:
                del owners[folder]
                del units[entered.name]
            declare(words[0], folder, subfolders, deps)

    walk(Path(""))
    return units, owners


def owner_of(path, owners):
    folder = path.parent
    while True:
        if folder in owners:
            return owners[folder]
        if folder == Path(""):
            return None
        folder = folder.parent


def main(arguments):
    listing = "--list" in arguments
    roots = [a for a in arguments if a != "--list"]
    src = Path(roots[0]) if roots else Path(__file__).resolve().parent.parent / "src"
    units, owners = read_order(src)

    if listing:
        for unit in sorted(units.values(), key=lambda u: u.rank):
            print(f"{unit.rank:3} {unit.name:36} {shown(unit.folder)}")
        return 0

    faults = []
    for unit in units.values():
        for dep in unit.deps:
            above = units.get(dep)
            if above is not None and above.rank > unit.rank:
                faults.append(f"{shown(unit.folder)}/CMakeLists.txt: {unit.name} links {dep}, which is listed "
                              f"after it")

    for path in sorted(p for p in src.rglob("*") if p.suffix in {".h", ".hpp", ".cpp", ".inc"}):
        relative = path.relative_to(src)
        own = owner_of(relative, owners)
        if own is None:
            continue
        text = path.read_text(errors="replace")
        for match in INCLUDE.finditer(text):
            included = Path(match.group(1))
            if not (src / included).is_file():
                continue  # the standard library, a system package or a generated file
            other = owner_of(included, owners)
            if other is not None and other.rank > own.rank:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{shown(relative)}:{line}: includes \"{included.as_posix()}\" of "
                              f"{other.name}, which is listed after {own.name}")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} use(s) of a library listed later; move the record down or "
              f"reorder the CMakeLists", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
