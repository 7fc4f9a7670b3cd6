"""The calendar sync of the real program against Radicale, and against a scripted WebDAV
server for what Radicale never does; the default page's calendar panel."""
import os
import re
import unittest
from datetime import datetime, timedelta, timezone

from moku_e2e.app import PAGES, wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.dav import CALDAV_ORIGIN, CALDAV_PORT, Radicale, ScriptedServer, add_probe, basic

USER = "alice"
# A colon, a space and letters outside ASCII.
PASSWORD = "pa:ss wörd 密码"

# Reports every answer of the calendar to the test, decoded.
LISTEN = r"""
window.__mokuOnICSData = function (data, error, summary) {
  function text(b) {
    if (!b) return '';
    var bin = atob(b), bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return new TextDecoder().decode(bytes);
  }
  report('ics', { data: text(data), error: error, summary: summary === undefined ? null : text(summary),
                  count: arguments.length });
};
true"""


def sync(recorder, user=USER, password=PASSWORD):
    recorder.run_in_page(f"mokuDesktop.syncFeishuCaldav({user!r}, {password!r}); true")


def summary_figures(summary):
    return dict(part.split("=") for part in summary.split(" "))


class RadicaleTest(MokuTestCase):
    def setUp(self):
        super().setUp()
        self.radicale = Radicale({USER: PASSWORD, "bob": "bob-secret"})
        self.addCleanup(self.radicale.remove)

    def seed(self):
        """Three calendars of alice's, events inside and outside the five-day window, and
        one of bob's that alice must never see."""
        now = datetime.now(timezone.utc).replace(microsecond=0)
        r = self.radicale
        for path, name in (("/alice/work/", "工作"), ("/alice/home/", "家"), ("/alice/empty/", "空")):
            r.make_calendar(USER, PASSWORD, path, name)
        r.make_calendar("bob", "bob-secret", "/bob/private/", "Bob")
        inside = {
            "work-standup": ("/alice/work/", "站会", now + timedelta(hours=2)),
            "work-review": ("/alice/work/", "Design review", now + timedelta(days=2)),
            "home-dentist": ("/alice/home/", "看牙医", now + timedelta(days=3, hours=5)),
            "home-yesterday": ("/alice/home/", "Yesterday's run", now - timedelta(hours=20)),
        }
        outside = {
            "work-far": ("/alice/work/", "Next month", now + timedelta(days=30)),
            "home-old": ("/alice/home/", "Last week", now - timedelta(days=7)),
        }
        for uid, (path, summary, start) in list(inside.items()) + list(outside.items()):
            r.put_event(USER, PASSWORD, path, uid, summary, start)
        r.put_event("bob", "bob-secret", "/bob/private/", "bob-secret-event", "Bob only", now + timedelta(hours=1))
        return inside, outside

    def test_a_sync_discovers_every_calendar_and_delivers_the_events_in_the_window(self):
        inside, outside = self.seed()
        bundle = self.bundle(test_settings=True)
        self.start(bundle)
        self.recorder.run_in_page(LISTEN)
        sync(self.recorder)
        answer = self.recorder.wait_for("ics", timeout=60)
        self.assertEqual(answer["error"], "")
        self.assertEqual(answer["count"], 3)
        for uid in inside:
            self.assertIn(f"UID:{uid}", answer["data"])
        for uid in outside:
            self.assertNotIn(f"UID:{uid}", answer["data"])
        self.assertNotIn("bob-secret-event", answer["data"])
        self.assertIn("SUMMARY:站会", answer["data"])
        figures = summary_figures(answer["summary"])
        self.assertEqual(figures["status"], "207")
        self.assertEqual(figures["cals"], "3")
        self.assertEqual(figures["raw"], str(answer["data"].count("BEGIN:VEVENT")))
        self.assertEqual(figures["raw"], str(len(inside)))
        self.assertEqual(figures["bytes"], str(len(answer["data"].encode("utf-8"))))

        # The discovery chain, as the debug file tells it, in the user's private folder.
        folder = os.path.join(self.home.runtime, "moku")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        with open(os.path.join(folder, "moku-caldav-debug.log"), encoding="utf-8") as f:
            line = f.read()
        # Radicale lists the calendars in an order of its own.
        self.assertRegex(line, "^" + re.escape(f"{answer['summary']} principal={CALDAV_ORIGIN}/alice/ "
                                               f"home={CALDAV_ORIGIN}/alice/ firstCal={CALDAV_ORIGIN}/alice/")
                         + "(work|home|empty)/\n$")
        self.assertNotIn(PASSWORD, line)
        self.assertNotIn("pa:ss", line)
        # Nor does the program say it anywhere.
        moku = self.processes[0]
        self.assertNotIn(basic(USER, PASSWORD)[6:], moku.log())
        self.assertNotIn("pa:ss", moku.log())

    def test_wrong_credentials_get_the_credentials_message(self):
        self.start(self.bundle(test_settings=True))
        self.recorder.run_in_page(LISTEN)
        sync(self.recorder, password="not it")
        answer = self.recorder.wait_for("ics", timeout=60)
        self.assertEqual(answer, {"data": "", "error": "用户名或专属密码不正确", "summary": None, "count": 2})
        self.assertFalse(os.path.exists(os.path.join(self.home.runtime, "moku", "moku-caldav-debug.log")))

    def test_a_stopped_server_gets_the_connection_message(self):
        self.radicale.stop()
        self.start(self.bundle(test_settings=True))
        self.recorder.run_in_page(LISTEN)
        sync(self.recorder)
        answer = self.recorder.wait_for("ics", timeout=60)
        self.assertEqual(answer, {"data": "", "error": "无法连接 127.0.0.1", "summary": None, "count": 2})

    def test_the_default_page_connects_the_calendar_and_lists_the_coming_events(self):
        self.seed()
        bundle = self.bundle(page=None, test_settings=True)
        add_probe(bundle, self.recorder.url, os.path.join(PAGES, "probe", "probe.js"))
        self.start(bundle)
        page = self.recorder.run_in_page
        # The way in: the work assistant's button.
        page("Moku.ui.open('assistant'); document.querySelector('.cal-open').click(); true")
        self.assertFalse(page("document.querySelector('[data-panel=calendar]').hidden"))

        def sign_in(password):
            page(f"""(function () {{
                var f = document.querySelector('.cal-login');
                f.elements.user.value = {USER!r}; f.elements.pass.value = {password!r};
                f.requestSubmit(); return true; }})()""")

        sign_in("wrong")
        status = lambda: page("document.querySelector('.cal-status').textContent")
        self.wait_for_page(lambda: status() == "用户名或专属密码不正确", "the credentials message")
        self.assertFalse(page("document.querySelector('.cal-login').hidden"))

        sign_in(PASSWORD)
        titles = lambda: page("Array.from(document.querySelectorAll('.cal-title')).map(function (e) { return e.textContent; })")
        self.wait_for_page(lambda: len(titles()) == 3, "the coming events")
        # In time order; what ended yesterday and what lies outside the window are left out.
        self.assertEqual(titles(), ["站会", "Design review", "看牙医"])
        self.assertTrue(page("document.querySelector('.cal-login').hidden"))
        self.assertTrue(re.match(r"^(今天|明天) \d+:\d\d$", page("document.querySelector('.cal-when').textContent")))
        # The password is kept nowhere in the page's storage.
        self.assertNotIn("pa:ss", page("JSON.stringify(localStorage)"))

        self.radicale.stop()
        page("document.querySelector('.cal-refresh').click(); true")
        self.wait_for_page(lambda: status() == "无法连接 127.0.0.1", "the connection message")
        # The list stays as it was for a calendar that worked before.
        self.assertEqual(titles(), ["站会", "Design review", "看牙医"])

    def wait_for_page(self, check, what, timeout=60):
        wait_until(check, timeout, what)


