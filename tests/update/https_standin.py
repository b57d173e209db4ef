#!/usr/bin/env python3
"""A stand-in for the update service over HTTPS, for the tests.

Makes a CA and a server certificate with openssl (and a second pair from a CA nobody trusts),
listens on 127.0.0.1 on ports the system picks (the third with a certificate from the
trusted CA for another host name), prints one JSON line
    {"port": P, "untrusted_port": Q, "wrong_name_port": R, "ca_file": "..."}
and serves until its standard input closes or --lifetime seconds have passed.

What it answers depends on the first part of the path:
    /reply/NAME/...        200 with the bytes of DIR/replies/NAME (read at request time)
    /late/SECONDS/NAME/... the same after a wait of SECONDS
    /slow/...              200 announcing 1000 bytes, sends 7 ("partial"), then stalls
    /redirect/...          302 to /reply/redirected/ with the body "redirect body"
    /huge/...              200 with 4 MiB of "x" and no length
Every request line (path and query) is appended to DIR/requests.log before it is answered.
"""
import argparse
import http.server
import json
import os
import select
import ssl
import subprocess
import sys
import threading
import time

STALL_SECONDS = 30  # a stalled reply gives up after this, so no thread outlives the tests


def run_openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


CURVE = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def make_server_certificate(folder, name, ca_pem, ca_key, alt_names):
    """Certificate and key for `alt_names`, signed by the given CA."""
    key, csr, pem = f"{folder}/{name}.key", f"{folder}/{name}.csr", f"{folder}/{name}.pem"
    ext = f"{folder}/{name}.ext"
    with open(ext, "w") as f:
        f.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    run_openssl("req", "-new", *CURVE, "-keyout", key, "-out", csr, "-subj", f"/CN={name}")
    run_openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                "-out", pem, "-days", "2", "-extfile", ext)
    return pem, key


def make_certificates(folder, name):
    """CA certificate path, CA key path, and a server certificate and key for 127.0.0.1."""
    ca_key, ca_pem = f"{folder}/{name}-ca.key", f"{folder}/{name}-ca.pem"
    run_openssl("req", "-x509", "-new", *CURVE, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
                "-subj", f"/CN=Vexopress test CA {name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    pem, key = make_server_certificate(folder, name, ca_pem, ca_key,
                                       "IP:127.0.0.1,DNS:localhost")
    return ca_pem, ca_key, pem, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request per connection

    def setup(self):
        self.request.settimeout(STALL_SECONDS)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def reply_file(self, name):
        path = os.path.join(self.server.folder, "replies", os.path.basename(name))
        try:
            with open(path, "rb") as f:
                self.send_body(200, f.read())
        except OSError:
            self.send_body(404, b"no such reply", "text/plain")

    def do_GET(self):
        with self.server.log_lock, open(self.server.log_path, "a") as log:
            log.write(self.path + "\n")
        parts = self.path.split("?", 1)[0].split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if kind == "reply" and len(parts) > 2:
            self.reply_file(parts[2])
        elif kind == "late" and len(parts) > 3:
            time.sleep(min(float(parts[2]), STALL_SECONDS))
            self.reply_file(parts[3])
        elif kind == "slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            # Stall until the client gives up (its socket closes) or the limit passes.
            deadline = time.monotonic() + STALL_SECONDS
            while time.monotonic() < deadline:
                readable, _, _ = select.select([self.request], [], [], 0.5)
                if readable:
                    try:
                        if not self.request.recv(1):
                            break
                    except (OSError, ssl.SSLError):
                        break
        elif kind == "redirect":
            location = f"https://127.0.0.1:{self.server.server_port}/reply/redirected/"
            self.send_body(302, b"redirect body", "text/plain", [("Location", location)])
        elif kind == "huge":
            self.send_response(200)
            self.end_headers()
            chunk = b"x" * 65536
            try:
                for _ in range(64):
                    self.wfile.write(chunk)
            except (OSError, ssl.SSLError):
                pass  # the client stopped reading
        else:
            self.send_body(404, b"not found", "text/plain")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # failed handshakes are part of the tests


def serve(folder, certificate, key):
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.tls.load_cert_chain(certificate, key)
    server.folder = folder
    server.log_path = os.path.join(folder, "requests.log")
    server.log_lock = threading.Lock()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for certificates, replies, log")
    parser.add_argument("--lifetime", type=float, default=300, help="stop after this many s")
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(os.path.join(folder, "replies"), exist_ok=True)
    open(os.path.join(folder, "requests.log"), "w").close()

    ca_file, ca_key, certificate, key = make_certificates(folder, "trusted")
    _, _, rogue_certificate, rogue_key = make_certificates(folder, "untrusted")
    other_certificate, other_key = make_server_certificate(folder, "other", ca_file, ca_key,
                                                           "DNS:other.example")
    servers = [serve(folder, certificate, key), serve(folder, rogue_certificate, rogue_key),
               serve(folder, other_certificate, other_key)]
    print(json.dumps({"port": servers[0].server_port, "untrusted_port": servers[1].server_port,
                      "wrong_name_port": servers[2].server_port, "ca_file": ca_file}),
          flush=True)

    # Until the parent closes our standard input (or goes away), bounded by the lifetime.
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        readable, _, _ = select.select([sys.stdin], [], [], deadline - time.monotonic())
        if readable and not os.read(sys.stdin.fileno(), 4096):
            break
    for server in servers:
        server.shutdown()


if __name__ == "__main__":
    main()
