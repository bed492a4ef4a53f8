"""Runs one program on a private Xvfb display through Qt's X11 platform plugin, for the unit
tests of what goes by the key scheme of the X11 desktops; it exits as the program does.

    onx11.py PROGRAM [ARGUMENT ...]
"""

import os
import subprocess
import sys

import desktop


def main():
    xvfb, name = desktop.start_xvfb(preexec_fn=desktop._die_with_us)
    try:
        environment = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb")
        return subprocess.call(sys.argv[1:], env=environment)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
