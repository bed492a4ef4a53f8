#!/usr/bin/python3
"""Builds the program with its tests on Debian 13 (trixie), whatever Debian this machine
runs, and runs the Linux suite there, as scripts/test.sh's first half does on the machine
itself: the packages of scripts/install-deps.sh, a build with FILMS_WERROR, every test.

The root is a minimal Debian 13 made once with debootstrap from the Debian archive of this
machine's apt sources into ${XDG_CACHE_HOME:-~/.cache}/films/, with the packages
install-deps.sh installs in a layer of its own beside it (made again when that script
changes), and apt's downloads kept there too. Each run sees them through an overlay in a
mount namespace of its own, which it throws away: nothing is installed on the machine and
the cached root stays as it was. The tree is seen read-only; the build is thrown away.
Needs root (run through sudo otherwise).
    FILMS_JOBS=N scripts/test-debian13.py   at most N compilers and N tests at once
                                            (default: one for each processor)
    scripts/test-debian13.py -R e2e_spoken  what follows goes to ctest: here, one road
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

TREE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(TREE, "tests", "e2e"))

import debianroot  # noqa: E402

SUITE = "trixie"
DEPS = "scripts/install-deps.sh"


def install_deps(root):
    """Runs the tree's install-deps.sh in the root (apt reaching the kept downloads)."""
    shutil.copyfile(os.path.join(TREE, DEPS), root.inside("/tmp/install-deps.sh"))
    with root.apt_lock():
        root.run(["bash", "/tmp/install-deps.sh"], "scripts/install-deps.sh", timeout=3600, shown=True)


def main():
    if os.geteuid() != 0:
        kept = ",".join(name for name in ("FILMS_JOBS", "XDG_CACHE_HOME") if name in os.environ)
        os.execvp("sudo", ["sudo", *([f"--preserve-env={kept}"] if kept else []), sys.executable,
                           os.path.abspath(__file__), *sys.argv[1:]])
    jobs = os.environ.get("FILMS_JOBS") or str(os.cpu_count())
    started = time.monotonic()
    mirror = debianroot.debian_mirror()
    debianroot.private_mounts()
    base = debianroot.debian_root(SUITE, mirror)
    with open(os.path.join(TREE, DEPS), "rb") as f:
        key = hashlib.sha256(f.read()).hexdigest()[:12]
    lowers = [debianroot.layer([base], "packages", key, install_deps), base]
    print(f"== Debian 13 root ready after {time.monotonic() - started:.0f} s", flush=True)

    with tempfile.TemporaryDirectory(prefix="films-debian13-") as work, \
            debianroot.ThrowawayRoot(lowers, os.path.join(work, "overlay")) as root:
        root.bind(TREE, "/src", read_only=True)
        for folder in ("build", "tmp"):
            # on the machine's own disk, not the overlay: the roads mount overlays, FAT
            # images and Debian roots of their own below them
            os.makedirs(os.path.join(work, folder))
            os.chmod(os.path.join(work, folder), 0o1777 if folder == "tmp" else 0o755)
            root.bind(os.path.join(work, folder), "/" + folder)
        root.bind("/sys", recursive=True)
        # the package road's own Debian 13 root, and its downloads, are made once too
        os.makedirs(debianroot.CACHE, exist_ok=True)
        root.bind(debianroot.CACHE, "/root/.cache/films")
        env = {"HOME": "/root", "FILMS_JOBS": jobs}
        install_deps(root)
        for argv in (["cmake", "-S", "/src", "-B", "/build", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                      "-DFILMS_WERROR=ON"],
                     ["cmake", "--build", "/build", "--parallel", jobs],
                     ["ctest", "--test-dir", "/build", "--output-on-failure", "--parallel", jobs, *sys.argv[1:]]):
            root.run(argv, " ".join(argv[:2]), timeout=3600, env=env, shown=True)
    print(f"== Debian 13: built and tested in {time.monotonic() - started:.0f} s", flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (debianroot.Failed, debianroot.NoArchive, subprocess.TimeoutExpired) as failure:
        print(f"scripts/test-debian13.py: {failure}", file=sys.stderr)
        sys.exit(1)
