#!/usr/bin/env python3
# Writes docs/performance.md from the figures of run.py and scaling.py, with
# a plot of the whole-request throughput drawn by gnuplot.
#
#   report.py --results RESULTS.json --scaling SCALING.json --docs DOCS_DIR
import argparse
import json
import os
import platform
import re
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = "performance-requests.png"

TITLES = {
    "forms": ("Form parsing",
              "Whole CGI processes on the same POST request: start, read the body, take every field "
              "(and the upload). The handlers run in turn, one run each, for 60 rounds (7 for the 50 MB "
              "upload), so that a busy moment of the machine falls on all of them alike. The plain REXX "
              "handler reads the body with CHARIN and cuts fields with POS and SUBSTR."),
    "text": ("Text",
             "One call on a 100 KB value, timed inside the process (best of five rounds), so start-up is "
             "left out. Python's `html.escape` does less than `ascii2html` (no entities for accented "
             "letters or \"/\", line ends left alone), hence its different answer."),
    "mail": ("Mail",
             "Whole processes: a message with a 20 MB file attachment sent to a relay on a loopback port "
             "that takes every byte; a stored 20 MB message laid out part by part."),
    "smtp_tls": ("Mail over TLS",
                 "Whole processes: the same 20 MB attachment through STARTTLS to a relay on a loopback port "
                 "that offers it (a Python relay with a certificate made for the run, trusted by both "
                 "senders)."),
    "documents": ("Documents",
                  "Whole processes: a 10,000-line markup file read, laid out as a PDF document and written "
                  "to a file (167 pages)."),
}


def fmt_time(seconds):
    if seconds is None:
        return "-"
    if seconds >= 1:
        return "%.2f s" % seconds
    if seconds >= 1e-3:
        return "%.2f ms" % (seconds * 1e3)
    return "%.1f µs" % (seconds * 1e6)


def command(argv):
    try:
        return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout.strip()
    except OSError:
        return ""


def machine():
    cpu = re.search(r"Model name:\s+(.*)", command(["lscpu"]))
    with open("/proc/meminfo") as f:
        mem = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1)) / (1 << 20)
    debian = open("/etc/debian_version").read().strip() if os.path.exists("/etc/debian_version") else "?"
    regina = command(["regina", "-v"]).splitlines()
    lighttpd = command(["/usr/sbin/lighttpd", "-v"]).splitlines()
    return [
        ("Processor", "%s, %d logical CPUs" % (cpu.group(1).strip() if cpu else platform.processor(),
                                              os.cpu_count())),
        ("Memory", "%.1f GB" % mem),
        ("System", "Debian %s, Linux %s" % (debian, platform.release())),
        ("Interpreter", regina[0] if regina else "regina"),
        ("Peers", "Python %s, Perl %s, CGI.pm %s" % (
            platform.python_version(), command(["perl", "-e", "print $^V"]).lstrip("v"),
            command(["perl", "-MCGI", "-e", "print $CGI::VERSION"]))),
        ("Web server", lighttpd[0] if lighttpd else "lighttpd"),
        ("Run at", time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())),
    ]


def comparison_table(rows):
    """One line per case: the library's figure, then each peer's with the
    ratio peer / library (above 1: the library is faster)."""
    cases, impls = [], []
    by = {}
    for r in rows:
        if r["case"] not in cases:
            cases.append(r["case"])
        if r["impl"] not in impls:
            impls.append(r["impl"])
        by[(r["case"], r["impl"])] = r
    lib = impls[0]
    peers = impls[1:]
    out = ["| Case | Input | %s | %s |" % (lib, " | ".join(peers)),
           "|---|---|---:|%s" % ("---:|" * len(peers))]
    behind = []
    for case in cases:
        mine = by.get((case, lib))
        cells = []
        for p in peers:
            r = by.get((case, p))
            if r is None or r["seconds"] is None:
                cells.append("-")
                continue
            if mine and mine["seconds"]:
                ratio = r["seconds"] / mine["seconds"]
                cells.append("%s (**%.2f×**)" % (fmt_time(r["seconds"]), ratio))
                if ratio < 1:
                    behind.append("%s: %s is %.2f× the library's speed" % (case, p, 1 / ratio))
            else:
                cells.append(fmt_time(r["seconds"]))
            if r.get("same") is False:
                cells[-1] += " ‡"
        first = fmt_time(mine["seconds"]) if mine and mine["seconds"] is not None else \
            "not measured (%s)" % mine.get("note", "") if mine else "-"
        size = mine["input"] if mine else ""
        out.append("| %s | %s | %s | %s |" % (case, size, first, " | ".join(cells)))
    return out, behind


