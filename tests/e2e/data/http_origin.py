#!/usr/bin/env python3
"""A small origin for the scripts' HTTP requests in the end-to-end tests.

Listens on a free loopback port (HTTPS with --tls CERT KEY) and prints "PORT <n>" once ready. Routes:
/hello, /echo (GET or POST: the method and the body), /redirect (to /hello), /loop (redirects to itself),
/tofile (redirects to a file URL), /hold (answers once /release was asked), anything else 404.
"""
import http.server
import ssl
import sys
import threading

released = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", location=None):
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            # A request the server cancelled has closed its connection.
            self.close_connection = True

    def do_GET(self):
        if self.path == "/hello":
            self.reply(200, b"hello")
        elif self.path == "/echo":
            self.reply(200, b"GET")
        elif self.path == "/redirect":
            self.reply(302, location="/hello")
        elif self.path == "/loop":
            self.reply(302, location="/loop")
        elif self.path == "/tofile":
            self.reply(302, location="file:///etc/hostname")
        elif self.path == "/hold":
            released.wait(30)
            self.reply(200, b"held")
        elif self.path == "/release":
            released.set()
            self.reply(200, b"released")
        else:
            self.reply(404, b"missing")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/echo":
            self.reply(200, b"POST " + body)
        else:
            self.reply(404, b"missing")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
