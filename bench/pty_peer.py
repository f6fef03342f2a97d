"""A peer program with its standard output on a raw pseudo-terminal that is
read as fast as bytes come, as a caller on a line reads: the wall time from
its start to the last byte read. For the benchmark scripts, which put it on
their python path."""
import os
import pty
import subprocess
import time
import tty


def raw_pty():
    master, slave = pty.openpty()
    tty.setraw(slave)
    return master, slave


def into_pty(argv, cwd=None, raw=True):
    """Runs argv into a pseudo-terminal read to its end; the wall time."""
    master, slave = raw_pty() if raw else pty.openpty()
    start = time.time()
    p = subprocess.Popen(argv, stdout=slave, stderr=subprocess.DEVNULL, cwd=cwd)
    os.close(slave)
    while True:
        try:
            if not os.read(master, 65536):
                break
        except OSError:
            break
    p.wait()
    took = time.time() - start
    os.close(master)
    return took
