"""HTTP requests the page makes through the real program, against a server on loopback."""
import json
import unittest

from moku_e2e.case import MokuTestCase
from moku_e2e.dav import ScriptedServer

# Reports every answer to the test, the body decoded to text.
LISTEN = r"""
window.__mokuOnHttpResponse = function (reqId, ok, status, body, error) {
  var bin = atob(body), bytes = new Uint8Array(bin.length);
  for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  report('http', { reqId: reqId, ok: ok, status: status, body: new TextDecoder().decode(bytes), error: error });
};
true"""


def answer(r):
    if r.path == "/missing":
        return 404, [("Content-Type", "text/html")], "<html><body>没有</body></html>".encode("utf-8")
    if r.path == "/empty":
        return 204, [], b""
    if r.path == "/to-file":
        return 302, [("Location", "file:///etc/passwd")], b""
    if r.path == "/never":
        return None
    seen = {"method": r.method, "body": r.body.decode("utf-8"), "headers": {n: v for n, v in r.headers}}
    return 200, [("Content-Type", "application/json")], json.dumps(seen).encode("utf-8")


class HttpProxyTest(MokuTestCase):
    def setUp(self):
        super().setUp()
        self.server = ScriptedServer(answer)
        self.addCleanup(self.server.stop)
        self.start()
        self.recorder.run_in_page(LISTEN)

    def request(self, **options):
        self.recorder.run_in_page(f"mokuDesktop.httpRequest({json.dumps(options)}); true")

    def answer_for(self, req_id, timeout=30):
        return self.recorder.wait_for("http", lambda d: d["reqId"] == req_id, timeout)

    def test_answers_carry_status_body_and_error(self):
        origin = self.server.origin
        self.request(reqId="404", url=origin + "/missing")
        self.request(reqId="204", url=origin + "/empty")
        self.request(reqId="echo", url=origin + "/echo", method="get", body="x=1",
                     headers={"X-Text": "t", "X-Number": 5})
        self.request(reqId="it's \"quoted\"", url=origin + "/echo", method="POST", body="")
        self.assertEqual(self.answer_for("404"), {"reqId": "404", "ok": False, "status": 404,
                                                 "body": "<html><body>没有</body></html>", "error": "http_err"})
        self.assertEqual(self.answer_for("204"), {"reqId": "204", "ok": True, "status": 204, "body": "", "error": ""})
        echo = self.answer_for("echo")
        self.assertEqual((echo["ok"], echo["status"], echo["error"]), (True, 200, ""))
        seen = json.loads(echo["body"])
        self.assertEqual((seen["method"], seen["body"]), ("get", "x=1"))
        self.assertEqual(seen["headers"].get("X-Text"), "t")
        self.assertNotIn("X-Number", seen["headers"])
        quoted = json.loads(self.answer_for("it's \"quoted\"")["body"])
        self.assertEqual((quoted["method"], quoted["body"]), ("POST", ""))

    def test_only_http_urls_also_after_a_redirect(self):
        self.request(reqId="file", url="file:///etc/passwd")
        self.request(reqId="gopher", url="gopher://127.0.0.1/")
        self.request(reqId="redirected", url=self.server.origin + "/to-file")
        for req_id in ("file", "gopher", "redirected"):
            self.assertEqual(self.answer_for(req_id), {"reqId": req_id, "ok": False, "status": 0, "body": "",
                                                       "error": "invalid_url"})

    def test_a_server_that_never_answers_is_answered_once_after_the_timeout(self):
        self.request(reqId="never", url=self.server.origin + "/never")
        self.assertEqual(self.answer_for("never", timeout=60),
                         {"reqId": "never", "ok": False, "status": 0, "body": "", "error": "http_err"})
        self.request(reqId="after", url=self.server.origin + "/empty")
        self.answer_for("after")
        self.assertEqual(len(self.recorder.events("http")), 2)

    def test_a_hundred_requests_at_once_get_a_hundred_answers(self):
        self.recorder.run_in_page(
            "for (var i = 0; i < 100; i++) mokuDesktop.httpRequest({reqId: 'n' + i, url: "
            + json.dumps(self.server.origin + "/echo") + " + '?' + i}); true")
        self.recorder.wait_for("http", lambda d: len(self.recorder.events("http")) >= 100, 90)
        ids = sorted(e["data"]["reqId"] for e in self.recorder.events("http"))
        self.assertEqual(ids, sorted(f"n{i}" for i in range(100)))
        failed = [e["data"] for e in self.recorder.events("http") if not e["data"]["ok"]]
        self.assertEqual(failed, [])


if __name__ == "__main__":
    unittest.main()
