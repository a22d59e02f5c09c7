#!/usr/bin/python3
"""A folder mounted over another one (FUSE), every operation passed through, whose
writes and reads can be held as on a network file system that stopped answering.

    holding_folder.py BACKING MOUNTPOINT

Reads commands from standard input, one a line: "hold writes" holds every write(),
"hold reads" every read() and "hold lookups" every look at a file's attributes (stat(),
and finding a name in a folder) that comes from then on, until "release". Writes "ready"
on standard output once the folder is mounted, "holding writes", "holding reads" or
"holding lookups" once it holds them, and "held write PATH", "held read PATH" or "held
lookup PATH" for each operation it holds. A held operation whose process is being killed fails with EINTR; other signals
leave it held, as a network file system's killable wait does. The kernel reads nothing
ahead of the program's read() calls, and keeps no attributes: every stat() asks the
file system. At the end of standard input the holds are
released and the folder is unmounted.
"""

import errno
import os
import signal
import sys
import threading

import fusepy

fusepy._libfuse.fuse_interrupted.restype = fusepy.ctypes.c_int


saying = threading.Lock()


def say(line):
    with saying:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


# Whether the thread is being killed: a fatal signal is pending for it, or it is gone.
# Any other signal leaves a held operation held, as a network file system's killable
# wait does.
def being_killed(thread):
    try:
        with open("/proc/%d/status" % thread) as status:
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & (1 << (signal.SIGKILL - 1)):
                    return True
    except OSError:
        return True
    return False


class Holding(fusepy.Operations):
    use_ns = True

    def __init__(self, backing):
        self.backing = backing
        self.changed = threading.Condition()
        self.held = set()

    def path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    # The commands, on a thread of their own.
    def listen(self):
        for line in sys.stdin:
            words = line.split()
            with self.changed:
                if words[:1] == ["hold"] and len(words) == 2:
                    self.held.add(words[1])
                elif words == ["release"]:
                    self.held.clear()
                self.changed.notify_all()
            if words[:1] == ["hold"]:
                say("holding " + words[1])
        with self.changed:
            self.held.clear()
            self.changed.notify_all()
        os.kill(os.getpid(), signal.SIGTERM)

    # Waits while operations of this kind ("writes", "reads") are held.
    def hold(self, kind, path):
        caller = fusepy.fuse_get_context()[2]
        with self.changed:
            if kind in self.held:
                say("held " + kind[:-1] + " " + path)
            while kind in self.held:
                if fusepy._libfuse.fuse_interrupted() and being_killed(caller):
                    raise fusepy.FuseOSError(errno.EINTR)
                self.changed.wait(0.05)

    def init(self, path):
        threading.Thread(target=self.listen, daemon=True).start()
        say("ready")

    def getattr(self, path, fh=None):
        self.hold("lookups", path)
        st = os.lstat(self.path(path))
        attrs = {key: getattr(st, key) for key in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size")}
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attrs[key] = getattr(st, key + "_ns")
        return attrs

    def access(self, path, amode):
        if not os.access(self.path(path), amode):
            raise fusepy.FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.path(path))

    def readlink(self, path):
        return os.readlink(self.path(path))

    def statfs(self, path):
        st = os.statvfs(self.path(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    def mkdir(self, path, mode):
        os.mkdir(self.path(path), mode)

    def rmdir(self, path):
        os.rmdir(self.path(path))

    def unlink(self, path):
        os.unlink(self.path(path))

    def symlink(self, target, source):
        os.symlink(source, self.path(target))

    def rename(self, old, new):
        os.rename(self.path(old), self.path(new))

    def chmod(self, path, mode):
        os.chmod(self.path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.path(path), ns=times)

    def truncate(self, path, length, fh=None):
        os.truncate(self.path(path), length)

    def open(self, path, flags):
        return os.open(self.path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self.path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        self.hold("reads", path)
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self.hold("writes", path)
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    # Without read-ahead of its own, the kernel asks for the pages a read() needs, on
    # that read's behalf: each read held is a read() of the program that waits. With no
    # attributes or names kept, each stat() held is likewise one of the program's. A file
    # removed is gone at once, as on a network share: the kernel tells the file system
    # that a file was closed only after close() has returned, and without hard_remove a
    # file removed before that would stay for a moment as a .fuse_hidden file.
    fusepy.FUSE(Holding(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False, max_readahead=0,
                hard_remove=True, attr_timeout=0, entry_timeout=0)
