"""Orca, the screen reader, listening on a desktop of desktop.py: its speech goes to a
speech-dispatcher module that says nothing (its synthesiser is `true`, its sound goes to
ALSA's null device), and what it says is read back from its debug log, where each
utterance is one `SPEECH OUTPUT: '...'` line.

Run as `orcalog.py --run LOG PREFS`, this file starts Orca itself, as /usr/bin/orca does
but for two things: the debug log is written line by line (Orca's own file keeps a buffer
of several kilobytes, so a test would read what was said seconds late), and no other
Orca of the same user is killed or waited for (`orca --replace` kills every one on the
machine, parallel tests' too).
"""

import codecs
import os
import re
import subprocess
import sys
import time

from desktop import Failure, wait_for

_UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?\{", re.S)


class Orca:
    """with Orca(desktop) as orca: ... ; started before the program, so that it hears the
    program's window come."""

    def __init__(self, d):
        if not os.access("/usr/bin/orca", os.X_OK):
            raise LookupError("orca")
        self.d = d
        self.log_path = os.path.join(d.root, "orca.log")
        self._read, self._unread, self._said = 0, "", []
        self._decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        speechd = os.path.join(d.home, ".config", "speech-dispatcher")
        os.makedirs(os.path.join(speechd, "modules"), exist_ok=True)
        with open(os.path.join(speechd, "speechd.conf"), "w") as f:
            f.write('AddModule "silent" "sd_generic" "silent.conf"\nDefaultModule silent\n'
                    'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n')
        with open(os.path.join(speechd, "modules", "silent.conf"), "w") as f:
            f.write('GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "silent"\n')
        prefs = os.path.join(d.root, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        open(self.log_path, "w").close()
        d._helpers.append(d._spawn(["/usr/bin/python3", os.path.abspath(__file__), "--run", self.log_path, prefs],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.wait("Orca to start", "Screen reader on", 0, timeout=30)

    def said(self, since=0):
        """What Orca has said since a mark, one string for each utterance."""
        # the log grows by megabytes: only what was written since the last look is read
        with open(self.log_path, "rb") as f:
            f.seek(self._read)
            new = f.read()
        self._read += len(new)
        self._unread += self._decoder.decode(new)
        end = 0
        for m in _UTTERANCE.finditer(self._unread):
            self._said.append(m.group(1))
            end = m.end()
        # an utterance not yet written whole is read again with what follows it
        start = self._unread.rfind("SPEECH OUTPUT: ", end)
        self._unread = self._unread[start:] if start >= 0 else ""
        return self._said[since:]

    def mark(self):
        return len(self.said())

    def wait(self, what, pattern, since, timeout=10.0):
        """Waits until an utterance since the mark matches the regular expression and
        returns it; fails with what was said."""
        found = re.compile(pattern)
        try:
            return wait_for(what, lambda: next((u for u in self.said(since) if found.search(u)), None), timeout)
        except Failure as failure:
            raise Failure(f"{failure}: Orca said {self.said(since)}") from None

    def settle(self, quiet=0.3, timeout=10.0):
        """Waits until Orca has written nothing for quiet seconds: it has dealt with every
        event so far, as a listener waits to hear a key's answer before the next key. An
        event it comes to late is taken against the program's state by then (a caret move
        before a focus, read once the focus has come, takes the focus without a word)."""
        deadline = time.monotonic() + timeout
        size, still = -1, time.monotonic()
        while time.monotonic() < deadline:
            now = os.path.getsize(self.log_path)
            if now != size:
                size, still = now, time.monotonic()
            elif time.monotonic() - still >= quiet:
                return
            time.sleep(0.05)

    def silent_on(self, pattern, since):
        """Fails where an utterance since the mark matches."""
        heard = [u for u in self.said(since) if re.search(pattern, u)]
        if heard:
            raise Failure(f"Orca said {heard}, which it must not")


def _run(log_path, prefs):
    sys.argv[0] = "orca"
    from orca import debug
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log_path, "w", buffering=1, encoding="utf-8")
    from orca import orca
    try:
        from orca import settings_manager  # Orca 45 and later (Debian 13's 48)
        manager = settings_manager.get_manager()
        prefs_dir = manager.get_prefs_dir
    except (ImportError, AttributeError):  # Orca 43, Debian 12's
        manager = orca.getSettingsManager()
        prefs_dir = manager.getPrefsDir
    manager.activate(prefs, {})
    sys.path.insert(0, prefs_dir())
    return orca.main()


if __name__ == "__main__" and sys.argv[1:2] == ["--run"]:
    sys.exit(_run(sys.argv[2], sys.argv[3]))
