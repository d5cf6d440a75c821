"""A Python process killed (SIGKILL) right after its reader started the service: nothing of the
reader's code runs any more, and the service must still not outlive it."""

from __future__ import annotations

import json
import subprocess
import sys

from conftest import ROOT

# Runs in a process of its own, which takes the orphaned services as the subreaper: starts the
# readers in batches, kills each as soon as its service exists, and counts the services still
# running 5 s later (they end at once; the service's connect time-out, 30 s, is far beyond).
ATTACK = r"""
import ctypes, json, os, signal, subprocess, sys, time

TRIES, BATCH, END_WITHIN = int(sys.argv[2]), 10, 5.0
assert ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) == 0  # PR_SET_CHILD_SUBREAPER
reader = ["import sys, time, vorelav", "r = vorelav.VideoReader(sys.argv[1])", "time.sleep(60)"]
env = {k: v for k, v in os.environ.items() if k != "VORELAV_CONNECT_TIMEOUT_MS"}

def first_child(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            found = f.read().split()
    except OSError:
        return 0
    return int(found[0]) if found else 0

services, without = [], 0
for first in range(0, TRIES, BATCH):
    hosts = {}
    for _ in range(min(BATCH, TRIES - first)):
        host = subprocess.Popen([sys.executable, "-c", "; ".join(reader), sys.argv[1]], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        hosts[host.pid] = host
    give_up = time.monotonic() + 60
    while hosts and time.monotonic() < give_up:
        for pid in list(hosts):
            service = first_child(pid)
            if service or hosts[pid].poll() is not None:
                hosts[pid].kill()
                hosts.pop(pid).wait()
                if service:
                    services.append(service)
                else:
                    without += 1
    for host in hosts.values():
        host.kill()
        host.wait()
        without += 1

running = set(services)
deadline = time.monotonic() + END_WITHIN
while running and time.monotonic() < deadline:
    try:
        pid, _ = os.waitpid(-1, os.WNOHANG)
    except ChildProcessError:
        break
    if pid:
        running.discard(pid)
    else:
        time.sleep(0.005)
for pid in running:
    os.kill(pid, signal.SIGKILL)
print(json.dumps({"tries": TRIES, "without_service": without, "left_running": len(running)}))
"""


def test_service_ends_with_a_killed_reader_process(service, media):
    env = {"PYTHONPATH": str(ROOT / "python"), "VORELAV_SERVICE": service, "PATH": "/usr/bin:/bin"}
    done = subprocess.run([sys.executable, "-c", ATTACK, str(media["h264_aac.mp4"]), "30"], env=env,
                          stdout=subprocess.PIPE, timeout=240, check=True)
    counts = json.loads(done.stdout)
    assert counts == {"tries": 30, "without_service": 0, "left_running": 0}
