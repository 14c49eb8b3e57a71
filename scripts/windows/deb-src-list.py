#!/usr/bin/env python3
"""Writes a deb822 source list with the machine's own apt sources turned into deb-src entries.

Reads /etc/apt/sources.list (one-line style) and /etc/apt/sources.list.d/*.list and *.sources
(one-line and deb822 style); every entry of type "deb" becomes the same entry of type "deb-src".
Options such as signed-by are kept. Disabled stanzas (Enabled: no) are skipped.
Usage: deb-src-list.py OUTPUT.sources [APT_ETC_DIR]
"""
import pathlib
import re
import sys


def one_line_entries(text):
    """Yields deb822-style dicts for the 'deb' lines of a one-line sources file."""
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        match = re.match(r"^deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
        if not match:
            continue
        options, uri, suite, components = match.groups()
        entry = {"URIs": uri, "Suites": suite}
        if components:
            entry["Components"] = components
        for option in (options or "").split():
            key, _, value = option.partition("=")
            if key == "signed-by":
                entry["Signed-By"] = value
            elif key == "arch":
                entry["Architectures"] = value
        yield entry


def deb822_entries(text):
    """Yields the stanzas of a deb822 sources file whose Types include 'deb'."""
    for stanza in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line
                continue
            key, sep, value = line.partition(":")
            if not sep:
                key = None
                continue
            key = key.strip()
            fields[key] = value.strip()
        if "deb" not in fields.get("Types", "").split():
            continue
        if fields.get("Enabled", "yes").lower() == "no":
            continue
        fields.pop("Types")
        yield fields


def main():
    output = pathlib.Path(sys.argv[1])
    etc = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else "/etc/apt")
    entries = []
    main_list = etc / "sources.list"
    if main_list.is_file():
        entries += one_line_entries(main_list.read_text())
    parts = etc / "sources.list.d"
    for path in sorted(parts.glob("*.list")) if parts.is_dir() else []:
        entries += one_line_entries(path.read_text())
    for path in sorted(parts.glob("*.sources")) if parts.is_dir() else []:
        entries += deb822_entries(path.read_text())
    if not entries:
        sys.exit(f"deb-src-list: no 'deb' entry in {etc}")
    stanzas = ["Types: deb-src\n" + "".join(f"{k}: {v}\n" for k, v in entry.items()) for entry in entries]
    output.write_text("\n".join(stanzas))


if __name__ == "__main__":
    main()
