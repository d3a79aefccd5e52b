#!/usr/bin/env python3
# Scaling check: every benchmark at two input sizes ten times apart, with the
# ratio of their costs (about 10 for a linear function; above 12 fails).
#
# Benchmark programs that already run two sizes ten times apart give the
# ratio directly; sizes of another spacing are brought to a tenfold step
# (ratio ** (log 10 / log spacing)).  Functions whose benchmarks run one size
# only are called from REXX at two sizes (bench/scaling_probe.rexx).
#
#   scaling.py --build BENCH_BUILD --out SCALING.json
import argparse
import glob
import json
import math
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "peers"))
from run import SmtpSink  # noqa: E402

LIMIT = 12.0
# Arguments of these benchmarks choose a variant or a distance, not the size
# of the input: each argument is a case of its own.
NOT_SIZES = {"AddDaysByDistance", "GraphOfHundredItems", "CalendarMonth", "BM_store_call_gettextstring",
             "BM_store_call_settextstring"}
# Reference rows that measure the machine, not a function of the library.
REFERENCES = {"BM_MemcpyOfBody", "BM_CopyIntoFreshMemory", "BM_CatToDevNull", "BM_writeoutputonce",
              "BM_writeoutputlines", "BM_storeoutputonce"}
# Sizes of the REXX calls: where the work is a pass over bytes, both sizes
# lie beyond the last-level cache (32 MB here, with the copies of a value),
# so that the ratio shows the function's growth rather than the step from
# cache to memory.
PROBES = [("url2ascii", 16 << 20), ("ascii2html", 16 << 20), ("doublequoted", 16 << 20),
          ("replacestring", 16 << 20), ("getformdata", 4 << 20), ("getfielddata", 16 << 20),
          ("returnbyhttp", 16 << 20), ("sendsmtp", 2 << 20), ("buildpdf", 4 << 20)]
UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def google_benchmarks(build):
    rows, single = [], []
    for program in sorted(glob.glob(os.path.join(build, "bench", "bench_*"))):
        if not os.access(program, os.X_OK) or os.path.isdir(program):
            continue
        # Each family of benchmarks runs in a process of its own, so that
        # what an earlier family left on the heap does not weigh on it.
        listed = subprocess.run([program, "--benchmark_list_tests=true"], capture_output=True, text=True,
                                check=True).stdout.split()
        # Two rounds of them, the best of all repetitions kept: a busy moment
        # of the machine only ever adds time.
        data = {"benchmarks": []}
        for name in 2 * sorted(set(t.split("/")[0] for t in listed)):
            with tempfile.NamedTemporaryFile(suffix=".json") as out:
                subprocess.run([program, "--benchmark_filter=^%s(/|$)" % re.escape(name),
                                "--benchmark_min_time=0.05", "--benchmark_repetitions=3",
                                "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
                data["benchmarks"] += json.load(open(out.name))["benchmarks"]
        families = {}
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration" or "real_time" not in b:
                continue
            parts = b["name"].split("/")
            family = parts[0]
            size = next((int(p) for p in parts[1:] if re.fullmatch(r"\d+", p)), None)
            # A benchmark that also times a reference tool in its loop
            # reports the library's own call apart (call_ms).
            seconds = b["call_ms"] / 1000 if "call_ms" in b else b["real_time"] * UNIT[b["time_unit"]]
            if family in NOT_SIZES and size is not None:
                family, size = "%s/%d" % (family, size), None
            points = families.setdefault(family, {})
            points[size] = min(seconds, points.get(size, seconds))
        name = os.path.basename(program)
        for family, points in families.items():
            sized = sorted(p for p in points.items() if p[0] is not None)
            if family in REFERENCES:
                continue
            if len(sized) < 2:
                single.append(dict(program=name, benchmark=family))
                continue
            # The largest tenfold pair: past the cache where the program has one.
            pair = next(((a, b) for a in reversed(sized) for b in sized if b[0] == 10 * a[0]), None)
            if pair:
                small, large = pair
                ratio = large[1] / small[1]
            else:
                small, large = sized[0], sized[-1]
                ratio = (large[1] / small[1]) ** (math.log(10) / math.log(large[0] / small[0]))
            rows.append(dict(source="%s %s" % (name, family), small=small[0], large=large[0],
                             small_s=small[1], large_s=large[1], ratio=ratio, tenfold=bool(pair)))
    return rows, single


def probe(build, fn, size, work, relay):
    form = fn == "getformdata"
    path = os.path.join(work, "%s-%d.bin" % ("form" if form else "bytes", size))
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write((b"name=value&" * (size // 11 + 1))[:size] if form else os.urandom(size))
    env = dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(build), LC_ALL="C", REQUEST_METHOD="POST",
               CONTENT_LENGTH=str(size))
    best = None
    # The best of three: one run of a pass over 160 MB moves with the
    # machine's other work by half again.
    for _ in range(3):
        with open(path, "rb") as stdin:
            p = subprocess.run(["/usr/bin/regina", os.path.join(HERE, "scaling_probe.rexx"), fn, str(size), path,
                                relay], env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        err = p.stderr.decode(errors="replace").strip()
        if p.returncode != 0:
            raise RuntimeError("%s at %d bytes: %s" % (fn, size, err[-300:]))
        t = float(err.split()[-1])
        best = t if best is None else min(best, t)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    rows, single = google_benchmarks(a.build)
    sink = SmtpSink()
    relay = "127.0.0.1:%d" % sink.port
    with tempfile.TemporaryDirectory(prefix="tavimor-scaling-") as work:
        for fn, size in PROBES:
            # The two sizes in turn, three processes each, the best kept: a
            # busy moment of the machine only ever adds time, and it falls
            # on both sizes alike.
            small = large = None
            for _ in range(3):
                t = probe(a.build, fn, size, work, relay)
                small = t if small is None else min(small, t)
                t = probe(a.build, fn, 10 * size, work, relay)
                large = t if large is None else min(large, t)
            rows.append(dict(source="REXX %s" % fn, small=size, large=10 * size, small_s=small, large_s=large,
                             ratio=large / small, tenfold=True))
    sink.close()
    for r in rows:
        r["ok"] = r["ratio"] <= LIMIT
        print("  %-52s %10d -> %-10d %8.3f ms -> %9.3f ms  ratio %5.2f%s"
              % (r["source"], r["small"], r["large"], r["small_s"] * 1e3, r["large_s"] * 1e3, r["ratio"],
                 "" if r["ok"] else "  ABOVE %g" % LIMIT), flush=True)
    for s in single:
        print("  %-52s one size only" % ("%s %s" % (s["program"], s["benchmark"])))
    with open(a.out, "w") as f:
        json.dump(dict(limit=LIMIT, rows=rows, single=single), f, indent=1)
    bad = [r["source"] for r in rows if not r["ok"]]
    if bad:
        print("scaling: above %g: %s" % (LIMIT, ", ".join(bad)))


if __name__ == "__main__":
    main()
