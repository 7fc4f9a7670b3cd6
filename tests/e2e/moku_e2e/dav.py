"""Peers for the calendar and the HTTP proxy: Radicale, a scripted WebDAV server, and a
small HTTP server on loopback that records what arrived."""
import base64
import http.client
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .processes import stop_process

# The CalDAV origin of the program built with the tests' settings.
CALDAV_HOST = "127.0.0.1"
CALDAV_PORT = 27812
CALDAV_ORIGIN = f"http://{CALDAV_HOST}:{CALDAV_PORT}"


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode("utf-8")).decode("ascii")


def wait_for_port(host, port, timeout=30.0, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process is not None and process.poll() is not None:
            raise AssertionError(f"the server ended early with status {process.returncode}")
        try:
            with socket.create_connection((host, port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise AssertionError(f"nothing listens on {host}:{port} after {timeout}s")


def wait_for_free_port(host, port, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, port))
                return
            except OSError:
                time.sleep(0.2)
    raise AssertionError(f"{host}:{port} stays taken")


class Radicale:
    """Radicale on the CalDAV origin's port, htpasswd authentication, its own storage."""

    def __init__(self, users):
        self.root = tempfile.mkdtemp(prefix="moku-e2e-radicale-")
        users_file = os.path.join(self.root, "users")
        for i, (user, password) in enumerate(users.items()):
            subprocess.run(["htpasswd", "-b", "-m"] + (["-c"] if i == 0 else []) + [users_file, user, password],
                           check=True, capture_output=True)
        config = os.path.join(self.root, "config")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""[server]
hosts = {CALDAV_HOST}:{CALDAV_PORT}
[auth]
type = htpasswd
htpasswd_filename = {users_file}
htpasswd_encryption = md5
delay = 0
[rights]
type = owner_only
[storage]
filesystem_folder = {os.path.join(self.root, "collections")}
[logging]
level = info
""")
        wait_for_free_port(CALDAV_HOST, CALDAV_PORT)
        self.log_path = os.path.join(self.root, "radicale.log")
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(["radicale", "--config", config], stdout=self._log, stderr=subprocess.STDOUT)
        wait_for_port(CALDAV_HOST, CALDAV_PORT, process=self.process)

    def request(self, method, path, user, password, body=b"", headers=None):
        connection = http.client.HTTPConnection(CALDAV_HOST, CALDAV_PORT, timeout=30)
        all_headers = {"Authorization": basic(user, password)}
        all_headers.update(headers or {})
        connection.request(method, path, body=body, headers=all_headers)
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        return answer.status, data

    def make_calendar(self, user, password, path, name):
        body = f"""<?xml version="1.0" encoding="utf-8"?>
<C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <D:set><D:prop><D:displayname>{name}</D:displayname></D:prop></D:set>
</C:mkcalendar>""".encode("utf-8")
        status, data = self.request("MKCALENDAR", path, user, password, body,
                                    {"Content-Type": "application/xml; charset=utf-8"})
        if status != 201:
            raise AssertionError(f"MKCALENDAR {path}: {status} {data!r}")

    def put_event(self, user, password, path, uid, summary, start, hours=1):
        """`start`: an aware UTC datetime."""
        end = start.timestamp() + hours * 3600
        fmt = "%Y%m%dT%H%M%SZ"
        text = "\r\n".join([
            "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//moku-e2e//EN", "BEGIN:VEVENT", f"UID:{uid}",
            f"DTSTAMP:{start.strftime(fmt)}", f"DTSTART:{start.strftime(fmt)}",
            f"DTEND:{datetime.fromtimestamp(end, timezone.utc).strftime(fmt)}", f"SUMMARY:{summary}",
            "END:VEVENT", "END:VCALENDAR", ""])
        status, data = self.request("PUT", f"{path}{uid}.ics", user, password, text.encode("utf-8"),
                                    {"Content-Type": "text/calendar; charset=utf-8"})
        if status not in (201, 204):
            raise AssertionError(f"PUT {path}{uid}.ics: {status} {data!r}")

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        stop_process(self.process)
        self._log.close()

    def remove(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)


class Received:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers  # [(name, value)] as sent
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None


class BurstHTTPServer(ThreadingHTTPServer):
    """Takes a burst of connections at once (the page may start a hundred requests
    together); socketserver's default backlog of 5 drops SYNs under load."""
    request_queue_size = 128


class ScriptedServer:
    """An HTTP server on loopback whose `answer(received)` returns (status, headers, body
    bytes), or None to never answer. Every request is kept."""

    def __init__(self, answer, host="127.0.0.1", port=0):
        self.requests = []
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one_request(self):
                try:
                    self.raw_requestline = self.rfile.readline(65537)
                    if not self.raw_requestline or not self.parse_request():
                        self.close_connection = True
                        return
                    length = int(self.headers.get("Content-Length", "0") or 0)
                    body = self.rfile.read(length) if length else b""
                    received = Received(self.command, self.path, list(self.headers.items()), body)
                    with server._lock:
                        server.requests.append(received)
                    reply = answer(received)
                    if reply is None:
                        server._stopping.wait()
                        self.close_connection = True
                        return
                    status, headers, data = reply
                    self.send_response(status)
                    for name, value in headers:
                        self.send_header(name, value)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True

        if port:
            wait_for_free_port(host, port)
        self._server = BurstHTTPServer((host, port), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def origin(self):
        host, port = self._server.server_address
        return f"http://{host}:{port}"

    def received(self):
        with self._lock:
            return list(self.requests)

    def stop(self):
        self._stopping.set()
        self._server.shutdown()
        self._server.server_close()


def add_probe(bundle, recorder_url, probe_js):
    """Gives the bundle's own page the probe's reporting and command loop, after its own scripts."""
    web = os.path.join(bundle.path, "Resources", "web")
    with open(probe_js, encoding="utf-8") as f:
        probe = f.read()
    with open(os.path.join(web, "probe.js"), "w", encoding="utf-8") as f:
        f.write(probe)
    index = os.path.join(web, "index.html")
    with open(index, encoding="utf-8") as f:
        page = f.read()
    hook = ("<script>window.RECORDER = '" + recorder_url + "'; window.report = function (kind, data) {"
            " return fetch(RECORDER + '/event', { method: 'POST', body: JSON.stringify({ kind: kind, data: data }) })"
            ".catch(function () {}); };</script>\n<script src=\"probe.js\"></script>\n</body>")
    with open(index, "w", encoding="utf-8") as f:
        f.write(page.replace("</body>", hook))
