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
        # no session bus: the test needs none, and libdbus would start one on the display
        environment = dict(os.environ, DISPLAY=name, QT_QPA_PLATFORM="xcb", DBUS_SESSION_BUS_ADDRESS="disabled:")
        desktop.on_x11_under_sanitizers(environment)
        # Qt's libraries keep no frame pointers: only the full unwinder sees, in each of the
        # allocations of Qt 6.8's leak at start (lsan.supp), the constructor it is named by
        if "ASAN_OPTIONS" in environment:
            environment["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        return subprocess.call(sys.argv[1:], env=environment)
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
