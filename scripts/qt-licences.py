#!/usr/bin/env python3
"""Collects, from Qt's qtbase source, the licence texts that go with a program Qt is built
into: Qt's own (LICENSES/) and those of the third-party code in Qt's source, as its
qt_attribution.json files name them, with a list of that code (THIRD-PARTY.txt).

    scripts/qt-licences.py QTBASE_SOURCE VERSION OUT

Code for other platforms than Windows is left out; everything else is listed, whether or
not this build's options link it, so that nothing the program holds goes unnamed.
"""

import json
import os
import shutil
import sys

# Qt's source parts that no Windows build holds
OTHER_PLATFORMS = ("src/3rdparty/android", "src/3rdparty/gradle", "src/3rdparty/wasm", "src/3rdparty/xcb",
                   "src/plugins/platforms/cocoa", "src/testlib")
# the licence under which no one but Qt's buyers use Qt
NOT_OURS = {"LicenseRef-Qt-Commercial.txt"}


def attributions(source):
    """(folder of the qt_attribution.json, entry) for every entry in Qt's src/."""
    for top, folders, names in os.walk(os.path.join(source, "src")):
        folders.sort()
        relative = os.path.relpath(top, source)
        if relative.startswith(OTHER_PLATFORMS):
            folders[:] = []
            continue
        if "qt_attribution.json" in names:
            with open(os.path.join(top, "qt_attribution.json"), encoding="utf-8") as f:
                # Qt's files break strings across lines, which strict JSON does not allow
                found = json.loads(f.read(), strict=False)
            for entry in found if isinstance(found, list) else [found]:
                yield top, entry


def copyright_lines(entry):
    """The lines of an entry's copyright, which Qt gives as one text or, from 6.8 on, as a list."""
    copyright = entry.get("Copyright", "")
    texts = copyright if isinstance(copyright, list) else [copyright]
    return [line for text in texts for line in text.splitlines()]


def main():
    source, version, out = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.join(out, "third-party"))
    for name in sorted(os.listdir(os.path.join(source, "LICENSES"))):
        if name not in NOT_OURS:
            shutil.copyfile(os.path.join(source, "LICENSES", name), os.path.join(out, name))

    listed = [f"The third-party code in Qt's source (qtbase {version}), with its licences.", ""]
    for folder, entry in attributions(source):
        # code in the public domain comes with no text
        files = entry.get("LicenseFiles") or [entry[key] for key in ("LicenseFile",) if key in entry]
        texts = []
        for file in files:
            text = os.path.join(folder, file)
            if not os.path.isfile(text):
                raise SystemExit(f"{text}, named in {folder}/qt_attribution.json, is missing")
            target = os.path.join("third-party", entry["Id"], os.path.basename(file))
            os.makedirs(os.path.join(out, os.path.dirname(target)), exist_ok=True)
            shutil.copyfile(text, os.path.join(out, target))
            texts.append(target.replace(os.sep, "/"))
        listed += [f"{entry['Name']} {entry.get('Version', '')}".rstrip(),
                   f"  Licence: {entry.get('LicenseId') or entry.get('License')}",
                   *(f"  {line.strip()}" for line in copyright_lines(entry) if line.strip()),
                   *(f"  Text: {text}" for text in texts), ""]
    with open(os.path.join(out, "THIRD-PARTY.txt"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(listed))


if __name__ == "__main__":
    main()
