#!/usr/bin/python3
"""The local HTTPS update service the network tests talk to.

Listens on 127.0.0.1 only, on three free ports that serve the same cases: one with the test
server certificate (under the test root the Wine prefix trusts, its key pinned), one with
another certificate under that root whose key is pinned nowhere, and one with a stranger's
certificate for the same name; and on a fourth that speaks no TLS at all: it answers every
client's hello with a handshake record sent one byte a second, which would take hours.
Serves a fixed table of answers and faults by path (see CASES), installers from a folder,
generated blobs of any size (/blob/<size>; /stall/<size> sends the first half of one, then
nothing more until the service stops or a test asks for /release), and check answers from a
JSON file, signed with the test answer key. A signed answer names the nonce and channel of the
request it answers, as the program requires, unless its entry names its own ("nonce",
"channel"); an entry with "replay" sends again, unchanged, the last answer signed for the path
it names. An answer entry with "offer" offers one of the installers of the folder: the service
fills in its address on the first port, its SHA-256 and its size. An entry with "drip" sends
its answer one byte every that many seconds; /drip-headers sends its status line, then its
headers one byte a second. It stops by itself after a bounded number of requests or seconds.

    update_service.py --pki DIR [--files DIR] [--answers FILE] [--seconds N] [--requests N]
                      [--port N] [-- COMMAND ...]

--port puts the first listener on that port instead of a free one: the test build's service
and download hosts carry the port the build was configured with.

With a command: runs it with PIXELSHROUD_TEST_SERVICE="<port> <unpinned port> <stranger port>
<handshake drip port>" in its environment, stops when it ends and exits with its exit code.
Without one: prints the four ports on one line and serves until a limit is reached.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

# How long a fault that holds a connection open (drip, never) keeps it at most: far longer
# than the client's 15-second time-outs and than a test's wait, so only the client's own
# time-out can end such a case in time.
HOLD_SECONDS = 90

# The pause between two bytes of a drip that only a deadline ends: well inside the client's
# 15-second time-outs.
DRIP_PAUSE = 1

# A TLS handshake record's header announcing 16 KB, then its body: sent a byte a pause, it
# lasts about four and a half hours.
HANDSHAKE_RECORD = b"\x16\x03\x03\x40\x00" + b"\x02" * 0x4000

# Generated blobs: byte i of a blob is i % 251, so a test can rebuild any blob's bytes.
PATTERN_PERIOD = 251
PATTERN = bytes(i % PATTERN_PERIOD for i in range(PATTERN_PERIOD * 1024))
CHUNK = len(PATTERN) - PATTERN_PERIOD


def der_signature_to_raw(der):
    """An ECDSA signature from openssl (DER SEQUENCE of r, s) as r || s, 32 bytes each."""
    def read_int(data, at):
        assert data[at] == 0x02
        length = data[at + 1]
        value = data[at + 2:at + 2 + length]
        return int.from_bytes(value, "big"), at + 2 + length
    assert der[0] == 0x30
    at = 3 if der[1] & 0x80 else 2
    r, at = read_int(der, at)
    s, _ = read_int(der, at)
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def sign(key_path, payload):
    der = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_path], input=payload,
                         capture_output=True, check=True).stdout
    return der_signature_to_raw(der)


def envelope(key_path, payload_text, tamper=False):
    """A check answer as the program expects it: the exact payload text and its signature."""
    signature = base64.b64encode(sign(key_path, payload_text.encode("utf-8"))).decode("ascii")
    if tamper:
        payload_text = payload_text.replace("1", "2", 1) if "1" in payload_text else payload_text + " "
    return json.dumps({"payload": payload_text, "signature": signature}).encode("utf-8")


class Service:
    def __init__(self, args):
        self.args = args
        self.stop = threading.Event()
        self.requests = 0
        self.lock = threading.Lock()
        self.answers = {}
        self.signed = {}  # the last signed answer of each path, for replays
        if args.answers:
            with open(args.answers, encoding="utf-8") as f:
                for entry in json.load(f):
                    self.answers[entry["path"]] = entry
        self.servers = []
        # Holds end when the service stops, or when a test releases the holds under way
        # (/release): a reader it killed may live on in its read until its connection ends.
        self.holds = threading.Condition()
        self.releases = 0

    def hold(self, seconds):
        with self.holds:
            releases = self.releases
            self.holds.wait_for(lambda: self.stop.is_set() or self.releases != releases, seconds)

    def release(self):
        with self.holds:
            self.releases += 1
            self.holds.notify_all()

    def count(self):
        with self.lock:
            self.requests += 1
            if self.requests >= self.args.requests:
                self.stop.set()

    def answer(self, entry, port, request_body):
        status = entry.get("status", 200)
        if "replay" in entry:
            with self.lock:
                return status, self.signed.get(entry["replay"], b"")
        if "offer" in entry or "signed_payload" in entry:
            try:
                request = json.loads(request_body or b"{}")
            except ValueError:
                request = {}
            payload = {"update": self.offer(entry["offer"], port)} if "offer" in entry else dict(entry["signed_payload"])
            payload.setdefault("nonce", entry.get("nonce", request.get("nonce", "")))
            payload.setdefault("channel", entry.get("channel", request.get("channel", "default")))
            key = os.path.join(self.args.pki, "answer.key")
            body = envelope(key, json.dumps(payload, separators=(",", ":")), entry.get("tamper", False))
            with self.lock:
                self.signed[entry["path"]] = body
            return status, body
        return status, entry.get("body", "").encode("utf-8")

    def offer(self, offer, port):
        """The offer of an installer from the files folder, as the download server serves it."""
        offer = dict(offer)
        name = offer.pop("file")
        with open(os.path.join(self.args.files, name), "rb") as f:
            data = f.read()
        offer["installer"] = {"url": f"https://localhost:{port}/files/{name}",
                              "sha256": hashlib.sha256(data).hexdigest(), "bytes": len(data)}
        return offer


def make_handler(service, port_of):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"
        server_version = "TestService"
        sys_version = ""

        def log_message(self, *args):
            if service.args.verbose:
                super().log_message(*args)

        def send(self, status, body, headers=(), length=True):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            for name, value in headers:
                self.send_header(name, value)
            if length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def hold(self):
            service.hold(service.args.hold)

        def drip(self, status, body, pause):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.flush()
            for i in range(len(body)):
                if service.stop.wait(pause):
                    return
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()

        def blob(self, size, until=None):
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            end = size if until is None else until
            sent = 0
            while sent < end and not service.stop.is_set():
                start = sent % PATTERN_PERIOD
                piece = min(CHUNK, end - sent)
                self.wfile.write(PATTERN[start:start + piece])
                sent += piece
            if until is not None:
                self.wfile.flush()
                self.hold()

        def respond(self, request_body):
            path = urlsplit(self.path).path
            parts = path.strip("/").split("/")
            if path in service.answers:
                entry = service.answers[path]
                status, body = service.answer(entry, port_of(), request_body)
                if "drip" in entry:
                    return self.drip(status, body, entry["drip"])
                return self.send(status, body)
            if path == "/release":
                service.release()
                return self.send(200, b"released")
            if path == "/ok":
                return self.send(200, b'{"ok":true}')
            if path == "/echo":
                head = f"{self.command} {self.headers.get('Content-Type', '-')} {len(request_body)}\n"
                return self.send(200, head.encode("ascii") + request_body)
            if path == "/redirect":
                return self.send(302, b"moved", [("Location", f"https://localhost:{port_of()}/ok")])
            if path == "/bad-utf8":
                return self.send(200, b"ok \xff\xfe end \xc3")
            if len(parts) == 2 and parts[0] == "status" and parts[1].isdigit():
                return self.send(int(parts[1]), f"status {parts[1]}".encode("ascii"))
            if len(parts) == 2 and parts[0] == "size" and parts[1].isdigit():
                return self.send(200, b"a" * int(parts[1]))
            if len(parts) == 2 and parts[0] == "blob" and parts[1].isdigit():
                return self.blob(int(parts[1]))
            if len(parts) == 2 and parts[0] == "stall" and parts[1].isdigit():
                # The first half of that blob, then nothing more: a download to kill half-way.
                return self.blob(int(parts[1]), until=int(parts[1]) // 2)
            if path == "/drip":
                # A few bytes of a longer answer, then nothing more.
                self.send_response(200)
                self.send_header("Content-Length", "100000")
                self.end_headers()
                self.wfile.write(b"a" * 10)
                self.wfile.flush()
                return self.hold()
            if path == "/never":
                return self.hold()
            if path == "/drip-headers":
                # A status line, then a header that never ends.
                self.wfile.write(b"HTTP/1.0 200 OK\r\nX-Drip: ")
                self.wfile.flush()
                while not service.stop.wait(DRIP_PAUSE):
                    self.wfile.write(b"a")
                    self.wfile.flush()
                return None
            if len(parts) == 2 and parts[0] == "files" and service.args.files:
                name = os.path.basename(parts[1])
                try:
                    with open(os.path.join(service.args.files, name), "rb") as f:
                        return self.send(200, f.read())
                except OSError:
                    pass
            return self.send(404, b"no such case")

        def handle_one(self):
            service.count()
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length > 0 else b""
            try:
                self.respond(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
                pass

        do_GET = handle_one
        do_POST = handle_one

    return Handler


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context, hold_limit):
        self.context = context
        self.hold_limit = hold_limit
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        # The handshake happens on the request's own thread, so a client that never finishes
        # one holds only its own thread, not the accepting loop.
        request.settimeout(self.hold_limit)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def drip_handshakes(service, listener):
    """Answers each client's hello with HANDSHAKE_RECORD, one byte every DRIP_PAUSE."""
    def drip(connection):
        with connection:
            try:
                connection.recv(4096)
                for i in range(len(HANDSHAKE_RECORD)):
                    connection.sendall(HANDSHAKE_RECORD[i:i + 1])
                    if service.stop.wait(DRIP_PAUSE):
                        return
            except OSError:
                pass  # the client gave up

    listener.settimeout(0.1)
    with listener:
        while not service.stop.is_set():
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            connection.settimeout(None)
            threading.Thread(target=drip, args=(connection,), daemon=True).start()


