#!/usr/bin/env python3
"""Keeps one Wine session alive for the whole Windows test run.

Every test program runs as its own Wine process. When the last of them ends, Wine stops its system
services (among them the mount manager that answers volume queries) and starts them again for the
next program; a program that starts while they are going down can find no volumes at all. A
program kept idle in the background from the first test to the last avoids that restart.

start: starts the idle program under Wine in its own process group and waits until a second,
short-lived Wine program has run, so that the session is up before the first test.
stop: ends the idle program.
"""

import argparse
import os
import signal
import subprocess
import sys

# The keeper ends by itself after this long if the stop step never runs.
KEEPER_SECONDS = 7200


def pid_file(state):
    return os.path.join(state, "keeper.pid")


def start(arguments):
    os.makedirs(arguments.state, exist_ok=True)
    keeper = subprocess.Popen([arguments.wine, arguments.idle_program, str(KEEPER_SECONDS)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    with open(pid_file(arguments.state), "w") as file:
        file.write("%d\n" % keeper.pid)
    # No Wine process may keep CTest's output pipes: the Wine server and services that the first
    # Wine program starts inherit its standard streams and outlive this script.
    subprocess.run([arguments.wine, arguments.idle_program, "0"], check=True, timeout=120,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if keeper.poll() is not None:
        sys.exit("the Wine session keeper ended at once (exit %d)" % keeper.returncode)


def stop(arguments):
    try:
        with open(pid_file(arguments.state)) as file:
            pid = int(file.read())
    except (FileNotFoundError, ValueError):
        return
    os.remove(pid_file(arguments.state))
    if is_keeper(pid):
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


def is_keeper(pid):
    """Whether the process still runs the idle program (the number may have been reused)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            return b"idle_program" in file.read()
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["start", "stop"])
    parser.add_argument("--state", required=True, help="folder for the keeper's process id")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("--idle-program", help="the test suite's idle program (start only)")
    arguments = parser.parse_args()
    if arguments.action == "start":
        if not arguments.idle_program:
            parser.error("start needs --idle-program")
        start(arguments)
    else:
        stop(arguments)


if __name__ == "__main__":
    main()
