# A relay on a loopback port that offers STARTTLS, takes every message and
# drops it; for the mail-over-TLS benchmarks.  Prints its port, then serves
# until its standard input closes.
#   smtp_tls_sink.py CERT KEY
import socket
import ssl
import sys
import threading

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])


def lines(conn, buf):
    """Yields the command lines of a connection; buf keeps what follows."""
    while True:
        at = buf.find(b"\r\n")
        if at >= 0:
            line = bytes(buf[:at])
            del buf[:at + 2]
            yield line
            continue
        chunk = conn.recv(1 << 16)
        if not chunk:
            return
        buf += chunk


def message(conn, buf):
    """Reads up to the final dot line; returns the message's size."""
    size = 0
    while True:
        at = buf.find(b"\r\n.\r\n")
        if at >= 0:
            size += at
            del buf[:at + 5]
            return size
        keep = min(len(buf), 4)
        size += len(buf) - keep
        del buf[:len(buf) - keep]
        chunk = conn.recv(1 << 18)
        if not chunk:
            return size
        buf += chunk


def session(conn):
    buf = bytearray()
    secure = False
    conn.sendall(b"220 sink.test\r\n")
    it = lines(conn, buf)
    for line in it:
        verb = line[:4].upper()
        if verb == b"EHLO":
            conn.sendall(b"250-sink.test\r\n250 STARTTLS\r\n" if not secure else b"250 sink.test\r\n")
        elif verb == b"STAR":
            conn.sendall(b"220 go ahead\r\n")
            conn = context.wrap_socket(conn, server_side=True)
            secure = True
            buf.clear()
            it = lines(conn, buf)
            break
        else:
            conn.sendall(b"250 ok\r\n")
    for line in it:
        verb = line[:4].upper()
        if verb == b"DATA":
            conn.sendall(b"354 go\r\n")
            message(conn, buf)
            conn.sendall(b"250 taken\r\n")
        elif verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            break
        elif verb == b"EHLO":
            conn.sendall(b"250 sink.test\r\n")
        else:
            conn.sendall(b"250 ok\r\n")
    conn.close()


def serve(sock):
    while True:
        try:
            conn, _ = sock.accept()
        except OSError:
            return
        threading.Thread(target=lambda: (session(conn)), daemon=True).start()


sock = socket.socket()
sock.bind(("127.0.0.1", 0))
sock.listen(8)
print(sock.getsockname()[1], flush=True)
threading.Thread(target=serve, args=(sock,), daemon=True).start()
sys.stdin.read()
