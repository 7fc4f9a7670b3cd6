"""The pet's page stays: the top frame never leaves the page folder. A web link the user
clicks opens in the default browser; whatever else would replace the page is refused."""
import json
import os
import unittest

from moku_e2e.app import wait_until
from moku_e2e.case import MokuTestCase
from moku_e2e.helpers import install_fake_browser, settle
from moku_e2e.pet import install_hit_test
from moku_e2e.shape import takes_clicks


class NavigationTest(MokuTestCase):
    def setUp(self):
        super().setUp()
        # A pointer left where an earlier test put it would not move when put there again.
        self.x.move_pointer(5, 5)
        install_fake_browser(self.home.path, self.recorder.url)

    def assert_the_page_stayed(self, moku):
        """The probe page, loaded once, still answers from where it was loaded."""
        settle(1.5)
        self.assertTrue(moku.alive())
        self.assertEqual(self.recorder.run_in_page("location.pathname.split('/').pop()"), "index.html")
        self.assertEqual(self.recorder.run_in_page("typeof window.mokuDesktop"), "object")
        self.assertEqual(len(self.recorder.events("loaded")), 1)

    def test_the_page_cannot_send_itself_away(self):
        bundle = self.bundle()
        # A page outside the page folder: it reports what it got if it is ever shown.
        stranger = os.path.join(bundle.root, "stranger.html")
        with open(stranger, "w") as f:
            f.write(f"""<script>
              var info = {{ mokuDesktop: typeof window.mokuDesktop, handlers: typeof window.webkit.messageHandlers }};
              try {{ window.webkit.messageHandlers.moku.postMessage({{type: 'quitApp'}}); info.posted = true; }}
              catch (e) {{ info.posted = false; }}
              fetch('{self.recorder.url}/event', {{method: 'POST', body: JSON.stringify({{kind: 'stranger', data: info}})}});
            </script>""")
        moku = self.start(bundle)
        elsewhere = self.recorder.url + "/elsewhere"
        # A page that answers, one that does not (a failed load shows no error page either),
        # a file elsewhere, and documents made up on the spot.
        targets = [json.dumps(t) for t in (elsewhere, "http://127.0.0.1:47999/", "file://" + stranger, "about:blank",
                                           "data:text/html,<p>gone</p>", "mailto:someone@example.com")]
        targets.append("URL.createObjectURL(new Blob(['<p>gone</p>'], {type: 'text/html'}))")
        for target in targets:
            # Later than the report of this command's result: a navigation that starts stops
            # the page's loads in flight, even one refused once its response is in.
            self.recorder.run_in_page(f"setTimeout(function () {{ location.href = {target}; }}, 500); true")
            # One at a time: a navigation would cut short the one before.
            settle(1.5)
            self.assertEqual(self.recorder.run_in_page("location.pathname.split('/').pop()"), "index.html", target)
        # A link clicked by the page's own script, and a window it opens itself.
        self.recorder.run_in_page(f"""setTimeout(function () {{
            var a = document.createElement('a');
            a.href = {json.dumps(elsewhere)};
            document.body.appendChild(a);
            a.click();
            window.open({json.dumps(elsewhere)});
            window.open({json.dumps(elsewhere)}, '_top');
          }}, 500); true""")
        self.assert_the_page_stayed(moku)
        self.assertEqual(self.recorder.events("stranger"), [])
        self.assertEqual(self.recorder.events("browser"), [])

    def test_reloads_fragments_and_the_pets_other_pages_stay_allowed(self):
        bundle = self.bundle()
        with open(os.path.join(bundle.path, "Resources", "web", "second.html"), "w") as f:
            f.write(f"""<script>
              fetch('{self.recorder.url}/event',
                    {{method: 'POST', body: JSON.stringify({{kind: 'second', data: typeof window.mokuDesktop}})}});
            </script>""")
        self.start(bundle)
        self.recorder.run_in_page("location.hash = 'wardrobe'; true")
        self.assertEqual(self.recorder.run_in_page("location.hash"), "#wardrobe")
        self.recorder.run_in_page("setTimeout(function () { location.reload(); }, 500); true")
        wait_until(lambda: len(self.recorder.events("ready")) == 2, 20, "the page to load again")
        self.recorder.run_in_page("setTimeout(function () { location.href = 'second.html'; }, 500); true")
        self.assertEqual(self.recorder.wait_for("second"), "object")

    def test_a_web_link_the_user_clicks_opens_in_the_browser(self):
        moku = self.start()
        window = self.pet_window()
        install_hit_test(self.recorder, "true")  # the whole window is the pet: it takes the clicks
        links = [("web", "http://127.0.0.1:47999/outside?q=1", ""), ("blank", "https://example.com/new", "_blank"),
                 ("mail", "mailto:someone@example.com", ""), ("file", "file:///etc/hostname", "")]
        self.recorder.run_in_page(f"""{json.dumps(links)}.forEach(function (link, i) {{
            var a = document.createElement('a');
            a.href = link[1];
            if (link[2]) a.target = link[2];
            a.style.cssText = 'position: absolute; display: block; left: 700px; width: 200px; height: 80px; '
                + 'background: #3d5a80; top: ' + (100 + i * 120) + 'px';
            document.body.appendChild(a);
          }}); true""")
        for i, (_, address, _) in enumerate(links):
            point = (800 + i, 140 + i * 120)
            self.x.move_pointer(*point)
            self.recorder.wait_for("hit", lambda d: d == {"x": point[0], "y": point[1]})
            wait_until(lambda: takes_clicks(self.x.name, window), 10, "the window to take clicks")
            self.x.click()
            if address.startswith("http"):
                self.recorder.wait_for("browser", lambda d: d == {"uri": address}, timeout=20)
        self.assert_the_page_stayed(moku)
        self.assertEqual([e["data"]["uri"] for e in self.recorder.events("browser")],
                         ["http://127.0.0.1:47999/outside?q=1", "https://example.com/new"])


if __name__ == "__main__":
    unittest.main()
