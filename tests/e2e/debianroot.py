"""Debian roots for trying the program on a release, whichever the machine runs: made once
with debootstrap from the Debian archive of the machine's own apt sources into the user's
cache, then used through an overlay whose changes are thrown away, in a mount namespace of
the caller's own, so that nothing is installed on the machine and the cached root stays as
it was made. The package road (tests/e2e/e2e.py) and scripts/test-debian13.sh use them."""

import ctypes
import fcntl
import glob
import hashlib
import os
import shutil
import subprocess
import time

RELEASES = {"bookworm": "12", "trixie": "13"}  # the suites that roots are made of
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "films")
_CLONE_NEWNS = 0x00020000


class Failed(Exception):
    """A step of making or using a root failed."""


class NoArchive(Exception):
    """This machine's apt sources name no Debian archive to make a root from."""


def run(argv, what, timeout=600, **options):
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                          **options)
    if done.returncode != 0:
        raise Failed(f"{what} failed ({done.returncode}):\n{done.stdout}")
    return done.stdout


def this_release():
    """The suite of the machine's own Debian (/etc/os-release's VERSION_CODENAME)."""
    with open("/etc/os-release", encoding="utf-8") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"')


def private_mounts():
    """From here on the caller's mounts are its own and go with it, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(_CLONE_NEWNS) != 0:
        raise Failed(f"no mount namespace of our own: {os.strerror(ctypes.get_errno())}")
    run(["mount", "--make-rprivate", "/"], "mount --make-rprivate /")


def debian_mirror():
    """The Debian archive through which this machine's apt reaches its own release, from its
    own sources; the same archive carries the other releases."""
    own = this_release()
    listed = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(COMPONENT)",
                             "Created-By: Packages"], capture_output=True, text=True)
    for line in listed.stdout.splitlines():
        uri, release, component = (line.split() + ["", "", ""])[:3]
        if release == own and own in RELEASES and component == "main":
            return uri
    raise NoArchive(f"this machine's apt sources name no Debian archive of its release ({own or 'unknown'})"
                    " to make a root from")


def made_once(path, make, what):
    """path, made by make(partial) the first time and kept; only a whole one is ever taken,
    and it is never changed once made. One maker at a time, however many callers start."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(path + ".complete"):
            shutil.rmtree(path, ignore_errors=True)
            making = path + ".partial"
            shutil.rmtree(making, ignore_errors=True)
            started = time.monotonic()
            make(making)
            os.rename(making, path)
            with open(path + ".complete", "w") as f:
                f.write(what + "\n")
            print(f"made {path} in {time.monotonic() - started:.0f} s", flush=True)
    return path


def debian_root(suite, mirror):
    """A minimal Debian of the suite (debootstrap's minbase), made once into the cache."""
    key = hashlib.sha256(f"{suite} minbase {mirror}".encode()).hexdigest()[:12]

    def make(making):
        if not shutil.which("debootstrap"):
            raise Failed("debootstrap is missing: scripts/install-deps.sh installs it")
        run(["debootstrap", "--variant=minbase", suite, making, mirror], "debootstrap", timeout=1800)

    return made_once(os.path.join(CACHE, f"debian-{RELEASES[suite]}-{key}"), make, mirror)


def layer(lowers, kind, key, steps):
    """The changes that steps(root) makes to the root of lowers (the upper first), made once
    and kept beside the bottom one as a layer of its own (an overlay's upper folder), to be
    laid over them: [layer] + lowers. A kind's layers of other keys go."""
    path = f"{lowers[-1]}.{kind}-{key}"
    for old in glob.glob(f"{lowers[-1]}.{kind}-*"):
        if not old.startswith(path):
            shutil.rmtree(old, ignore_errors=True) if os.path.isdir(old) else os.remove(old)

    def make(making):
        shutil.rmtree(making + ".work", ignore_errors=True)  # a killed maker's
        os.makedirs(making)
        with ThrowawayRoot(lowers, making + ".work", upper=making) as root:
            steps(root)
        shutil.rmtree(making + ".work", ignore_errors=True)

    return made_once(path, make, f"{kind} {key}")


class ThrowawayRoot:
    """A cached root (its layers, the upper first) seen through an overlay whose changes are
    thrown away at the end, or kept in upper: programs run in it with chroot; downloaded
    packages are kept beside the cache. Needs private_mounts() first."""

    ENV = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}

    def __init__(self, lowers, work, upper=None):
        self.lowers = [lowers] if isinstance(lowers, str) else lowers
        self.work = work
        self.upper = upper or os.path.join(work, "upper")
        self.path = os.path.join(work, "root")
        self.archives = self.lowers[-1] + ".apt-archives"

    def __enter__(self):
        scratch = os.path.join(self.work, "scratch")
        for folder in (self.upper, scratch, self.path, os.path.join(self.archives, "partial")):
            os.makedirs(folder, exist_ok=True)
        try:
            run(["mount", "-t", "overlay", "overlay", "-o",
                 f"lowerdir={':'.join(self.lowers)},upperdir={self.upper},workdir={scratch}", self.path],
                "mount overlay")
            run(["mount", "-t", "proc", "proc", self.inside("/proc")], "mount /proc")
            self.bind("/dev", recursive=True)
            self.bind(self.archives, "/var/cache/apt/archives")
            shutil.copyfile("/etc/resolv.conf", self.inside("/etc/resolv.conf"), follow_symlinks=True)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, error, trace):
        if subprocess.run(["umount", "--recursive", self.path], capture_output=True).returncode != 0:
            subprocess.run(["umount", "--recursive", "--lazy", self.path], capture_output=True)
        return False

    def inside(self, path):
        """The host's name for a path inside the root."""
        return os.path.join(self.path, path.lstrip("/"))

    def bind(self, host_path, path=None, recursive=False, read_only=False):
        """host_path seen inside the root, at path or at the same name."""
        target = self.inside(path or host_path)
        os.makedirs(target, exist_ok=True)
        run(["mount", "--rbind" if recursive else "--bind", host_path, target], f"mount --bind {host_path}")
        if read_only:
            run(["mount", "-o", "remount,bind,ro", target], f"mount -o remount,ro {target}")

    def enter(self):
        """Makes the calling process one of the root's (for a child about to run a program)."""
        os.chroot(self.path)
        os.chdir("/")

    def run(self, argv, what, timeout=600, env=None, shown=False):
        """argv in the root; its output returned, or with shown, printed as it comes."""
        if shown:
            done = subprocess.run(argv, timeout=timeout, env={**self.ENV, **(env or {})}, preexec_fn=self.enter)
            if done.returncode != 0:
                raise Failed(f"{what} in the root failed ({done.returncode})")
            return ""
        return run(argv, f"{what} in the root", timeout, env={**self.ENV, **(env or {})}, preexec_fn=self.enter)

    def apt_lock(self):
        """Held while apt downloads into the kept packages, which other roots share."""
        lock = open(self.archives + ".lock", "w")
        fcntl.flock(lock, fcntl.LOCK_EX)
        return lock

    def packages(self):
        listed = self.run(["dpkg-query", "-W", "-f", "${Package} ${db:Status-Status}\n"], "dpkg-query")
        return {name for name, status in (line.split() for line in listed.splitlines()) if status == "installed"}
