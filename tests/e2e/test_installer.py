"""The installer, Zvonlet-VERSION-setup.exe, in prefixes of this suite's own: /S installs for the
current user the files of dist/, a Start menu shortcut and the Apps and Features entry; the player
the shortcut points at plays a file; the silent uninstall named in that entry leaves no file, key or
shortcut of the install behind, and changes nothing else."""

import os
import struct
import subprocess
import unittest

from player_case import OPEN, PLAY, SPECTRUM_CELL, TITLE, WAIT_MS, WAIT_S, title_line
from processes import stop_process, wait_until
from real_engine_case import SLIDER_START_VOLUME, RealEngineCase, level_db
from tone_files import make_tone
from wine_bench import DriverError
from wine_prefix import CACHE_DIR, WinePrefix

INSTALLER = os.environ.get("ZVONLET_E2E_INSTALLER", "")
DIST_DIR = os.path.join(os.path.dirname(os.environ.get("ZVONLET_E2E_PLAYER", "")))
VERSION = os.path.basename(INSTALLER).removeprefix("Zvonlet-").removesuffix("-setup.exe")
USER_UNINSTALL = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"
MACHINE_UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = USER_UNINSTALL + r"\Zvonlet"


def scratch(path):
    """Folders Wine and the programs' runs write to on their own (the uninstaller's copy of itself
    among them), not the install's: the system folder and the temporary ones."""
    lowered = path.lower()
    return lowered == "windows" or lowered.startswith("windows/") or "/temp/" in f"/{lowered}/"


def lnk_target(path):
    """The local path a shell link points at (its LinkInfo's LocalBasePath)."""
    with open(path, "rb") as link:
        data = link.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    offset = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if not flags & 0x2:  # HasLinkInfo
        raise AssertionError(f"{path} has no LinkInfo")
    base = offset + struct.unpack_from("<I", data, offset + 16)[0]
    return data[base:data.index(b"\0", base)].decode("mbcs" if os.name == "nt" else "cp1252")


