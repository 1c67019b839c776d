"""The binding's engine export lookup under Wine: zvonlet_export_lookup.exe asks it and the system
loader for every name that our fmodex.dll and two system libraries export (kernel32's many
forwarded to other modules among them), and for names they do not; every answer must be the same."""

import json
import os
import subprocess
import unittest

from real_engine_case import REAL_ENGINE
from wine_prefix import SessionPrefixCase, WinePrefix

LOOKUP_EXE = os.environ.get("ZVONLET_E2E_EXPORT_LOOKUP", "")
# Each of the fifteen operations by its plain and its decorated name.
ENGINE_NAMES_AT_LEAST = 30


class ExportLookupTest(SessionPrefixCase):
    @classmethod
    def setUpClass(cls):
        for name, path in (("ZVONLET_E2E_EXPORT_LOOKUP", LOOKUP_EXE), ("ZVONLET_E2E_REAL_ENGINE", REAL_ENGINE)):
            if not os.path.isfile(path):
                raise RuntimeError(f"not built or not set: {name}")
        super().setUpClass()

    def test_every_name_finds_what_the_loader_finds(self):
        engine = WinePrefix.windows_path(REAL_ENGINE)
        checked = subprocess.run(["wine", LOOKUP_EXE, engine, "kernel32.dll", "user32.dll"],
                                 env=self.prefix.environment(None), stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=120)
        lines = [json.loads(line) for line in checked.stdout.decode().splitlines() if line.startswith("{")]
        self.assertEqual(checked.returncode, 0, lines or checked.stderr.decode(errors="replace")[-1500:])
        reports = {line["library"]: line for line in lines}
        self.assertEqual(set(reports), {engine, "kernel32.dll", "user32.dll"})
        for library, report in reports.items():
            with self.subTest(library):
                self.assertEqual(report["differing"], [])
        self.assertGreaterEqual(reports[engine]["names"], ENGINE_NAMES_AT_LEAST)
        self.assertEqual(reports[engine]["forwarded"], 0)
        self.assertGreater(reports["kernel32.dll"]["forwarded"], 0, "no forwarded export was asked for")


if __name__ == "__main__":
    unittest.main()
