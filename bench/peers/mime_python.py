# A stored message parsed with Python's email package; "make" writes the
# message (a text part and a base64 attachment, CR LF line ends) first.
# Arguments: make MESSAGE ATTACHMENT | parse MESSAGE
import email
import email.policy
import sys
from email.message import EmailMessage

if sys.argv[1] == "make":
    msg = EmailMessage(policy=email.policy.SMTP)
    msg["From"] = "shop@site.test"
    msg["To"] = "customer@dest.test, \"Doe, Jane\" <jane@dest.test>"
    msg["Subject"] = "Your file"
    msg.set_content("The file you asked for is attached.\r\nRegards\r\n")
    with open(sys.argv[3], "rb") as f:
        msg.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename="data.bin")
    with open(sys.argv[2], "wb") as f:
        f.write(msg.as_bytes())
    print(0)
else:
    with open(sys.argv[2], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts = nbytes = 0
    for part in msg.iter_parts() if msg.is_multipart() else [msg]:
        parts += 1
        nbytes += len(part.get_payload(decode=True))
    print("0 parts=%d bytes=%d" % (parts, nbytes))