def requests_section(rows, docs):
    rows = [r for r in rows if r["group"] == "requests"]
    if not rows:
        return ["Not measured in this run."], []
    impls = []
    for r in rows:
        if r["impl"] not in impls:
            impls.append(r["impl"])
    conns = sorted({r["connections"] for r in rows})
    by = {(r["impl"], r["connections"]): r for r in rows}
    out = ["A form submission (`bench/peers/request_library.rexx`: `url2ascii`, `ascii2html` and "
           "`encodestring` on the submitted text) under lighttpd's CGI module, against the same handler "
           "written with Python's `cgi` (`request_python.py`) and with Perl's `CGI.pm` "
           "(`request_perl.pl`), all three answering with the same page. Load from `wrk` on loopback, "
           "%s per point." % rows[0]["input"].split(", ")[1],
           "",
           "| Connections | Handler | Requests/s | Library's rate / this | p50 | p90 | p99 |",
           "|---:|---|---:|---:|---:|---:|---:|"]
    behind = []
    for c in conns:
        mine = by[(impls[0], c)]
        for impl in impls:
            r = by[(impl, c)]
            lat = r["latency_ms"]
            ratio = mine["rps"] / r["rps"]
            if impl != impls[0] and ratio < 1:
                behind.append("%d connections: %s serves %.2f× the library's requests" % (c, impl, 1 / ratio))
            flag = "" if not r["non2xx"] and not r["socket_errors"] else " (errors: %s %s)" % (
                r["non2xx"], r["socket_errors"])
            out.append("| %d | %s | %.0f%s | %s | %.2f ms | %.2f ms | %.2f ms |" % (
                c, impl, r["rps"], flag, "-" if impl == impls[0] else "**%.2f×**" % ratio,
                lat.get("50", 0), lat.get("90", 0), lat.get("99", 0)))
    plot(rows, impls, conns, by, docs)
    out += ["", "![Whole-request throughput](%s)" % PLOT]
    return out, behind


def plot(rows, impls, conns, by, docs):
    if not shutil.which("gnuplot"):
        return
    data = "".join("%d %s\n" % (c, " ".join("%.1f" % by[(i, c)]["rps"] for i in impls)) for c in conns)
    script = "\n".join([
        'set terminal pngcairo size 800,480 font "sans,11"',
        'set output "%s"' % os.path.join(docs, PLOT),
        'set title "Form submission through lighttpd CGI (wrk, loopback)"',
        'set xlabel "concurrent connections"',
        'set ylabel "requests per second"',
        "set logscale x 2", "set xrange [%g:%g]" % (conns[0] / 1.3, conns[-1] * 1.3),
        "set xtics (%s)" % ", ".join(str(c) for c in conns),
        "set yrange [0:*]", "set key left top", "set grid ytics",
        "$data << EOD", data.rstrip(), "EOD",
        "plot " + ", ".join('$data using 1:%d with linespoints lw 2 pt 7 title "%s"' % (n + 2, i)
                            for n, i in enumerate(impls)),
    ])
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def startup_section(rows):
    rows = {r["impl"]: r for r in rows if r["group"] == "startup"}
    if not rows:
        return ["Not measured in this run."], []
    bare = rows["bare Regina script"]["seconds"]
    out = ["`regina` started on a script that exits at once, without and with `RxFuncAdd` + "
           "`TavimorLoadFuncs` (%d runs each, the cases taking turns run by run; median of the time from "
           "spawning the interpreter to its exit). For scale, the same two lines "
           "loading a library whose loader registers nothing, linked and laid out as this library is, and "
           "the same with the C++ run-time linked in as this library carries it "
           "(`bench/peers/runtime_library.cpp`)." % rows["bare Regina script"]["runs"],
           "", "| Script | Median | Added to the bare start |", "|---|---:|---:|"]
    for impl, r in rows.items():
        added = "-" if impl == "bare Regina script" else "%+.0f%% (%s)" % (
            100 * (r["seconds"] / bare - 1), fmt_time(r["seconds"] - bare))
        out.append("| %s | %s | %s |" % (impl, fmt_time(r["seconds"]), added))
    behind = []
    lib = rows.get("TAVIMOR loaded")
    if lib and lib["seconds"] > 1.10 * bare:
        behind.append("start-up: loading the library adds %.0f%% (the aim is at most 10%%)"
                      % (100 * (lib["seconds"] / bare - 1)))
    return out, behind


