# The same message with Python's email package and smtplib.
# Arguments: relay (host:port), file to attach [, trusted authority file:
# then through STARTTLS].
import mimetypes
import os
import smtplib
import ssl
import sys
from email.message import EmailMessage

host, port = sys.argv[1].rsplit(":", 1)
path = sys.argv[2]
msg = EmailMessage()
msg["From"] = "shop@site.test"
msg["To"] = "customer@dest.test"
msg["Subject"] = "Your file"
msg.set_content("The file you asked for is attached.\r\nRegards")
kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
with open(path, "rb") as f:
    msg.add_attachment(f.read(), maintype=kind.split("/")[0], subtype=kind.split("/")[1],
                       filename=os.path.basename(path))
with smtplib.SMTP(host, int(port)) as relay:
    if len(sys.argv) > 3:
        relay.starttls(context=ssl.create_default_context(cafile=sys.argv[3]))
    relay.send_message(msg)
print(0)
