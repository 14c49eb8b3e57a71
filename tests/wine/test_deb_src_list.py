"""The deb-src list that the Boost source comes through is derived from both styles of apt source
files: every 'deb' entry, with its options, becomes a 'deb-src' entry; nothing else does."""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(os.environ.get("ROVA_SOURCE", pathlib.Path(__file__).resolve().parents[2])) / \
    "scripts/windows/deb-src-list.py"


def derive(files):
    """Writes files (name -> text) as an apt etc folder and returns the derived list's text."""
    with tempfile.TemporaryDirectory() as temp:
        etc = pathlib.Path(temp)
        (etc / "sources.list.d").mkdir()
        for name, text in files.items():
            (etc / name).write_text(text)
        subprocess.run([sys.executable, str(SCRIPT), str(etc / "out.sources"), str(etc)], check=True,
                       capture_output=True)
        return (etc / "out.sources").read_text()


class DebSrcListTest(unittest.TestCase):
    def test_one_line_entries(self):
        out = derive({"sources.list": "# a comment\n"
                                      "deb [arch=amd64 signed-by=/k.gpg] http://mirror/debian bookworm main contrib\n"
                                      "deb-src http://mirror/debian bookworm main\n"
                                      "deb http://mirror/debian-security bookworm-security main # trailing\n"})
        self.assertEqual(out, "Types: deb-src\nURIs: http://mirror/debian\nSuites: bookworm\n"
                              "Components: main contrib\nArchitectures: amd64\nSigned-By: /k.gpg\n"
                              "\nTypes: deb-src\nURIs: http://mirror/debian-security\n"
                              "Suites: bookworm-security\nComponents: main\n")

    def test_deb822_stanzas_keep_their_fields_and_skip_disabled_ones(self):
        out = derive({"sources.list.d/a.sources": "Types: deb\n# note\nURIs: http://mirror/debian\n"
                                                  "Suites: bookworm bookworm-updates\nComponents: main\n"
                                                  "Signed-By: /k.gpg\n\n"
                                                  "Types: deb\nURIs: http://off/\nSuites: x\nEnabled: no\n\n"
                                                  "Types: deb-src\nURIs: http://src/\nSuites: y\n",
                      "sources.list.d/b.list.disabled": "deb http://ignored/ z main\n"})
        self.assertEqual(out, "Types: deb-src\nURIs: http://mirror/debian\nSuites: bookworm bookworm-updates\n"
                              "Components: main\nSigned-By: /k.gpg\n")

    def test_no_entry_is_an_error(self):
        with self.assertRaises(subprocess.CalledProcessError):
            derive({"sources.list": "# nothing\n"})


if __name__ == "__main__":
    unittest.main()
