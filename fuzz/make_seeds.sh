#!/bin/sh
# Writes the real-world part of the seed corpora with ordinary Debian
# tools: multipart and URL-encoded bodies as curl posts them, mails as
# mpack and s-nail write them, images as ImageMagick and netpbm write them,
# answers of a real web server (lighttpd) and SMTP server (aiosmtpd).  The
# results are kept in fuzz/corpus/; run again only to refresh them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=$here/corpus
work=$(mktemp -d /tmp/tavimor-seeds-XXXXXX)
trap 'kill $(cat "$work"/*.pid 2>/dev/null) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$corpus/imageheader" "$corpus/formfields" "$corpus/getfielddata" "$corpus/http" "$corpus/smtp" \
         "$corpus/mime"

# Images: the tools' own headers (GIF87a/89a, BMP versions, JPEG variants).
convert -size 37x23 gradient:red-blue src.ppm
convert src.ppm im.gif
convert src.ppm -interlace GIF im-interlaced.gif
convert src.ppm BMP2:im-v2.bmp
convert src.ppm BMP3:im-v3.bmp
convert src.ppm im-v5.bmp
convert src.ppm -quality 80 im.jpg
convert src.ppm -interlace JPEG im-progressive.jpg
convert src.ppm -set comment 'made by convert' -density 300 im-comment.jpg
ppmtogif src.ppm > pbm.gif 2>/dev/null
ppmtobmp src.ppm > pbm.bmp 2>/dev/null
ppmtobmp -windows -bpp=24 src.ppm > pbm-win.bmp 2>/dev/null
pnmtojpeg src.ppm > pbm.jpg
pnmtojpeg --progressive --comment="netpbm" src.ppm > pbm-progressive.jpg
pnmtojpeg --restart=1 --exif=/dev/null src.ppm > pbm-restart.jpg 2>/dev/null || pnmtojpeg --restart=1 src.ppm > pbm-restart.jpg
for f in im*.gif im*.bmp im*.jpg pbm*; do head -c 20000 "$f" > "$corpus/imageheader/$f"; done

# A listener that keeps the raw bytes of one request, to see what curl sends.
capture() {
    /usr/bin/python3 - "$1" <<'PY' &
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1] + ".port", "w").write(str(s.getsockname()[1]))
c, _ = s.accept(); c.settimeout(2); data = b""
try:
    while True:
        b = c.recv(65536)
        if not b: break
        data += b
        head, sep, body = data.partition(b"\r\n\r\n")
        if sep:
            n = [int(l.split(b":")[1]) for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")]
            if n and len(body) >= n[0]: break
except socket.timeout:
    pass
c.sendall(b"HTTP/1.0 200 OK\r\n\r\n"); c.close()
open(sys.argv[1], "wb").write(data)
PY
    while [ ! -s "$1.port" ]; do sleep 0.05; done
}
# Form bodies: content type NUL field name NUL body, the target's layout.
post() {
    out=$1; field=$2; shift 2
    capture "$work/req"
    curl -s -o /dev/null "$@" "http://127.0.0.1:$(cat "$work/req.port")/cgi-bin/form"
    wait
    /usr/bin/python3 - "$work/req" "$field" "$out" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head, _, body = data.partition(b"\r\n\r\n")
ctype = b""
for l in head.split(b"\r\n"):
    if l.lower().startswith(b"content-type:"): ctype = l.split(b":", 1)[1].strip()
seed = ctype + b"\0" + sys.argv[2].encode() + b"\0" + body
open(sys.argv[3], "wb").write(seed)
PY
    rm -f "$work/req" "$work/req.port"
}
printf 'first line\r\nsecond line\r\n' > notes.txt
post mp-text name -F name=Anne -F 'age=42' -F 'born=05/01/1967'
post mp-upload photo -F name=Anne -F 'photo=@im.gif;type=image/gif' -F 'notes=@notes.txt'
post mp-quoted email -F 'email=anne@example.org' -F 'phone=(012) 345 6789' -F 'sum=$1,234.50'
post urlencoded email --data-urlencode 'name=Anne Smith' --data-urlencode 'email=anne@example.org' \
     --data-urlencode 'note=a&b=c%d' -d 'empty=' -d 'age=42'
