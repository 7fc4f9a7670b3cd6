#!/usr/bin/python3
"""Stands in for the user's web browser: tells the test's recorder (the first argument) each
address it was asked to open, as a "browser" event, and ends."""
import json
import sys
import urllib.request

recorder, *addresses = sys.argv[1:]
for address in addresses:
    body = json.dumps({"kind": "browser", "data": {"uri": address}}).encode("utf-8")
    urllib.request.urlopen(urllib.request.Request(recorder + "/event", data=body, method="POST"), timeout=10).read()
