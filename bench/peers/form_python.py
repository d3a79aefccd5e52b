# The same form handler with Python's standard library: parse_qs for
# URL-encoded bodies, cgi.FieldStorage for multipart ones.
# Argument: the number of text fields (named f1, f2, ...).
import os
import sys
import warnings

count = int(sys.argv[1])
fields = nbytes = 0
if "multipart" in os.environ.get("CONTENT_TYPE", ""):
    warnings.simplefilter("ignore", DeprecationWarning)
    import cgi

    form = cgi.FieldStorage(encoding="latin-1")
    for name in ["f%d" % i for i in range(1, count + 1)] + ["upload"]:
        if name in form:
            fields += 1
            nbytes += len(form[name].value)
else:
    from urllib.parse import parse_qs

    body = sys.stdin.buffer.read(int(os.environ["CONTENT_LENGTH"]))
    form = parse_qs(body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
    for i in range(1, count + 1):
        values = form.get("f%d" % i)
        if values is not None:
            fields += 1
            nbytes += len("\r\n".join(values))
print("fields=%d bytes=%d" % (fields, nbytes))