def multistatus(*responses):
    return ('<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" '
            'xmlns:C="urn:ietf:params:xml:ns:caldav">' + "".join(responses) + "</D:multistatus>").encode("utf-8")


def response(href, prop=""):
    return f"<D:response><D:href>{href}</D:href><D:propstat><D:prop>{prop}</D:prop></D:propstat></D:response>"


CALENDAR = "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"


def event_data(uid):
    return (f"<C:calendar-data>BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:{uid}\nSUMMARY:{uid}\n"
            "END:VEVENT\nEND:VCALENDAR</C:calendar-data>")


def kind(body):
    text = body.decode("utf-8", "replace")
    for word, name in (("current-user-principal", "principal"), ("calendar-home-set", "home"),
                       ("resourcetype", "listing"), ("time-range", "range"), ("calendar-multiget", "multiget"),
                       ("calendar-query", "open"), ("getetag/></D:prop></D:propfind>", "etag")):
        if word in text:
            return name
    return "?"


class ScriptedDavTest(MokuTestCase):
    """A WebDAV server on the CalDAV origin's port that answers as a script says."""

    def serve(self, answer):
        server = ScriptedServer(answer, port=CALDAV_PORT)
        self.addCleanup(server.stop)
        return server

    def run_sync(self, timeout=90):
        self.start(self.bundle(test_settings=True))
        self.recorder.run_in_page(LISTEN)
        sync(self.recorder)
        return self.recorder.wait_for("ics", timeout=timeout)

    def test_what_radicale_never_does(self):
        other = ScriptedServer(lambda r: (207, [], multistatus(response("/x/away.ics", event_data("away-event")))))
        self.addCleanup(other.stop)
        etag170 = multistatus(response("/calendars/alice/big/"),
                              *[response(f"/calendars/alice/big/{i}.ics", "<D:getetag>\"1\"</D:getetag>")
                                for i in range(170)])
        etag41 = multistatus(*[response(f"/calendars/alice/mid/{i}.ics") for i in range(41)])

        def answer(r):
            k = kind(r.body)
            path = r.path
            if path == "/" and k == "principal":
                return 404, [], b""
            if path == "/.well-known/caldav":
                return 301, [("Location", "/dav/")], b""
            if path == "/dav/":
                return 207, [], multistatus(response("/", "<D:current-user-principal><D:href>"
                                                          f"{CALDAV_ORIGIN}/principals/alice/"
                                                          "</D:href></D:current-user-principal>"))
            if path == "/principals/alice/" and k == "home":
                return 207, [], multistatus(response(path, "<C:calendar-home-set><D:href>/calendars/alice"
                                                           "</D:href></C:calendar-home-set>"))
            if path == "/calendars/alice" and k == "listing":
                return 207, [], multistatus(
                    response("/calendars/alice/", "<D:resourcetype><D:collection/></D:resourcetype>"),
                    response("/calendars/alice", "<D:resourcetype><D:collection/></D:resourcetype>"),
                    response("/calendars/alice/inbox/", "<D:resourcetype><C:schedule-inbox/></D:resourcetype>"),
                    response("/calendars/alice/outbox/", "<D:resourcetype><C:schedule-outbox/></D:resourcetype>"),
                    response("/calendars/alice/big/", CALENDAR), response("/calendars/alice/mid/", CALENDAR),
                    response("/calendars/alice/big/", CALENDAR), response("/calendars/alice/away/", CALENDAR),
                    response("/calendars/alice/latin1/", CALENDAR), response("/calendars/alice/empty/", CALENDAR))
            if path == "/calendars/alice/big/":
                if k == "etag":
                    return 207, [], etag170
                if k == "multiget":
                    return 207, [], multistatus(event_data(f"big-{len(re.findall(b'<D:href>', r.body))}"))
                return 207, [], multistatus()
            if path == "/calendars/alice/mid/":
                if k == "etag":
                    return 207, [], etag41
                if k == "multiget":
                    return 207, [], multistatus(event_data(f"mid-{len(re.findall(b'<D:href>', r.body))}"))
                return 207, [], multistatus()
            if path == "/calendars/alice/away/" and k == "range":
                return 302, [("Location", other.origin + "/x/")], b""
            if path == "/calendars/alice/latin1/" and k in ("range", "open"):
                return 200, [("Content-Type", "text/plain; charset=latin-1")], "BEGIN:VEVENT café".encode("latin-1")
            if path == "/calendars/alice/empty/":
                return 207, [], b""
            return 404, [], b""

        server = self.serve(answer)
        result = self.run_sync()
        self.assertEqual(result["error"], "")
        seen = [(r.method, r.path, kind(r.body)) for r in server.received()]
        self.assertEqual(seen[:6], [
            ("PROPFIND", "/", "principal"), ("PROPFIND", "/.well-known/caldav", "principal"),
            ("PROPFIND", "/dav/", "principal"), ("PROPFIND", "/principals/alice/", "home"),
            ("PROPFIND", "/calendars/alice", "listing"), ("REPORT", "/calendars/alice/big/", "range")])
        # Every request to the origin carries the credentials, the redirected one too.
        for r in server.received():
            self.assertEqual(r.header("Authorization"), basic(USER, PASSWORD), r.path)
            self.assertEqual(r.header("User-Agent"), "MokuPet/1.2 CalDAV")
        dav = [r for r in server.received() if r.path == "/dav/"][0]
        self.assertEqual((dav.method, dav.header("Depth")), ("PROPFIND", "0"))
        # Five calendars: not the home, the inbox, the outbox or a repeat.
        calendars = []
        for method, path, k in seen:
            if k == "range":
                calendars.append(path)
        self.assertEqual(calendars, ["/calendars/alice/big/", "/calendars/alice/mid/", "/calendars/alice/away/",
                                     "/calendars/alice/latin1/", "/calendars/alice/empty/"])
        multigets = [(r.path, len(re.findall(b"<D:href>", r.body))) for r in server.received()
                     if kind(r.body) == "multiget"]
        self.assertEqual(multigets, [("/calendars/alice/big/", 40)] * 4 + [("/calendars/alice/mid/", 40),
                                                                           ("/calendars/alice/mid/", 1)])
        # The other host got the redirected query without the credentials.
        away = other.received()
        self.assertEqual(len(away), 1)
        self.assertEqual((away[0].method, away[0].path, kind(away[0].body)), ("REPORT", "/x/", "range"))
        self.assertIsNone(away[0].header("Authorization"))
        self.assertEqual(away[0].header("Depth"), "1")

        data = result["data"]
        self.assertEqual(data.count("UID:big-40"), 4)
        self.assertEqual(data.count("UID:mid-40"), 1)
        self.assertEqual(data.count("UID:mid-1"), 1)
        self.assertIn("UID:away-event", data)
        self.assertNotIn("café", data)
        self.assertEqual(summary_figures(result["summary"]), {"status": "404", "cals": "5", "raw": "7",
                                                              "bytes": str(len(data.encode("utf-8")))})

    def test_an_answer_slower_than_the_timeout_is_no_connection(self):
        self.serve(lambda r: None)
        result = self.run_sync(timeout=90)
        self.assertEqual(result, {"data": "", "error": "无法连接 127.0.0.1", "summary": None, "count": 2})


if __name__ == "__main__":
    unittest.main()
