# The text operations with Python's standard library, timed inside the
# process.  Arguments: operation, repetitions per sample, input size in KB.
import html
import sys
import time
import urllib.parse

op, reps, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) * 1024
if op == "replace":
    src = ("alpha beta gamma " * (size // 17 + 1))[:size]
    work = lambda v: v.replace("beta", "BETA")
elif op == "html":
    src = ("<a href=\"/x\">caf\xe9 & more</a>\r\n" * (size // 31 + 1))[:size]
    work = html.escape
elif op == "html8":
    # Python works on the decoded text, as a UTF-8 page's handler would.
    unit = "<a href=\"/x\">caf\u00e9 & more</a>\r\n"
    src = unit * (size // len(unit.encode()))
    work = html.escape
elif op == "url8":
    unit = "name=J%C3%B6rg+M%C3%BCller&x=%0D%0A%7e"
    src = unit * (size // len(unit))
    work = lambda v: urllib.parse.unquote_plus(v, encoding="utf-8")
else:
    src = ("name=J%C3%B6rg+M%FCller&x=%0D%0A%7e" * (size // 35 + 1))[:size]
    work = lambda v: urllib.parse.unquote_plus(v, encoding="latin-1")
best = 1e9
for sample in range(5):
    t0 = time.perf_counter()
    for _ in range(reps):
        v = work(src)
    best = min(best, time.perf_counter() - t0)
# Length and last bytes as the library's variable holds them.
raw = v.encode("utf-8" if op.endswith("8") else "latin-1")
print("%.9f %d %s" % (best / reps, len(raw), raw[-4:].hex().upper()))
