"""A small HTTP server on loopback that test pages report to and take commands from.

A page loaded from file:// may fetch a loopback server that answers with
Access-Control-Allow-Origin: *, so the page can POST what it saw to /event and fetch
scripts to run from /command.
"""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Recorder:
    def __init__(self):
        self._lock = threading.Condition()
        self._events = []
        self._commands = []
        self._next_id = 0
        recorder = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def handle(self):
                # A page that goes away mid-request is no failure of the test.
                try:
                    super().handle()
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def _answer(self, body=b"", status=200):
                self.send_response(status)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                raw = self.rfile.read(length)
                try:
                    event = json.loads(raw.decode("utf-8"))
                except ValueError:
                    event = {"kind": "unreadable", "data": raw.decode("utf-8", "replace")}
                event["at"] = time.monotonic()
                with recorder._lock:
                    recorder._events.append(event)
                    recorder._lock.notify_all()
                self._answer()

            def do_GET(self):
                if self.path.startswith("/command"):
                    with recorder._lock:
                        pending, recorder._commands = recorder._commands, []
                    self._answer(json.dumps(pending).encode("utf-8"))
                else:
                    self._answer(b"{}", 404)

        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def url(self):
        host, port = self._server.server_address
        return f"http://{host}:{port}"

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def events(self, kind=None):
        with self._lock:
            return [e for e in self._events if kind is None or e.get("kind") == kind]

    def clear(self):
        with self._lock:
            self._events.clear()

    def wait_for(self, kind, where=lambda data: True, timeout=15.0, after=0.0):
        """The first event of `kind` (reported after `after`) whose data satisfies `where`."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for e in self._events:
                    if e.get("kind") == kind and e["at"] >= after and where(e.get("data")):
                        return e.get("data")
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    seen = [(e.get("kind"), e.get("data")) for e in self._events][-20:]
                    raise AssertionError(f"no {kind!r} event within {timeout}s; last events: {seen}")
                self._lock.wait(remaining)

    def run_in_page(self, script, timeout=15.0):
        """Has the probe page evaluate `script` and answers its value (JSON)."""
        with self._lock:
            self._next_id += 1
            command_id = self._next_id
            self._commands.append({"id": command_id, "script": script})
        result = self.wait_for("result", lambda d: d.get("id") == command_id, timeout)
        if "error" in result:
            raise AssertionError(f"page script failed: {result['error']}\n{script}")
        return result.get("value")
