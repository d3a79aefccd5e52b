# The same document written by hand in Python: the text lines of the markup
# in Courier 12, sixty lines to a page, wrapped at 70 characters, with the
# fonts, pages, cross-reference table and trailer of a PDF 1.1 file.
# Arguments: markup file, PDF file.
import sys
import time

LINES_PER_PAGE = 60


def escape(text):
    return text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")


def wrapped(line):
    while len(line) > 70:
        yield line[:70]
        line = line[70:]
    yield line


with open(sys.argv[1], "rb") as f:
    markup = f.read()
lines = [piece for line in markup.split(b"\r\n")[:-1] for piece in wrapped(line)]
pages = [lines[i:i + LINES_PER_PAGE] for i in range(0, len(lines), LINES_PER_PAGE)] or [[b""]]

objects = {}
stamp = time.strftime("%Y%m%d%H%M%S").encode()
objects[1] = b"<<\r\n/CreationDate (D:%s)\r\n/Creator (Python)\r\n/Producer (by hand)\r\n>>" % stamp
objects[2] = b"<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n>>"
fonts = [b"Courier", b"Courier-Bold", b"Helvetica", b"Helvetica-Bold"]
for n, font in enumerate(fonts, 1):
    objects[3 + n] = b"<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Name /F%d\r\n/BaseFont /%s\r\n>>" % (n, font)
objects[8] = b"<<\r\n/Font << /F1 4 0 R /F2 5 0 R /F3 6 0 R /F4 7 0 R >>\r\n/ProcSet [ /PDF /Text ]\r\n>>"
kids = []
number = 9
for page in pages:
    content = b"BT\r\n 0 0 0 rg /F1 12 Tf 1 0 0 1 65 770 Tm 12 TL\r\n" + \
        b"".join(b"(" + escape(line) + b")'\r\n" for line in page) + b"ET\r\n"
    objects[number] = b"<<\r\n/Type /Page\r\n/Parent 3 0 R\r\n/Resources 8 0 R\r\n/Contents %d 0 R\r\n>>" \
        % (number + 1)
    objects[number + 1] = b"<<\r\n/Length %d\r\n>>\r\nstream\r\n%sendstream" % (len(content), content)
    kids.append(b"%d 0 R" % number)
    number += 2
objects[3] = b"<<\r\n/Type /Pages\r\n/Count %d\r\n/MediaBox [ 0 0 612 792 ]\r\n/Kids [ %s ]\r\n>>" \
    % (len(kids), b" ".join(kids))

out = [b"%PDF-1.1\r\n%\xe2\xe3\xcf\xd3\r\n"]
size = len(out[0])
offsets = {}
for n in sorted(objects):
    offsets[n] = size
    chunk = b"%d 0 obj\r\n%s\r\nendobj\r\n" % (n, objects[n])
    out.append(chunk)
    size += len(chunk)
xref = [b"xref\r\n0 %d\r\n0000000000 65535 f\r\n" % (number)]
xref += [b"%010d 00000 n\r\n" % offsets[n] for n in range(1, number)]
out.append(b"".join(xref))
out.append(b"trailer\r\n<<\r\n/Size %d\r\n/Root 2 0 R\r\n/Info 1 0 R\r\n>>\r\nstartxref\r\n%d\r\n%%%%EOF\r\n"
           % (number, size))
document = b"".join(out)
with open(sys.argv[2], "wb") as f:
    f.write(document)
print(0, len(document))
