#!/usr/bin/python3
"""Load for the example application: CLIENTS threads on loopback for
SECONDS seconds, each looping over the pages a visitor sees (home page,
day picker, form) and a multipart registration post, while the memory of
the web server's processes is sampled.  Prints the figures as key=value
lines; the caller judges them.

usage: clients.py PORTS CLIENTS SECONDS SERVER_PIDS

PORTS and SERVER_PIDS may each be a comma-separated list: several web
servers sharing one store, client n visiting the server n modulo their
count and the memory of all of them summed.
"""
import datetime
import http.client
import os
import random
import sys
import threading
import time

ports = [int(p) for p in sys.argv[1].split(",")]
clients, seconds = int(sys.argv[2]), float(sys.argv[3])
server_pids = [int(p) for p in sys.argv[4].split(",")]
day = (datetime.date.today() + datetime.timedelta(days=30)).strftime("%d/%m/%Y")
lock = threading.Lock()
counts = {"requests": 0, "failed": 0, "posts": 0, "accepted": 0}
failures = []
deadline = time.monotonic() + seconds


def multipart(fields):
    boundary = "----LoadBoundary%016x" % random.getrandbits(64)
    body = b""
    for name, value in fields:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n").encode()
        body += value.encode("latin-1") + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return body, f"multipart/form-data; boundary={boundary}"


def request(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        c.request(method, path, body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


def client(n):
    port = ports[n % len(ports)]
    i = 0
    while time.monotonic() < deadline:
        i += 1
        steps = [("GET", "/", None, None), ("GET", "/register.rexx", None, None)]
        body, ctype = multipart([("step", "form"), ("event_date", day), ("fullname", f"Client {n} visit {i}"),
                                 ("organisation", "Load Test"), ("email", f"client{n}.{i}@example.org"),
                                 ("phone", "(012) 345 6789"), ("mobile", "+44 20 7946 0000"), ("seats", "2"),
                                 ("distance", "12.5"), ("donation", "$10.00"), ("lunch", "VEGETARIAN"),
                                 ("newsletter", "YES")])
        steps.append(("POST", "/register.rexx", body, {"Content-Type": ctype}))
        for method, path, data, headers in steps:
            try:
                status, page = request(port, method, path, data, headers)
                ok = status == 200
                accepted = method == "POST" and ok and b'id="regid"' in page
            except Exception as e:  # a refused or broken connection is a failed request
                ok, accepted, status = False, False, repr(e)
            with lock:
                counts["requests"] += 1
                if not ok:
                    counts["failed"] += 1
                    if len(failures) < 10:
                        failures.append(f"{method} {path}: {status}")
                if method == "POST":
                    counts["posts"] += 1
                    if accepted:
                        counts["accepted"] += 1
                    elif ok and len(failures) < 10:
                        failures.append(f"POST not accepted: {page[:300]!r}")


def server_rss_kb():
    """Resident memory of the web server's own processes (the long-lived
    ones; the short CGI children come and go)."""
    total = 0
    for pid in server_pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


samples = []
threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
start = time.monotonic()
for t in threads:
    t.start()
while any(t.is_alive() for t in threads):
    samples.append(server_rss_kb())
    time.sleep(1)
for t in threads:
    t.join()
elapsed = time.monotonic() - start

print(f"clients={clients}")
print(f"seconds={elapsed:.1f}")
for k, v in counts.items():
    print(f"{k}={v}")
print(f"requests_per_second={counts['requests'] / elapsed:.1f}")
third = max(1, len(samples) // 3)
print(f"server_rss_kb_first={max(samples[:third]) if samples else 0}")
print(f"server_rss_kb_last={max(samples[-third:]) if samples else 0}")
for f in failures:
    print(f"failure: {f}")
