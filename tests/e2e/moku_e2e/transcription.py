"""Stands in for the speech-transcription service on the loopback origin the test build
uses: checks each upload's form and WAV file and answers with a fixed transcript."""
import json
import re
import struct
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = 27811
PATH = "/api/paas/v4/audio/transcriptions"


def read_upload(headers, body):
    """The WAV file of a transcription form, and what is wrong with the request."""
    problems = []
    content_type = headers.get("Content-Type", "")
    m = re.fullmatch(r"multipart/form-data; boundary=(----MokuBoundary\d{1,10})", content_type)
    if not m:
        return None, [f"content type {content_type!r}"]
    b = m.group(1).encode()
    head = (b"--" + b + b'\r\nContent-Disposition: form-data; name="model"\r\n\r\nglm-asr-2512\r\n' +
            b"--" + b + b'\r\nContent-Disposition: form-data; name="file"; filename="voice.wav"\r\n' +
            b"Content-Type: audio/wav\r\n\r\n")
    tail = b"\r\n--" + b + b"--\r\n"
    if not body.startswith(head) or not body.endswith(tail):
        return None, ["the form's parts or boundaries"]
    wav = body[len(head):-len(tail)]
    if len(wav) < 44:
        return None, ["a WAV file shorter than its header"]
    (riff, riff_size, wave_fmt, fmt_size, audio_format, channels, rate, byte_rate, align, bits, data,
     data_size) = struct.unpack("<4sI8sIHHIIHH4sI", wav[:44])
    expected = (b"RIFF", len(wav) - 8, b"WAVEfmt ", 16, 1, 1, 16000, 32000, 2, 16, b"data", len(wav) - 44)
    actual = (riff, riff_size, wave_fmt, fmt_size, audio_format, channels, rate, byte_rate, align, bits, data,
              data_size)
    if actual != expected:
        problems.append(f"WAV header {actual} instead of {expected}")
    return wav, problems


class TranscriptionStandIn:
    def __init__(self, delay=0.0, answer=None):
        self.delay = delay
        self.answer = answer if answer is not None else {"text": " 你好 \n"}
        self._lock = threading.Condition()
        self._uploads = []
        stand_in = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                wav, problems = read_upload(self.headers, body)
                if self.path != PATH:
                    problems.append(f"path {self.path}")
                upload = {"headers": list(self.headers.items()), "wav": wav, "problems": problems,
                          "at": time.monotonic()}
                with stand_in._lock:
                    stand_in._uploads.append(upload)
                    stand_in._lock.notify_all()
                time.sleep(stand_in.delay)
                answer = stand_in.answer if not problems else {"error": problems}
                reply = json.dumps(answer, ensure_ascii=False).encode("utf-8")
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(reply)))
                    self.end_headers()
                    self.wfile.write(reply)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program gave up waiting

        self._server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def uploads(self):
        with self._lock:
            return list(self._uploads)

    def wait_for_upload(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        with self._lock:
            while not self._uploads:
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("nothing was uploaded")
                self._lock.wait(remaining)
            return self._uploads[0]

    def close(self):
        self._server.shutdown()
        self._server.server_close()
