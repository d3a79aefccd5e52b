#!/usr/bin/env python3
# Runs the library and the programs users would write instead on the same
# inputs, one after the other in one run, and writes every figure to a JSON
# file for the report.  Everything stays on 127.0.0.1.
#
#   run.py --build BUILD_DIR --out RESULTS.json [--only GROUP ...] [--quick]
import argparse
import json
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
REGINA = "/usr/bin/regina"
PYTHON = "/usr/bin/python3"
PERL = "/usr/bin/perl"


class Bench:
    def __init__(self, build, work, quick):
        self.lib = os.path.abspath(build)
        self.work = work
        self.quick = quick
        self.rows = []
        self.env = dict(os.environ, LD_LIBRARY_PATH=self.lib, LC_ALL="C")

    def row(self, group, case, size, impl, seconds, **extra):
        r = dict(group=group, case=case, input=size, impl=impl, seconds=seconds, **extra)
        self.rows.append(r)
        shown = "%.3f ms" % (seconds * 1000) if seconds is not None else "-"
        print("  %-10s %-34s %-22s %s" % (group, case, impl, shown), flush=True)

    def run(self, argv, env=None, stdin=None, check=True):
        with open(stdin, "rb") if stdin else open(os.devnull, "rb") as inp:
            t0 = time.perf_counter()
            p = subprocess.run(argv, env=env or self.env, stdin=inp, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, cwd=HERE)
            t = time.perf_counter() - t0
        if check and p.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), p.returncode,
                                                       p.stderr.decode(errors="replace")[-500:]))
        return t, p.stdout.decode("latin-1")

    def timed_together(self, argvs, env=None, stdin=None, rounds=50):
        """Median wall times of whole runs of several programs, taken in turn
        run by run so that a busy moment of the machine falls on all of them
        alike; and the output of each."""
        times = [[] for _ in argvs]
        outs = [""] * len(argvs)
        for _ in range(rounds):
            for i, argv in enumerate(argvs):
                t, outs[i] = self.run(argv, env, stdin)
                times[i].append(t)
        return [statistics.median(t) for t in times], [o.strip() for o in outs]

    def timed(self, argv, env=None, stdin=None, budget=1.5, min_runs=3, max_runs=25):
        """Median wall time of whole runs of a program, and its output."""
        times, out = [], ""
        start = time.perf_counter()
        while len(times) < min_runs or (len(times) < max_runs and time.perf_counter() - start < budget):
            t, out = self.run(argv, env, stdin)
            times.append(t)
        return statistics.median(times), out.strip()


# ---------------------------------------------------------------- forms

def urlencoded_body(fields):
    return "&".join("f%d=Value+number+%d+d%%E9j%%E0+vu+%%26+more%%21" % (i, i)
                    for i in range(1, fields + 1)).encode()


