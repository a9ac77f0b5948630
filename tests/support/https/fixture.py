#!/usr/bin/env python3
"""Starts and stops the loopback HTTPS test server for one build folder.

start: makes two throwaway CAs with the openssl command (one trusted by the tests, one nobody
trusts) and the server's certificates, starts tests/support/https_server.py in the background and
waits until it listens. With --trust-host-bundle the trusted CA is also added to the host's
certificate bundle (update-ca-certificates), which is where Wine takes its trusted roots from.
stop: ends the server and takes the CA out of the host's bundle again.

State folder layout: ca.crt (the trusted CA), ports (name=port lines), root/ (served files),
server.pid, server.log, certs/.
"""

import argparse
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import time

HOST_CA_FOLDER = "/usr/local/share/ca-certificates"
START_LIMIT_SECONDS = 30


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
            "-keyout", os.path.join(folder, name + ".key"), "-out", os.path.join(folder, name + ".crt"),
            "-subj", "/CN=Tarvo test CA %s %d-%d" % (name, os.getpid(), time.time_ns()),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")


def make_server_certificate(folder, name, ca, host):
    key = os.path.join(folder, name + ".key")
    request = os.path.join(folder, name + ".csr")
    extensions = os.path.join(folder, name + ".ext")
    with open(extensions, "w") as file:
        file.write("basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=DNS:%s\n" % host)
    openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout", key, "-out", request,
            "-subj", "/CN=" + host)
    openssl("x509", "-req", "-sha256", "-days", "2", "-in", request,
            "-CA", os.path.join(folder, ca + ".crt"), "-CAkey", os.path.join(folder, ca + ".key"),
            "-CAcreateserial", "-extfile", extensions, "-out", os.path.join(folder, name + ".crt"))


def host_ca_path(state):
    digest = hashlib.sha256(os.path.realpath(state).encode()).hexdigest()[:16]
    return os.path.join(HOST_CA_FOLDER, "tarvo-test-%s.crt" % digest)


def update_host_bundle():
    subprocess.run(["update-ca-certificates"], check=True, stdout=subprocess.DEVNULL)


def stop_server(state):
    pid_file = os.path.join(state, "server.pid")
    try:
        with open(pid_file) as file:
            pid = int(file.read())
    except (FileNotFoundError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            os.kill(pid, 0)
            time.sleep(0.05)
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.remove(pid_file)


def start(state, good_port, trust_host_bundle):
    stop_server(state)
    certs = os.path.join(state, "certs")
    shutil.rmtree(certs, ignore_errors=True)
    os.makedirs(certs)
    root = os.path.join(state, "root")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    make_ca(certs, "trusted_ca")
    make_ca(certs, "untrusted_ca")
    make_server_certificate(certs, "good", "trusted_ca", "localhost")
    make_server_certificate(certs, "wrong_host", "trusted_ca", "wrong-host.invalid")
    make_server_certificate(certs, "untrusted", "untrusted_ca", "localhost")
    shutil.copyfile(os.path.join(certs, "trusted_ca.crt"), os.path.join(state, "ca.crt"))

    if trust_host_bundle:
        if not os.access(HOST_CA_FOLDER, os.W_OK) or shutil.which("update-ca-certificates") is None:
            sys.exit("trusting the test CA for Wine needs root and update-ca-certificates "
                     "(it goes into " + HOST_CA_FOLDER + " for the test run)")
        shutil.copyfile(os.path.join(certs, "trusted_ca.crt"), host_ca_path(state))
        update_host_bundle()

    ports = os.path.join(state, "ports")
    if os.path.exists(ports):
        os.remove(ports)
    server = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "https_server.py")
    with open(os.path.join(state, "server.log"), "w") as log:
        process = subprocess.Popen(
            [sys.executable, server, "--root", os.path.join(state, "root"), "--certs", certs, "--ports-file", ports,
             "--good-port", str(good_port)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(state, "server.pid"), "w") as file:
        file.write(str(process.pid))
    deadline = time.monotonic() + START_LIMIT_SECONDS
    while not os.path.exists(ports):
        if process.poll() is not None or time.monotonic() > deadline:
            sys.exit("the HTTPS test server did not start; see " + os.path.join(state, "server.log"))
        time.sleep(0.05)


def stop(state):
    stop_server(state)
    ca = host_ca_path(state)
    if os.path.exists(ca):
        os.remove(ca)
        update_host_bundle()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("action", choices=("start", "stop"))
    parser.add_argument("--state", required=True, help="the build's folder for the server's state")
    parser.add_argument("--good-port", type=int, default=0, help="port of the trusted listener (0: any free one)")
    parser.add_argument("--trust-host-bundle", action="store_true")
    arguments = parser.parse_args()
    os.makedirs(arguments.state, exist_ok=True)
    if arguments.action == "start":
        start(arguments.state, arguments.good_port, arguments.trust_host_bundle)
    else:
        stop(arguments.state)


if __name__ == "__main__":
    main()