def scaling_section(scaling):
    out = ["Each benchmark at two sizes ten times apart, and the ratio of their costs (10 is linear; the "
           "check fails above %g). Benchmark programs whose sizes are spaced otherwise are brought to a "
           "tenfold step (marked *); functions whose benchmark programs run one size are called from a "
           "REXX script at two sizes (`bench/scaling_probe.rexx`)." % scaling["limit"],
           "", "| Benchmark | Sizes | Small | Large | Ratio |", "|---|---|---:|---:|---:|"]
    for r in scaling["rows"]:
        out.append("| %s | %s → %s%s | %s | %s | %s%.2f%s |" % (
            r["source"], r["small"], r["large"], "" if r["tenfold"] else " *", fmt_time(r["small_s"]),
            fmt_time(r["large_s"]), "" if r["ok"] else "**", r["ratio"], "" if r["ok"] else "**"))
    if scaling["single"]:
        out += ["", "Benchmarks that run one input size (their functions are covered by the REXX rows above "
                "where they take an input of variable size): " +
                ", ".join("`%s %s`" % (s["program"], s["benchmark"]) for s in scaling["single"]) + "."]
    bad = [r["source"] for r in scaling["rows"] if not r["ok"]]
    return out, ["scaling above %g: %s" % (scaling["limit"], r) for r in bad]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--scaling")
    ap.add_argument("--docs", required=True)
    a = ap.parse_args()
    rows = json.load(open(a.results))["rows"]
    md = ["# Performance", "",
          "Written by `make bench-report` (`bench/peers/run.py`, `bench/scaling.py`, "
          "`bench/peers/report.py`). Every comparison runs the library and its peers on the same input in "
          "one run; a ratio is the peer's time divided by the library's, so above 1 the library is faster. "
          "Times are medians of whole runs unless a section says otherwise. ‡ marks a peer whose answer "
          "differed from the library's.", "", "## Machine", "", "| | |", "|---|---|"]
    md += ["| %s | %s |" % kv for kv in machine()]
    behind = []
    for group in ("forms", "text", "mail", "smtp_tls", "documents"):
        g = [r for r in rows if r["group"] == group]
        title, text = TITLES[group]
        md += ["", "## " + title, "", text, ""]
        if not g:
            md.append("Not measured in this run.")
            continue
        table, b = comparison_table(g)
        md += table
        behind += b
    md += ["", "## Text-string store", "",
           "One call through the store the functions use, on 1,000 entries: in a file, and in a table of a "
           "PostgreSQL server on loopback (bench_store; mean time per call). A database read is a round "
           "trip; a database write is one transaction instead of a rewritten file.", ""]
    store_rows = [r for r in rows if r["group"] == "store"]
    if store_rows:
        md += ["| Call | File store | Database store (loopback) |", "|---|---|---|"]
        for call in ("gettextstring", "settextstring"):
            by = {r["impl"]: r["seconds"] for r in store_rows if r["case"] == call}
            md.append("| %s | %s | %s |" % (call, fmt_time(by.get("file store")),
                                            fmt_time(by.get("database store (loopback)"))))
    else:
        md.append("Not measured in this run.")
    md += ["", "## Whole requests", ""]
    section, b = requests_section(rows, a.docs)
    md += section
    behind += b
    md += ["", "## Start-up", ""]
    section, b = startup_section(rows)
    md += section
    behind += b
    if a.scaling and os.path.exists(a.scaling):
        md += ["", "## Scaling", ""]
        section, b = scaling_section(json.load(open(a.scaling)))
        md += section
        behind += b
    md += ["", "## Rows that fall short in this run", ""]
    md += ["- " + x for x in behind] or ["None."]
    notes = os.path.join(HERE, "notes.md")
    if os.path.exists(notes):
        md += ["", open(notes).read().strip()]
    with open(os.path.join(a.docs, "performance.md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("wrote %s" % os.path.join(a.docs, "performance.md"))


if __name__ == "__main__":
    main()