class InstallerTest(RealEngineCase):
    prefix_base = os.path.join(CACHE_DIR, "wineprefix-installer")

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(INSTALLER):
            raise RuntimeError("not built or not set: ZVONLET_E2E_INSTALLER")
        super().setUpClass()

    def wine(self, *args, env=None, timeout=120):
        with open(os.path.join(self.bench.work_dir, "wine-run.log"), "ab") as log:
            return subprocess.run(["wine", *args], env=self.bench.prefix.environment(self.bench.display.name, env),
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=timeout).returncode

    def reg_query(self, key):
        """reg query's output for key and its subkeys, or None when the key is not there."""
        out = os.path.join(self.bench.work_dir, "reg.txt")
        with open(out, "wb") as output:
            code = subprocess.run(["wine", "reg", "query", key, "/s"], env=self.bench.prefix.environment(),
                                  stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.DEVNULL,
                                  timeout=60).returncode
        with open(out, "rb") as output:
            text = output.read().decode("utf-8", "replace").replace("\r", "")
        return text if code == 0 else None

    def entry_values(self):
        text = self.reg_query(KEY)
        if text is None:
            return None
        values = {}
        for line in text.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def files(self):
        """Every file and folder of the C: drive but the scratch folders, as paths under it."""
        found = set()
        root = self.bench.prefix.drive_c
        for folder, dirs, names in os.walk(root):
            for name in dirs + names:
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not scratch(path) and not path.startswith("zvonlet-e2e"):
                    found.add(path)
        return found

    def unix_path(self, windows_path):
        self.assertRegex(windows_path, r"^[Cc]:\\")
        return os.path.join(self.bench.prefix.drive_c, *windows_path[3:].split("\\"))

    def uninstall(self, entry):
        """Runs the entry's QuietUninstallString; returns the uninstaller's folder."""
        quiet = entry["QuietUninstallString"]
        uninstaller = quiet[1:quiet.index('"', 1)]
        self.assertEqual(self.wine(uninstaller, *quiet[quiet.index('"', 1) + 1:].split()), 0)
        return os.path.dirname(self.unix_path(uninstaller))

    def remove_what_a_failed_run_left(self):
        entry = self.entry_values()
        if entry and "QuietUninstallString" in entry:
            folder = self.uninstall(entry)
            wait_until(lambda: self.entry_values() is None and not os.path.exists(folder), 60, 0.2)

    def test_silent_install_plays_from_the_shortcut_and_silent_uninstall_leaves_nothing_behind(self):
        self.remove_what_a_failed_run_left()
        self.addCleanup(self.remove_what_a_failed_run_left)
        before_files = self.files()
        before_user, before_machine = self.reg_query(USER_UNINSTALL), self.reg_query(MACHINE_UNINSTALL)
        self.assertIsNone(self.entry_values(), "an entry from an earlier run")

        self.assertEqual(self.wine(INSTALLER, "/S"), 0)
        self.assertTrue(wait_until(lambda: self.entry_values() is not None, WAIT_S, 0.2), "no Apps and Features entry")
        entry = self.entry_values()
        made = self.files() - before_files
        shortcuts = [path for path in made if path.endswith("/Start Menu/Programs/Zvonlet.lnk")]
        self.assertEqual(len(shortcuts), 1, f"made: {sorted(made)}")
        target = lnk_target(os.path.join(self.bench.prefix.drive_c, shortcuts[0]))
        self.assertTrue(target.lower().endswith("\\appdata\\local\\programs\\zvonlet\\zvonlet.exe"), target)
        folder = os.path.dirname(self.unix_path(target))

        with self.subTest("the installed files are dist's and the uninstaller"):
            installed = {os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                         for d, _, names in os.walk(folder) for n in names}
            shipped = {os.path.relpath(os.path.join(d, n), DIST_DIR).replace(os.sep, "/")
                       for d, _, names in os.walk(DIST_DIR) for n in names}
            self.assertEqual(installed, shipped | {"uninstall.exe"})
            for name in shipped:
                with open(os.path.join(folder, name), "rb") as copy, open(os.path.join(DIST_DIR, name), "rb") as original:
                    self.assertEqual(copy.read(), original.read(), name)
        with self.subTest("the Apps and Features entry"):
            windows_folder = target[:target.rindex("\\")]
            self.assertEqual(entry["DisplayName"], "Zvonlet")
            self.assertEqual(entry["DisplayVersion"], VERSION)
            self.assertEqual(entry["Publisher"], "Zvonlet developers")
            self.assertEqual(entry["DisplayIcon"].lower(), (target + ",0").lower())
            self.assertGreater(int(entry["EstimatedSize"], 0), 1000, "in KB: the engine alone is over 1 MB")
            self.assertEqual(entry["UninstallString"].lower(), f'"{windows_folder}\\uninstall.exe" /currentuser'.lower())
            self.assertEqual(entry["QuietUninstallString"].lower(),
                             f'"{windows_folder}\\uninstall.exe" /currentuser /s'.lower())
            self.assertIsNone(self.reg_query(MACHINE_UNINSTALL + r"\Zvonlet"), "per user: nothing in HKLM")

        with self.subTest("the player at the shortcut's target plays a file"):
            self.play_installed(target)

        self.assertEqual(self.uninstall(entry), folder)
        # The uninstaller runs on from a copy of itself: wait until its work is done.
        self.assertTrue(wait_until(lambda: self.entry_values() is None and not os.path.exists(folder), 60, 0.2),
                        f"left behind: {sorted(self.files() - before_files)}; entry {self.entry_values()}")
        self.assertTrue(wait_until(lambda: self.files() == before_files, WAIT_S, 0.2))
        self.assertEqual(sorted(self.files() - before_files), [], "files and folders left behind")
        self.assertEqual(sorted(before_files - self.files()), [], "files and folders it should not have removed")
        self.assertEqual(self.reg_query(USER_UNINSTALL), before_user)
        self.assertEqual(self.reg_query(MACHINE_UNINSTALL), before_machine)

    def play_installed(self, target):
        tone = make_tone(self.bench.work_dir, "tone", "mp3", 440, "Исполнитель", "Песня", seconds=30)
        recording = self.record()
        env = self.bench.prefix.environment(self.bench.display.name, self.sink.wine_environment())
        with open(os.path.join(self.bench.work_dir, "installed-player.log"), "wb") as log:
            player = subprocess.Popen(["wine", target], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            def built():
                try:
                    return any(c["id"] == SPECTRUM_CELL for c in self.driver(["controls"]))
                except DriverError:
                    return False
            self.assertTrue(wait_until(built, WAIT_S, 0.1), "the installed player's window was not built")
            self.driver(["post-click", OPEN], ["dialog-accept", WinePrefix.windows_path(tone), WAIT_MS],
                        ["click", PLAY])
            title = title_line("Исполнитель", "Песня")
            self.assertEqual(self.driver.one("wait-text", TITLE, title, WAIT_MS)["text"], title)
            self.assert_tone(self.hear_after_settling(recording), 440, level_db(0.5, SLIDER_START_VOLUME))
            self.driver.one("close")
            self.assertEqual(player.wait(WAIT_S), 0)
        finally:
            stop_process(player)
            recording.stop()


if __name__ == "__main__":
    unittest.main()
