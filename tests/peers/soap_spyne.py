#!/usr/bin/python3
"""A SOAP 1.1 RPC service written with spyne, for the web service tests, on 127.0.0.1.

Run with Debian's /usr/bin/python3 (python3-spyne). Prints "PORT <n>" once listening; exits after
--lifetime seconds or when its standard input closes. Served over HTTP/1.1 with keep-alive by a
small WSGI host on http.server, which also answers GET /_control/stats with the number of client
connections accepted (control connections not counted).

Methods of namespace urn:Test, parameters param1, param2:
  Echo(text) -> text                 Add(a, b) -> a + b            IsPositive(n) -> n > 0
  Fail(text)          a plain SOAP fault (status 500)
  VendorError(n, msg) a fault whose detail holds the vendor Error record (status 500)
"""

import argparse
import http.server
import io
import json
import logging
import socketserver
import sys
import threading

from spyne import Application, Boolean, Integer, ServiceBase, Unicode, rpc
from spyne.model.fault import Fault
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication

logging.disable(logging.CRITICAL)


class TestService(ServiceBase):
    @rpc(Unicode, _returns=Unicode)
    def Echo(ctx, param1):
        return param1

    @rpc(Integer, Integer, _returns=Integer)
    def Add(ctx, param1, param2):
        return param1 + param2

    @rpc(Integer, _returns=Boolean)
    def IsPositive(ctx, param1):
        return param1 > 0

    @rpc(Unicode)
    def Fail(ctx, param1):
        raise Fault(faultcode="Server", faultstring="Plain failure: %s" % param1)

    @rpc(Integer, Unicode)
    def VendorError(ctx, param1, param2):
        error = {"ErrorNumber": str(param1), "ErrorSource": "TestService", "Fatal": "true"}
        if param2:
            error["ErrorMessage"] = param2
        raise Fault(faultcode="Server", faultstring="Vendor failure", detail={"Error": error})


APP = WsgiApplication(Application([TestService], tns="urn:Test",
                                  in_protocol=Soap11(validator=None), out_protocol=Soap11()))

LOCK = threading.Lock()
CONNECTIONS = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        self.counted = False

    def do_GET(self):
        if self.path == "/_control/stats":
            out = json.dumps({"connections": CONNECTIONS[0]}).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(out)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(out)
            self.close_connection = True
            return
        self.serve()

    def do_POST(self):
        self.serve()

    def serve(self):
        if not self.counted:
            self.counted = True
            with LOCK:
                CONNECTIONS[0] += 1
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        environ = {
            "REQUEST_METHOD": self.command,
            "PATH_INFO": self.path.split("?")[0],
            "QUERY_STRING": self.path.partition("?")[2],
            "SERVER_NAME": "127.0.0.1",
            "SERVER_PORT": str(self.server.server_address[1]),
            "SERVER_PROTOCOL": "HTTP/1.1",
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(length),
            "wsgi.input": io.BytesIO(body),
            "wsgi.errors": sys.stderr,
            "wsgi.version": (1, 0),
            "wsgi.url_scheme": "http",
            "wsgi.multithread": True,
            "wsgi.multiprocess": False,
            "wsgi.run_once": False,
        }
        for name, value in self.headers.items():
            environ["HTTP_" + name.upper().replace("-", "_")] = value
        answer = {}

        def start_response(status, headers, exc_info=None):
            answer["status"] = status
            answer["headers"] = headers

        payload = b"".join(APP(environ, start_response))
        code, _, reason = answer["status"].partition(" ")
        self.send_response(int(code), reason)
        for name, value in answer["headers"]:
            if name.lower() not in ("content-length", "connection"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 256


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lifetime", type=float, default=120.0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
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
