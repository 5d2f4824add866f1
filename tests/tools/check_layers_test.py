#!/usr/bin/env python3
"""Runs tools/check_layers.py over small source trees that each test writes, and checks what it reports."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

# A tree in the project's shape: a core, a chip group whose root keeps a shared interface and gathers its chips
# in an INTERFACE library, a game group with two libraries, the lower one split by SUBFOLDERS.
BASE = {
    "CMakeLists.txt": "add_subdirectory(core)\nadd_subdirectory(chips)\nadd_subdirectory(game)\n",
    "core/CMakeLists.txt": "cx_folder_library(cx_core)\n",
    "core/bytes.h": "#pragma once\n",
    "chips/CMakeLists.txt": (
        "# The chips, one library each.\n"
        "add_subdirectory(cpu)\n"
        "add_library(cx_chips INTERFACE)\n"
        "target_link_libraries(cx_chips INTERFACE cx_chips_cpu)\n"),
    "chips/port.h": '#pragma once\n#include "core/bytes.h"\n',
    "chips/cpu/CMakeLists.txt": "cx_folder_library(cx_chips_cpu DEPS cx_core)\n",
    "chips/cpu/cpu.h": '#pragma once\n#include "chips/port.h"\n#include <vector>\n',
    "game/CMakeLists.txt": "add_subdirectory(bridge)\nadd_subdirectory(session)\n",
    "game/bridge/CMakeLists.txt": "cx_folder_library(cx_game_bridge SUBFOLDERS snapshot DEPS cx_chips cx_core)\n",
    "game/bridge/bridge.h": '#pragma once\n#include "chips/cpu/cpu.h"\n',
    "game/bridge/snapshot/shot.h": "#pragma once\n",
    "game/session/CMakeLists.txt": "cx_folder_library(cx_game_session DEPS cx_game_bridge)\n",
    "game/session/session.cpp": '#include "game/bridge/snapshot/shot.h"\n#include "game/session/session.h"\n',
    "game/session/session.h": "#pragma once\n",
}


def check(changes):
    """Writes the base tree with the changes (a None content removes a file) and runs the checker on it."""
    with tempfile.TemporaryDirectory() as root:
        files = dict(BASE)
        files.update(changes)
        for name, text in files.items():
            if text is None:
                continue
            path = Path(root) / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        run = subprocess.run([sys.executable, str(CHECKER), str(Path(root) / "src")], capture_output=True,
                             text=True, timeout=60)
        return run.returncode, run.stderr


class CheckLayers(unittest.TestCase):
    def test_a_tree_in_order_passes(self):
        self.assertEqual(check({}), (0, ""))

    def test_an_include_of_a_later_library_fails_naming_the_file_and_the_include(self):
        cases = [
            # A header-only record of a higher library, the fault a build does not notice.
            ("game/bridge/snapshot/shot.h", '#pragma once\n#include "game/session/session.h"\n',
             'src/game/bridge/snapshot/shot.h:2: includes "game/session/session.h" of cx_game_session, '
             "which is listed after cx_game_bridge"),
            # A chip reaching up into the game.
            ("chips/cpu/cpu.h", '#pragma once\n\n#include "game/bridge/bridge.h"\n',
             'src/chips/cpu/cpu.h:3: includes "game/bridge/bridge.h" of cx_game_bridge, '
             "which is listed after cx_chips_cpu"),
            # The shared interface of a group's root ranks below the group's libraries.
            ("chips/port.h", '#pragma once\n#include "chips/cpu/cpu.h"\n',
             'src/chips/port.h:2: includes "chips/cpu/cpu.h" of cx_chips_cpu, which is listed after <src/chips>'),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                code, report = check({name: text})
                self.assertEqual(code, 1)
                self.assertIn(message, report)
                self.assertIn("check_layers: 1 use(s)", report)

    def test_reordering_the_folders_turns_a_good_include_into_a_fault(self):
        code, report = check({"game/CMakeLists.txt": "add_subdirectory(session)\nadd_subdirectory(bridge)\n"})
        self.assertEqual(code, 1)
        self.assertIn('src/game/session/session.cpp:1: includes "game/bridge/snapshot/shot.h" of cx_game_bridge',
                      report)
        # The session's DEPS name the bridge, which now comes after it.
        self.assertIn("src/game/session/CMakeLists.txt: cx_game_session links cx_game_bridge, which is listed "
                      "after it", report)

    def test_system_headers_and_files_outside_the_tree_are_not_libraries(self):
        code, report = check({"game/bridge/bridge.h": '#pragma once\n#include <gtest/gtest.h>\n'
                                                      '#include "generated/table.inc"\n'})
        self.assertEqual((code, report), (0, ""))


if __name__ == "__main__":
    unittest.main()