def multipart_body(upload_bytes, boundary="----TavimorBenchBoundary7MA4YWxkTrZu0gW"):
    rnd = random.Random(7)
    parts = []
    for i in (1, 2, 3):
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"f%d\"\r\n\r\nText of field %d\r\n"
                     % (boundary.encode(), i, i))
    data = rnd.randbytes(upload_bytes)
    parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"photo.bin\"\r\n"
                 b"Content-Type: application/octet-stream\r\n\r\n" % boundary.encode() + data + b"\r\n")
    parts.append(b"--%s--\r\n" % boundary.encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


def forms(b):
    cases = [("URL-encoded, 20 fields", 20, None), ("URL-encoded, 2,000 fields", 2000, None),
             ("multipart, 1 MB upload", 3, 1 << 20), ("multipart, 50 MB upload", 3, 50 << 20)]
    impls = [("TAVIMOR", [REGINA, "./form_library.rexx"]),
             ("Python parse_qs / cgi", [PYTHON, "form_python.py"]),
             ("Perl CGI.pm", [PERL, "form_perl.pl"]),
             ("plain REXX", [REGINA, "./form_plain.rexx"])]
    for title, count, upload in cases:
        if upload is None:
            body, ctype = urlencoded_body(count), "application/x-www-form-urlencoded"
        else:
            body, ctype = multipart_body(upload)
        path = os.path.join(b.work, "form.body")
        with open(path, "wb") as f:
            f.write(body)
        env = dict(b.env, REQUEST_METHOD="POST", CONTENT_TYPE=ctype, CONTENT_LENGTH=str(len(body)))
        big = upload and upload > (8 << 20)
        rounds = 3 if b.quick else 7 if big else 60
        ts, outs = b.timed_together([argv + [str(count)] for _, argv in impls], env, path, rounds=rounds)
        for (impl, _), t, out in zip(impls, ts, outs):
            b.row("forms", title, "%d bytes" % len(body), impl, t, check=out, same=(out == outs[0]),
                  runs=rounds)


# ---------------------------------------------------------------- text

def text(b):
    kb = 100
    cases = [("replacestring, 100 KB", "replace", 200,
              [("TAVIMOR", REGINA, "./text_library.rexx", "replace"),
               ("REXX CHANGESTR", REGINA, "./text_plain.rexx", "changestr"),
               ("plain REXX loop", REGINA, "./text_plain.rexx", "replace")]),
             ("ascii2html, 100 KB", "html", 50,
              [("TAVIMOR", REGINA, "./text_library.rexx", "html"),
               ("plain REXX (CHANGESTR)", REGINA, "./text_plain.rexx", "html"),
               ("Python html.escape", PYTHON, "text_python.py", "html")]),
             ("url2ascii, 100 KB", "url", 50,
              [("TAVIMOR", REGINA, "./text_library.rexx", "url"),
               ("plain REXX loop", REGINA, "./text_plain.rexx", "url"),
               ("Python unquote_plus", PYTHON, "text_python.py", "url")]),
             # The same texts with their letters in UTF-8, as a UTF-8 page
             # holds and posts them (the plain REXX loops know only Latin-1).
             ("ascii2html, 100 KB UTF-8", "html8", 50,
              [("TAVIMOR", REGINA, "./text_library.rexx", "html8"),
               ("Python html.escape", PYTHON, "text_python.py", "html8")]),
             ("url2ascii, 100 KB UTF-8", "url8", 50,
              [("TAVIMOR", REGINA, "./text_library.rexx", "url8"),
               ("Python unquote_plus", PYTHON, "text_python.py", "url8")])]
    for title, _, reps, impls in cases:
        expect = None
        for impl, interp, script, op in impls:
            # Slow peers get fewer repetitions so that the run stays short.
            r = reps if impl in ("TAVIMOR", "REXX CHANGESTR") or interp == PYTHON else 1
            _, out = b.run([interp, script, op, str(r), str(kb)])
            seconds, rest = out.split(None, 1)
            if expect is None:
                expect = rest.strip()
            b.row("text", title, "%d KB" % kb, impl, float(seconds), check=rest.strip(),
                  same=(rest.strip() == expect), inprocess=True)


# ---------------------------------------------------------------- mail

class SmtpSink:
    """A relay on a loopback port that accepts every message and drops it."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.received = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.session, args=(conn,), daemon=True).start()

    def session(self, conn):
        f = conn.makefile("rb", buffering=1 << 20)
        conn.sendall(b"220 sink.test\r\n")
        while True:
            line = f.readline()
            if not line:
                break
            verb = line[:4].upper()
            if verb == b"DATA":
                conn.sendall(b"354 go\r\n")
                size = 0
                while True:
                    l = f.readline()
                    if not l or l == b".\r\n":
                        break
                    size += len(l)
                self.received.append(size)
                conn.sendall(b"250 taken\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            elif verb == b"EHLO":
                conn.sendall(b"250 sink.test\r\n")
            else:
                conn.sendall(b"250 ok\r\n")
        conn.close()

    def close(self):
        self.sock.close()


def mail(b):
    sink = SmtpSink()
    path = os.path.join(b.work, "attachment.bin")
    with open(path, "wb") as f:
        f.write(random.Random(3).randbytes(20 << 20))
    relay = "127.0.0.1:%d" % sink.port
    for impl, argv in [("TAVIMOR", [REGINA, "./mail_library.rexx", relay, path]),
                       ("Python smtplib + email", [PYTHON, "mail_python.py", relay, path])]:
        sink.received.clear()
        t, out = b.timed(argv, budget=1.0, min_runs=3)
        b.row("mail", "sendsmtp, 20 MB attachment", "20 MB file", impl, t, check=out,
              message_bytes=sink.received[-1] if sink.received else 0)
    sink.close()
    mime_parse(b)


def smtp_tls(b):
    """The same 20 MB attachment through STARTTLS to a loopback relay that
    offers it (a Python relay with a certificate made here, which both
    senders trust)."""
    cert, key = os.path.join(b.work, "relay.pem"), os.path.join(b.work, "relay.key")
    b.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
           "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
           "-addext", "subjectAltName=IP:127.0.0.1"])
    sink = subprocess.Popen([PYTHON, os.path.join(HERE, "smtp_tls_sink.py"), cert, key],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        port = int(sink.stdout.readline())
        path = os.path.join(b.work, "attachment.bin")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(random.Random(3).randbytes(20 << 20))
        env = dict(b.env, SSL_CERT_FILE=cert)
        relay = "127.0.0.1:%d" % port
        for impl, argv in [("TAVIMOR", [REGINA, "./mail_library.rexx", "smtp://" + relay, path]),
                           ("Python smtplib + email", [PYTHON, "mail_python.py", relay, path, cert])]:
            t, out = b.timed(argv, env=env, budget=1.0, min_runs=3)
            b.row("smtp_tls", "sendsmtp, 20 MB attachment, STARTTLS", "20 MB file", impl, t, check=out)
    finally:
        sink.stdin.close()
        sink.wait()


def has_function(b, name):
    """True when this build of the library has a function of this name (a
    registered name without its entry point is "routine not found")."""
    probe = os.path.join(b.work, "probe.rexx")
    with open(probe, "w") as f:
        f.write("call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'\n"
                "options NOEXT_COMMANDS_AS_FUNCS\ncall TavimorLoadFuncs\nsignal on syntax\n"
                "say %s('', '', '', '')\nexit 0\nsyntax: say 'missing' rc\nexit 0\n" % name)
    try:
        _, out = b.run([REGINA, probe], check=False)
    except OSError:
        return False
    return "missing 43" not in out


def mime_parse(b):
    if not has_function(b, "parsesmtpmsg"):
        b.row("mail", "parsesmtpmsg, 20 MB message", "20 MB message", "TAVIMOR", None,
              note="parsesmtpmsg is not in this build")
        return
    path = os.path.join(b.work, "message.eml")
    _, out = b.run([PYTHON, "mime_python.py", "make", path, os.path.join(b.work, "attachment.bin")])
    for impl, argv in [("TAVIMOR", [REGINA, "./mime_library.rexx", path]),
                       ("Python email", [PYTHON, "mime_python.py", "parse", path])]:
        t, out = b.timed(argv, budget=1.0, min_runs=3)
        b.row("mail", "parsesmtpmsg, 20 MB message", "%d bytes" % os.path.getsize(path), impl, t, check=out)


# ---------------------------------------------------------------- documents

def documents(b):
    lines = 10000
    path = os.path.join(b.work, "report.markup")
    with open(path, "wb") as f:
        for i in range(1, lines + 1):
            f.write(b"Item %d: quantity 12, price 3.50, total 42.00 (paid)\r\n" % i)
    for impl, argv in [("TAVIMOR", [REGINA, "./pdf_library.rexx", path, os.path.join(b.work, "lib.pdf")]),
                       ("Python, PDF by hand", [PYTHON, "pdf_python.py", path, os.path.join(b.work, "py.pdf")])]:
        t, out = b.timed(argv, budget=1.5)
        b.row("documents", "buildpdf, 10,000 lines", "%d lines" % lines, impl, t, check=out)
    # The same with a name in another script on every line; the Python
    # writer still copies the bytes as they come, with no font to embed.
    names = ["Łódź Wiśniewska", "Ελένη Παπαδοπούλου", "Кирилл Иванов", "Zoë Ñuñez", "東京 太郎"]
    path = os.path.join(b.work, "guests.markup")
    with open(path, "wb") as f:
        for i in range(1, lines + 1):
            f.write(("Guest %d: %s, seat 12, paid 42.00\r\n" % (i, names[i % 5])).encode("utf-8"))
    for impl, argv in [("TAVIMOR", [REGINA, "./pdf_library.rexx", path, os.path.join(b.work, "lib-names.pdf")]),
                       ("Python, PDF by hand", [PYTHON, "pdf_python.py", path, os.path.join(b.work, "py-names.pdf")])]:
        t, out = b.timed(argv, budget=1.5)
        b.row("documents", "buildpdf, 10,000 lines, names in five scripts", "%d lines" % lines, impl, t, check=out)


# ---------------------------------------------------------------- whole requests

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def requests(b):
    run = os.path.join(b.work, "www")
    docroot = os.path.join(run, "cgi-bin")
    os.makedirs(docroot)
    shutil.copy(os.path.join(HERE, "request_library.rexx"), os.path.join(docroot, "index.rexx"))
    shutil.copy(os.path.join(HERE, "request_python.py"), os.path.join(docroot, "index.py"))
    shutil.copy(os.path.join(HERE, "request_perl.pl"), os.path.join(docroot, "index.pl"))
    port = free_port()
    conf = os.path.join(run, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.modules = ("mod_cgi", "mod_setenv")\n'
                'server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
                'server.errorlog = "%s/error.log"\nserver.max-connections = 256\n'
                'cgi.assign = (".rexx" => "%s", ".py" => "%s", ".pl" => "%s")\n'
                'setenv.add-environment = ("LD_LIBRARY_PATH" => "%s", "LC_ALL" => "C")\n'
                % (docroot, port, run, REGINA, PYTHON, PERL, b.lib))
    server = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        query = "text=Hello+%3Cworld%3E+caf%E9+%26+friends%21"
        seconds = 2 if b.quick else 3
        pages = {}
        for impl, script in [("TAVIMOR", "index.rexx"), ("Python cgi", "index.py"), ("Perl CGI.pm", "index.pl")]:
            url = "http://127.0.0.1:%d/%s?%s" % (port, script, query)
            page = subprocess.run(["curl", "-sf", url], stdout=subprocess.PIPE, check=True).stdout
            pages[impl] = page
            for conns in (1, 4, 16):
                threads = min(conns, 4)
                p = subprocess.run(["wrk", "-t%d" % threads, "-c%d" % conns, "-d%ds" % seconds, "--latency",
                                    "--timeout", "10s", url], stdout=subprocess.PIPE, check=True)
                out = p.stdout.decode()
                rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
                lat = {pct: to_ms(m) for pct, m in re.findall(r"^\s+(50|90|99)%\s+(\S+)", out, re.M)}
                bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
                errors = re.search(r"Socket errors: (.*)", out)
                b.row("requests", "form submission, %d connection%s" % (conns, "s" if conns > 1 else ""),
                      "GET, %d s" % seconds, impl, 1.0 / rps, rps=rps, connections=conns, latency_ms=lat,
                      non2xx=int(bad.group(1)) if bad else 0, socket_errors=errors.group(1) if errors else "")
        same = pages["TAVIMOR"] == pages["Python cgi"] == pages["Perl CGI.pm"]
        b.rows.append(dict(group="requests-pages", same=same, page=pages["TAVIMOR"].decode("latin-1")))
    finally:
        server.terminate()
        server.wait()


def to_ms(text):
    m = re.match(r"([\d.]+)(us|ms|s)", text)
    value, unit = float(m.group(1)), m.group(2)
    return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value


# ---------------------------------------------------------------- start-up

def startup(b):
    empty = os.path.join(b.work, "empty")
    os.makedirs(empty)
    # Linked and laid out as the library is: no shared library beyond the
    # interpreter's own, and a link named as RxFuncAdd asks for the module.
    subprocess.run(["g++", "-O2", "-fPIC", "-shared", "-static-libstdc++", "-static-libgcc", "-Wl,--as-needed",
                    "-o", os.path.join(empty, "libtavimor.so"), os.path.join(HERE, "empty_library.cpp"),
                    "-lregina"], check=True)
    os.symlink("libtavimor.so", os.path.join(empty, "TAVIMOR"))
    runtime = os.path.join(b.work, "runtime")
    os.makedirs(runtime)
    exports = os.path.join(runtime, "exports.map")
    with open(exports, "w") as f:
        f.write("{ global: TavimorLoadFuncs; local: *; };\n")
    subprocess.run(["g++", "-std=c++20", "-O2", "-fPIC", "-shared", "-static-libstdc++", "-static-libgcc",
                    "-fvisibility=hidden", "-Wl,--version-script=" + exports, "-Wl,-Bsymbolic",
                    "-Wl,--as-needed", "-Wl,-z,pack-relative-relocs", "-o", os.path.join(runtime, "libtavimor.so"),
                    os.path.join(HERE, "runtime_library.cpp"),
                    os.path.join(HERE, "..", "..", "src", "platform", "rounding_mode.cpp"), "-lregina"], check=True)
    os.symlink("libtavimor.so", os.path.join(runtime, "TAVIMOR"))
    runs = 100 if b.quick else 1500
    cases = [("bare Regina script", b.lib, "./startup_bare.rexx"),
             ("TAVIMOR loaded", b.lib, "./startup_loaded.rexx"),
             ("an empty library loaded", empty, "./startup_loaded.rexx"),
             ("an empty library with the C++ run-time loaded", runtime, "./startup_loaded.rexx")]
    # The cases take turns run by run (bench/peers/spawn_timer.c), so that a
    # busy moment of the machine falls on all of them alike.
    timer = os.path.join(b.work, "spawn_timer")
    subprocess.run(["gcc", "-O2", "-o", timer, os.path.join(HERE, "spawn_timer.c")], check=True)
    p = subprocess.run([timer, str(runs + 20)] + ["%s:%s" % (lib, script) for _, lib, script in cases],
                       env=b.env, cwd=HERE, capture_output=True, text=True, check=True)
    times = {}
    for (name, _, _), line in zip(cases, p.stdout.splitlines()):
        times[name] = [float(x) / 1e6 for x in line.split()[20:]]  # the first rounds warm the caches
    for name, _, _ in cases:
        b.row("startup", "start of a script", "exit at once", name, statistics.median(times[name]),
              runs=len(times[name]))


def store(b):
    """One gettextstring and one settextstring on a store of 1,000 entries,
    in a file and in a PostgreSQL server of the benchmark's own on loopback
    (bench_store's per-call rows)."""
    program = os.path.join(b.lib, "bench", "bench_store")
    p = subprocess.run([program, "--benchmark_filter=^BM_store_call_", "--benchmark_format=json",
                        "--benchmark_min_time=0.2"], env=b.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        return
    for r in json.loads(p.stdout)["benchmarks"]:
        if r.get("run_type") != "iteration" or r.get("error_occurred"):
            continue
        call = r["name"].split("/")[0].replace("BM_store_call_", "")
        backend = "file store" if r["name"].endswith("/0") else "database store (loopback)"
        seconds = r["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[r["time_unit"]]
        b.row("store", call, "1,000 entries", backend, seconds)


GROUPS = {"text": text, "documents": documents, "mail": mail, "smtp_tls": smtp_tls, "store": store,
          "startup": startup, "forms": forms, "requests": requests}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--quick", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tavimor-peers-")
    b = Bench(a.build, work, a.quick)
    try:
        for name, fn in GROUPS.items():
            if a.only and name not in a.only:
                continue
            print("== %s" % name, flush=True)
            fn(b)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(a.out, "w") as f:
        json.dump(dict(rows=b.rows), f, indent=1)


if __name__ == "__main__":
    main()
