# The form handler of request_library.rexx written with Python's cgi module:
# the same entities for HTML and the same disguise for URLs.
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import cgi  # noqa: E402

ENTITIES = {
    0x3C: "&lt;",
    0x3E: "&gt;",
    0x26: "&amp;",
    0x22: "&quot;",
    0xC7: "&Ccedil;",
    0xFC: "&uuml;",
    0xE9: "&eacute;",
    0xE2: "&acirc;",
    0xE4: "&auml;",
    0xE0: "&agrave;",
    0xE5: "&aring;",
    0xE7: "&ccedil;",
    0xEA: "&ecirc;",
    0xEB: "&euml;",
    0xE8: "&egrave;",
    0xEF: "&iuml;",
    0xEE: "&icirc;",
    0xEC: "&igrave;",
    0xC4: "&Auml;",
    0xC5: "&Aring;",
    0xC9: "&Eacute;",
    0xE6: "&aelig;",
    0xC6: "&AElig;",
    0xF4: "&ocirc;",
    0xF6: "&ouml;",
    0xF2: "&ograve;",
    0xFB: "&ucirc;",
    0xF9: "&ugrave;",
    0xFF: "&yuml;",
    0xD6: "&Ouml;",
    0xDC: "&Uuml;",
    0xF8: "&oslash;",
    0xE1: "&aacute;",
    0xED: "&iacute;",
    0xF3: "&oacute;",
    0xF1: "&ntilde;",
    0xFA: "&uacute;",
    0xD1: "&Ntilde;",
    0xDF: "&szlig;",
    0x2F: "&#47;",
    0x0D: "<p>",
    0x0A: "",
}

ALPHABET = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,./<>?;:{}[]\\|=+-_)(*&^%$#@!`~"


def disguise(text):
    if any(c not in ALPHABET for c in text):
        return ""
    return "".join("%02X" % (2 * ord(c)) for c in text)[:255]


form = cgi.FieldStorage(encoding="latin-1")
text = form.getfirst("text", "").replace("\r", "")
shown = text.translate(ENTITIES)
out = ["Content-Type: text/html", "",
       "<!DOCTYPE html><html><head><title>TAVIMOR</title></head><body>",
       "<h1>TAVIMOR</h1>",
       '<form method="get" action="index.rexx">',
       '<p><label>Some text: <input name="text" size="40"></label>',
       '<input type="submit" value="Send"></p></form>']
if "text" in form:
    out.append("<p>You wrote: <b>%s</b></p>" % shown)
    out.append("<p>Disguised for a URL: <code>%s</code></p>" % disguise(text[:127]))
out.append("</body></html>")
sys.stdout.buffer.write(("\r\n".join(out) + "\r\n").encode("latin-1"))
