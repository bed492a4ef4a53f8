#!/usr/bin/python3
"""Writes a copy of a Liberation Sans font that names itself Arial, whose metrics it has, for
the Wine prefix of the Windows tests: Qt's DirectWrite font database finds fonts by the
family they name, and Wine's substitution of Arial reaches only GDI.

    /usr/bin/python3 arialfont.py LiberationSans-Bold.ttf OUT.ttf
"""

import sys

from fontTools.ttLib import TTFont  # Debian: python3-fonttools

# the name table's family, full name, PostScript name, typographic family
FAMILY, FULL, POSTSCRIPT, TYPOGRAPHIC = 1, 4, 6, 16


def main():
    source, out = sys.argv[1:3]
    font = TTFont(source)
    names = font["name"]
    for record in names.names:
        if record.nameID in (FAMILY, FULL, TYPOGRAPHIC):
            record.string = record.toUnicode().replace("Liberation Sans", "Arial")
        elif record.nameID == POSTSCRIPT:
            record.string = record.toUnicode().replace("LiberationSans", "ArialMT")
    font.save(out)


if __name__ == "__main__":
    main()
