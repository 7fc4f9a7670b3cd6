"""The bundle's own page (the default pet) taking scripts from the test like the probe page."""
import json
import os

from .app import PAGES

# Goes into the page before its scripts: the saved settings it starts with, and the probe's
# report function.
_SETUP = """<script>
localStorage.setItem('moku.settings', JSON.stringify(%s));
window.RECORDER = '%s';
window.report = function (kind, data) {
  return fetch(RECORDER + '/event', { method: 'POST', body: JSON.stringify({ kind: kind, data: data }) })
    .catch(function () {});
};
</script>
"""
# The page's own defaults: the pet strolls now and then, at a normal pace, middle-sized.
SETTINGS = {"walk": True, "speed": "normal", "size": "100", "perch": False}


def probe_the_default_page(bundle, recorder_url, **settings):
    """Gives the bundle's page the probe's script and starts it with SETTINGS changed by
    `settings` (perch=True: perching on, walk=False: the pet stays where it is)."""
    web = os.path.join(bundle.path, "Resources", "web")
    with open(os.path.join(PAGES, "probe", "probe.js"), encoding="utf-8") as f:
        probe = f.read()
    with open(os.path.join(web, "probe.js"), "w", encoding="utf-8") as f:
        f.write(probe)
    index = os.path.join(web, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    setup = _SETUP % (json.dumps(dict(SETTINGS, **settings)), recorder_url)
    html = html.replace('<script src="js/store.js">', setup + '<script src="js/store.js">', 1)
    html = html.replace("</body>", '<script src="probe.js"></script>\n</body>', 1)
    with open(index, "w", encoding="utf-8") as f:
        f.write(html)
