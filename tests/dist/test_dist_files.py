"""What a Windows user copies, read natively from the built files: dist/ (Zvonlet.exe, fmodex.dll,
the licences), the zip it is packed in and the installer beside it. ctest sets ZVONLET_DIST_DIR,
ZVONLET_PACKAGE, ZVONLET_INSTALLER and ZVONLET_VERSION (the project's version in CMake)."""

import os
import re
import subprocess
import unittest
import zipfile

import pe_resources

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DIST_DIR = os.environ.get("ZVONLET_DIST_DIR", "")
PACKAGE = os.environ.get("ZVONLET_PACKAGE", "")
INSTALLER = os.environ.get("ZVONLET_INSTALLER", "")
VERSION = os.environ.get("ZVONLET_VERSION", "")
VFT_APP, VFT_DLL = 1, 2

# File, type in its version block, words its description must hold.
PROGRAMS = [("Zvonlet.exe", VFT_APP, "player"), ("fmodex.dll", VFT_DLL, "engine")]
# The toolchain's runtime, linked statically into both programs, and a phrase of its licence text.
RUNTIME_LICENSES = {"mingw-w64": "winpthreads", "gcc-runtime": "GCC RUNTIME LIBRARY EXCEPTION"}
# A phrase of each licence's own text: a licence file that only names its licence fails.
LICENSE_PHRASES = {
    "BSD-3-Clause": "Redistribution and use in source and binary forms",
    "LGPL-2.1": "GNU LESSER GENERAL PUBLIC LICENSE",
    "LGPL-2.1-or-later": "GNU LESSER GENERAL PUBLIC LICENSE",
    "Zlib": "Permission is granted to anyone to use this software for any purpose",
}
# Shipped beside the programs as data, with its licence: the MIDI sound bank.
DATA_LICENSES = {"freepats": "GNU GENERAL PUBLIC LICENSE"}


# DLLs every Windows since Vista has: a copied folder needs nothing else.
SYSTEM_DLLS = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "gdi32.dll",
               "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "secur32.dll", "shell32.dll",
               "shlwapi.dll", "user32.dll", "winmm.dll", "ws2_32.dll"}


def imported_dlls(path):
    """The DLLs the PE file at path imports, lower-cased, as the cross binutils list them."""
    listing = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True, capture_output=True,
                             text=True, timeout=60).stdout
    return {name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", listing, re.M)}


def built_libraries():
    """(name, Debian version, licence) of each library scripts/build-win-deps.sh builds."""
    with open(os.path.join(REPO, "scripts", "build-win-deps.sh")) as script:
        listing = re.search(r"^libraries=\((.*?)^\)", script.read(), re.M | re.S).group(1)
    return [tuple(entry.split()[i] for i in (0, 1, 3)) for entry in re.findall(r'^\s*"([^"]+)"', listing, re.M)]


def dist_files():
    """Every file under dist/, relative to it, with "/" between folders."""
    found = set()
    for folder, _, files in os.walk(DIST_DIR):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), DIST_DIR).replace(os.sep, "/"))
    return found


def read_text(name):
    with open(os.path.join(DIST_DIR, name), encoding="utf-8", errors="replace") as text:
        return text.read()


class DistFilesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (os.path.isdir(DIST_DIR) and os.path.isfile(PACKAGE) and VERSION):
            raise RuntimeError("not built or not set: ZVONLET_DIST_DIR, ZVONLET_PACKAGE, ZVONLET_VERSION")

    def test_both_programs_carry_the_version_of_the_build(self):
        numbers = tuple(int(part) for part in VERSION.split(".")) + (0,) * (4 - len(VERSION.split(".")))
        for name, file_type, description in PROGRAMS:
            with self.subTest(name):
                info = pe_resources.version_info(os.path.join(DIST_DIR, name))
                self.assertIsNotNone(info, "no version resource")
                self.assertEqual(info.file_version, numbers)
                self.assertEqual(info.product_version, numbers)
                self.assertEqual(info.file_type, file_type)
                self.assertEqual(info.strings.get("ProductName"), "Zvonlet")
                self.assertEqual(info.strings.get("FileVersion"), VERSION)
                self.assertEqual(info.strings.get("ProductVersion"), VERSION)
                self.assertEqual(info.strings.get("OriginalFilename"), name)
                self.assertIn(description, info.strings.get("FileDescription", ""))

    def test_both_programs_import_system_dlls_only(self):
        for name, _, _ in PROGRAMS:
            with self.subTest(name):
                imports = imported_dlls(os.path.join(DIST_DIR, name))
                self.assertIn("kernel32.dll", imports)
                self.assertEqual(imports - SYSTEM_DLLS, set())

    def test_the_player_file_carries_the_committed_icon_at_16_and_32_pixels(self):
        groups = pe_resources.icon_groups(os.path.join(DIST_DIR, "Zvonlet.exe"))
        self.assertTrue(groups, "no icon group: Explorer shows a generic program")
        drawn = pe_resources.ico_images(os.path.join(REPO, "app", "zvonlet.ico"))
        self.assertEqual(sorted(size[:2] for size in drawn), [(16, 16), (32, 32)])
        # The first group is the one Explorer shows and the window class loads.
        self.assertEqual(sorted(groups[0]), sorted(drawn))

    def test_dist_holds_the_programs_and_the_licences_and_the_zip_holds_exactly_dist(self):
        files = dist_files()
        self.assertEqual({name.split("/")[0] for name in files},
                         {"Zvonlet.exe", "fmodex.dll", "LICENSE.txt", "licenses", "midi"})
        with zipfile.ZipFile(PACKAGE) as package:
            packed = {entry.filename: entry for entry in package.infolist() if not entry.is_dir()}
            self.assertEqual(set(packed), files)
            for name in sorted(files):
                with self.subTest(name), open(os.path.join(DIST_DIR, name), "rb") as original:
                    self.assertEqual(package.read(packed[name]), original.read())
        self.assertEqual(os.path.basename(PACKAGE), f"Zvonlet-{VERSION}-win32.zip")

    def test_the_installer_is_built_beside_the_zip_with_the_version_of_the_build(self):
        self.assertEqual(os.path.dirname(INSTALLER), os.path.dirname(PACKAGE))
        self.assertEqual(os.path.basename(INSTALLER), f"Zvonlet-{VERSION}-setup.exe")
        info = pe_resources.version_info(INSTALLER)
        self.assertIsNotNone(info, "no version resource")
        self.assertEqual(info.strings.get("ProductName"), "Zvonlet")
        self.assertEqual(info.strings.get("ProductVersion"), VERSION)
        # NSIS puts the files in a compressed block: the installer holds at least the engine's size.
        self.assertGreater(os.path.getsize(INSTALLER), os.path.getsize(os.path.join(DIST_DIR, "fmodex.dll")) // 4)

    def test_one_licence_file_per_linked_library_with_its_own_text(self):
        libraries = built_libraries()
        self.assertTrue(libraries, "no library list found in scripts/build-win-deps.sh")
        expected = {name: LICENSE_PHRASES.get(licence, f"no phrase known for {licence}")
                    for name, _, licence in libraries}
        expected.update(RUNTIME_LICENSES)
        expected.update(DATA_LICENSES)
        self.assertEqual(set(os.listdir(os.path.join(DIST_DIR, "licenses"))),
                         {f"{name}.txt" for name in expected} | {"README.txt"})
        for name, phrase in expected.items():
            with self.subTest(name):
                text = read_text(f"licenses/{name}.txt")
                self.assertIn(phrase, text)
                self.assertRegex(text, r"(?i)copyright")
        project = read_text("LICENSE.txt")
        self.assertIn("MIT License", project)
        self.assertIn("Zvonlet developers", project)

    def test_the_midi_bank_holds_exactly_the_patches_its_configuration_names(self):
        named = set()
        for line in read_text("midi/bank.cfg").splitlines():
            match = re.match(r"\s*\d+\s+(\S+\.pat)", line)
            if match:
                named.add("midi/" + match.group(1))
        self.assertGreaterEqual(len(named), 100, "a General MIDI bank names most of the 128 programs and drums")
        self.assertNotIn("dir ", read_text("midi/bank.cfg"), "the patches are found beside the configuration")
        self.assertEqual({name for name in dist_files() if name.startswith("midi/")}, named | {"midi/bank.cfg"})

    def test_the_readme_names_each_lgpl_library_with_its_debian_source(self):
        readme = read_text("licenses/README.txt")
        lgpl = [(name, version) for name, version, licence in built_libraries() if licence.startswith("LGPL")]
        self.assertTrue(lgpl, "mpg123 is under the LGPL")
        for name, version in lgpl:
            with self.subTest(name):
                self.assertIn(f"{name}: Debian source package {name}, version {version}", readme)
        for name, version, _ in built_libraries():
            with self.subTest(name):
                self.assertIn(f"{name}.txt", readme)


if __name__ == "__main__":
    unittest.main()
