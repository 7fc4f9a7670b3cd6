#!/bin/sh
# Runs dev/checks.js against a copy of the page in WebKitGTK's MiniBrowser under Xvfb.
# Usage: web/dev/run-checks.sh [display]   (default :77). Takes about a minute.
# Prints the result line; exit status 0 when every check passed.
set -u
DISP="${1:-:77}"
WEB="$(cd "$(dirname "$0")/.." && pwd)"
MINI=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
WORK="$(mktemp -d /tmp/moku-checks.XXXXXX)"

# The copy loads the fake bridge before the page's scripts and the checks after them.
cp -r "$WEB/css" "$WEB/js" "$WEB/assets" "$WEB/index.html" "$WEB/dev/stub.js" "$WEB/dev/checks.js" "$WORK/"
sed -i 's#<script src="js/store.js"></script>#<script src="stub.js"></script>\n<script src="js/store.js"></script>#; s#</body>#<script src="checks.js"></script>\n</body>#' "$WORK/index.html"

Xvfb "$DISP" -screen 0 1280x800x24 >/dev/null 2>&1 &
XVFB=$!
sleep 1
DISPLAY="$DISP" WEBKIT_DISABLE_DMABUF_RENDERER=1 "$MINI" "file://$WORK/index.html" >/dev/null 2>&1 &
MB=$!

title() { DISPLAY="$DISP" xdotool search --name "$1" getwindowname 2>/dev/null | head -n 1; }
result=""
for _ in $(seq 1 180); do
  sleep 1
  result="$(title '^DONE ')"
  [ -n "$result" ] && break
  # keep a picture of the phase 1 results before the reload
  [ -z "$(title '^PHASE1 ')" ] || [ -f "$WORK/phase1.png" ] || DISPLAY="$DISP" import -window root "$WORK/phase1.png" 2>/dev/null
done

kill "$MB" "$XVFB" 2>/dev/null
echo "${result:-TIMEOUT (no result from the page)}"
[ -f "$WORK/phase1.png" ] && echo "screenshot of the phase 1 list: $WORK/phase1.png"
case "$result" in
  "DONE ALL OK RESTORED OK") exit 0 ;;
  *) exit 1 ;;
esac
