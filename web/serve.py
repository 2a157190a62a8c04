#!/usr/bin/env python3
"""A static server for the page and its data folders: any static server that
sends ETag or Last-Modified will do; this one sends both and answers a
conditional request for an unchanged file with 304 and no body, so screens
that poll the show's text cost next to nothing.

usage: serve.py FOLDER PORT [--isolated]
  --isolated  the two headers that make the page cross-origin isolated (its
              clock then reads in microseconds; only the benchmark needs it)
Binds 127.0.0.1 only.
"""
import functools
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    isolated = False
    etag = None

    def send_head(self):
        # The version is the file's modification time to the nanosecond and
        # its size: a text saved twice within a second is still two versions.
        self.etag = None
        path = self.translate_path(self.path)
        if os.path.isfile(path):
            try:
                st = os.stat(path)
            except OSError:
                st = None
            if st is not None:
                etag = '"%x-%x"' % (st.st_mtime_ns, st.st_size)
                asked = self.headers.get("If-None-Match")
                if asked and (asked.strip() == "*" or etag in [t.strip() for t in asked.split(",")]):
                    self.send_response(http.HTTPStatus.NOT_MODIFIED)
                    self.send_header("ETag", etag)
                    self.end_headers()
                    return None
                self.etag = etag
        # With If-None-Match asked, the base class leaves If-Modified-Since alone.
        return super().send_head()

    def end_headers(self):
        if self.etag:
            self.send_header("ETag", self.etag)
            self.etag = None
        if self.isolated:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print("usage: serve.py FOLDER PORT [--isolated]", file=sys.stderr)
        return 2
    Handler.isolated = "--isolated" in sys.argv[1:]
    handler = functools.partial(Handler, directory=args[0])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(args[1])), handler)
    server.daemon_threads = True
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
