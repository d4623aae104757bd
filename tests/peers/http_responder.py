#!/usr/bin/python3
"""A scripted HTTP server for the client tests, on 127.0.0.1 and a free port.

Prints "PORT <n>" once listening. Exits after --lifetime seconds, or when its standard input
closes (the test that started it is gone).

Control requests (on their own connections, not counted as client connections):
  POST /_control/script   body: one JSON answer script, queued for the next client request
  GET  /_control/last     the exact bytes of the last client request (head and body)
  GET  /_control/stats    JSON {"connections": accepted client connections, "requests": n}
  POST /_control/reset    forgets scripts, requests and counts

Every other request takes the next queued script, or without one is echoed back as text/xml.
A script is a JSON object with any of:
  status, reason    status line (default 200 OK)
  headers           list of [name, value] (default Content-Type text/xml; charset=utf-8)
  body              text, sent as ISO-8859-1 bytes (code points up to 255)
  body_b64          the body as base64 (for any bytes)
  chunks            list of texts: the body is sent chunked, one chunk each
  chunk_delay_ms    wait this long before each chunk (a trickled answer)
  endless           send a chunked body of 64 KiB chunks until the client goes (at most 4 GiB)
  raw_b64           the whole answer as base64, sent as it is (status line included)
  delay_ms          wait before answering
  body_delay_ms     send the head at once, wait this long, then send the body
  cut_after         send only this many bytes of the answer, then close the connection
  no_answer         read the request, then close without answering
  close             close the connection after the answer
  idle_close_ms     keep the connection open that long after the answer, then close it
"""

import argparse
import base64
import http.server
import json
import socket
import socketserver
import ssl
import sys
import threading
import time


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        self.scripts = []
        self.last = b""
        self.connections = 0
        self.requests = 0


STATE = State()


class Tee:
    """Wraps the request's input file and keeps every byte read."""

    def __init__(self, f):
        self.f = f
        self.seen = bytearray()

    def readline(self, *args):
        line = self.f.readline(*args)
        self.seen += line
        return line

    def read(self, *args):
        data = self.f.read(*args)
        self.seen += data
        return data

    def close(self):
        self.f.close()

    def __getattr__(self, name):
        return getattr(self.f, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.rfile = Tee(self.rfile)
        self.counted = False
        self.control = None
        self.idle_close = None

    def handle(self):
        self.close_connection = True
        self.rfile.seen = bytearray()
        self.handle_one_request()
        while not self.close_connection:
            if self.idle_close is not None:
                # Wait for the next request only this long, then drop the connection while idle.
                delay, self.idle_close = self.idle_close, None
                self.connection.settimeout(delay)
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        break
                except (socket.timeout, OSError):
                    break
                self.connection.settimeout(None)
            self.rfile.seen = bytearray()
            self.handle_one_request()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def dispatch(self):
        body = self.read_body()
        if self.path.startswith("/_control/") and self.control is not False:
            self.control = True
            return self.do_control(body)
        self.control = False
        with STATE.lock:
            if not self.counted:
                self.counted = True
                STATE.connections += 1
            STATE.requests += 1
            STATE.last = bytes(self.rfile.seen)
            script = STATE.scripts.pop(0) if STATE.scripts else None
        self.answer(script, body)

    def do_control(self, body):
        what = self.path[len("/_control/"):]
        out = b""
        with STATE.lock:
            if what == "script":
                STATE.scripts.append(json.loads(body.decode("utf-8")))
            elif what == "last":
                out = STATE.last
            elif what == "stats":
                out = json.dumps({"connections": STATE.connections, "requests": STATE.requests}).encode()
            elif what == "reset":
                STATE.reset()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(out)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(out)
        self.close_connection = True

    def answer(self, script, request_body):
        if script is None:
            script = {"body_b64": base64.b64encode(request_body).decode()}
        if script.get("delay_ms"):
            time.sleep(script["delay_ms"] / 1000.0)
        if script.get("no_answer"):
            self.close_connection = True
            return
        if script.get("endless"):
            return self.send_endless()
        if "raw_b64" in script:
            data = base64.b64decode(script["raw_b64"])
        else:
            status = script.get("status", 200)
            reason = script.get("reason", "OK")
            headers = script.get("headers", [["Content-Type", "text/xml; charset=utf-8"]])
            head = "HTTP/1.1 %d %s\r\n" % (status, reason)
            for name, value in headers:
                head += "%s: %s\r\n" % (name, value)
            if "chunks" in script and script.get("chunk_delay_ms"):
                return self.send_trickled(head, script["chunks"], script["chunk_delay_ms"] / 1000.0)
            if "chunks" in script:
                head += "Transfer-Encoding: chunked\r\n\r\n"
                payload = b""
                for chunk in script["chunks"]:
                    piece = chunk.encode("latin-1")
                    payload += b"%x\r\n%s\r\n" % (len(piece), piece)
                payload += b"0\r\n\r\n"
            else:
                if "body_b64" in script:
                    payload = base64.b64decode(script["body_b64"])
                else:
                    payload = script.get("body", "").encode("latin-1")
                head += "Content-Length: %d\r\n\r\n" % len(payload)
            if script.get("body_delay_ms"):
                self.wfile.write(head.encode("latin-1"))
                self.wfile.flush()
                time.sleep(script["body_delay_ms"] / 1000.0)
                head = ""
            data = head.encode("latin-1") + payload
        cut = script.get("cut_after")
        if cut is not None:
            self.wfile.write(data[:cut])
            self.wfile.flush()
            time.sleep(0.05)
            self.close_connection = True
            return
        self.wfile.write(data)
        self.wfile.flush()
        if script.get("close"):
            self.close_connection = True
        elif script.get("idle_close_ms") is not None:
            self.idle_close = script["idle_close_ms"] / 1000.0


    def send_trickled(self, head, chunks, delay):
        self.wfile.write((head + "Transfer-Encoding: chunked\r\n\r\n").encode("latin-1"))
        self.wfile.flush()
        try:
            for chunk in chunks:
                time.sleep(delay)
                piece = chunk.encode("latin-1")
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError:
            self.close_connection = True

    def send_endless(self):
        self.close_connection = True
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n")
        piece = b"<a>" + b"x" * (65536 - 7) + b"</a>"
        chunk = b"%x\r\n%s\r\n" % (len(piece), piece)
        try:
            for _ in range(65536):
                self.wfile.write(chunk)
        except OSError:
            pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256

    def handle_error(self, request, client_address):
        # A client that goes away in the middle of an answer is part of the tests: no trace.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_stdin():
        try:
            sys.stdin.read()
        finally:
            server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