for f in mp-text mp-upload mp-quoted urlencoded; do
    cp "$f" "$corpus/formfields/curl-$f"; cp "$f" "$corpus/getfielddata/curl-$f"
done

# Mails as mail programs write them (seeds for the message readers).
printf 'Dear Anne,\n\nthe report is attached.\n' > body.txt
mpack -s 'Report with picture' -d body.txt -o mpack.eml im.gif
mpack -s 'Notes' -o mpack-text.eml notes.txt
cat > "$work/keep-mail" <<SH
#!/bin/sh
n=\$(ls "$work"/snail-*.eml 2>/dev/null | wc -l)
cat > "$work/snail-\$n.eml"
SH
chmod +x "$work/keep-mail"
printf 'Hello from s-nail\nwith two lines\n' | s-nail -n -S mta="$work/keep-mail" -S from=me@example.org \
    -s 'Plain text' anne@example.org
printf 'See the picture.\n' | s-nail -n -S mta="$work/keep-mail" -S from=me@example.org \
    -s 'With an attachment' -a im.gif -a notes.txt anne@example.org
printf 'Gr\303\274\303\237e, caf\303\251\n' | s-nail -n -S mta="$work/keep-mail" -S from=me@example.org \
    -S ttycharset=utf-8 -s 'Umlaute' anne@example.org
for f in mpack*.eml snail-*.eml; do cp "$f" "$corpus/mime/$f"; chmod 644 "$corpus/mime/$f"; done

# A real web server's answers (status, headers, body, redirection).
mkdir -p www/dir
printf '<html><body>Hello</body></html>\n' > www/index.html
cat > lighttpd.conf <<CONF
server.document-root = "$work/www"
server.bind = "127.0.0.1"
server.port = 0
server.pid-file = "$work/lighttpd.pid"
server.modules = ("mod_redirect")
url.redirect = ("^/old$" => "/index.html")
mimetype.assign = (".html" => "text/html")
CONF
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -i "s/server.port = 0/server.port = $port/" lighttpd.conf
lighttpd -f lighttpd.conf
sleep 0.5
for path in /index.html /old /missing /dir; do
    /usr/bin/python3 - "$port" "$path" > "$corpus/http/lighttpd$(echo "$path" | tr / -)" <<'PY'
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
c.sendall(f"GET {sys.argv[2]} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
data = b""
while True:
    b = c.recv(65536)
    if not b: break
    data += b
sys.stdout.buffer.write(data)
PY
done

# A real SMTP server's replies to the client's commands, in order.
/usr/bin/python3 - "$corpus/smtp/aiosmtpd" <<'PY'
import asyncio, socket, sys
from aiosmtpd.controller import Controller
class H:
    async def handle_DATA(self, server, session, envelope):
        return "250 Message accepted for delivery"
p = socket.socket(); p.bind(("127.0.0.1", 0)); port = p.getsockname()[1]; p.close()
ctl = Controller(H(), hostname="127.0.0.1", port=port)
ctl.start()
c = socket.create_connection(("127.0.0.1", port))
f = c.makefile("rb")
def reply():
    out = b""
    while True:
        l = f.readline(); out += l
        if len(l) < 4 or l[3:4] != b"-": return out
replies = reply()
for cmd in ["HELO relay", "MAIL FROM:<me@example.org>", "RCPT TO:<a@example.org>",
            "RCPT TO:<b@example.org>", "RCPT TO:<c@example.org>", "DATA"]:
    c.sendall(cmd.encode() + b"\r\n"); replies += reply()
c.sendall(b"Subject: x\r\n\r\nbody\r\n.\r\n"); replies += reply()
c.sendall(b"QUIT\r\n"); replies += reply()
ctl.stop()
open(sys.argv[1], "wb").write(replies)
PY
echo "seeds written to $corpus"