def context_for(pki, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(pki, f"{name}-chain.pem"), os.path.join(pki, f"{name}.key"))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pki", required=True)
    parser.add_argument("--files")
    parser.add_argument("--answers")
    parser.add_argument("--seconds", type=float, default=900)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--hold", type=float, default=HOLD_SECONDS)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    service = Service(args)
    ports = []
    for name in ("server", "unpinned_server", "stranger_server"):
        port = args.port if not ports else 0
        try:
            server = TlsServer(("127.0.0.1", port), make_handler(service, lambda: ports[0]),
                               context_for(args.pki, name), args.hold + 20)
        except OSError as error:
            print(f"update_service: cannot listen on port {port}: {error}", file=sys.stderr)
            return 1
        ports.append(server.server_address[1])
        service.servers.append(server)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    dripper = socket.socket()
    dripper.bind(("127.0.0.1", 0))
    dripper.listen(16)
    ports.append(dripper.getsockname()[1])
    threading.Thread(target=drip_handshakes, args=(service, dripper), daemon=True).start()

    deadline = time.monotonic() + args.seconds
    status = 0
    if command:
        env = dict(os.environ, PIXELSHROUD_TEST_SERVICE=" ".join(map(str, ports)))
        child = subprocess.Popen(command, env=env)
        while child.poll() is None:
            if service.stop.is_set() or time.monotonic() > deadline:
                print("update_service: limit reached, stopping the test program", file=sys.stderr)
                child.kill()
                child.wait()
                status = 1
                break
            time.sleep(0.1)
        else:
            status = child.returncode
    else:
        print(" ".join(map(str, ports)), flush=True)
        while not service.stop.is_set() and time.monotonic() < deadline:
            time.sleep(0.1)
    service.stop.set()
    service.release()
    for server in service.servers:
        server.shutdown()
        server.server_close()
    return status


if __name__ == "__main__":
    sys.exit(main())
