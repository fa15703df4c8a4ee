#!/usr/bin/python3
"""velkd's web page in a real browser: the distribution's headless Chromium,
driven over its DevTools protocol, against a real velkd and a termsim
terminal. The page loads and shows the terminal online, a swipe appears live,
a card blocked on the page is denied at the next call, and text from the
store that looks like markup is shown as text, never run.

  browser_test.py --velkd PATH --termsim PATH [--screenshot FILE.png]
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # Debian's python3-websocket

READ = "r3ad-t0ken-browser"
ADMIN = "adm1n-t0ken-browser"
EVIL = "<script>window.pwned=1</script><img src=x onerror=pwned=2>"
CARD = 0x1A2B3C4D


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def call(port, address, sequence, card):
    """A terminal's call with a real-time record; the answer's payload byte."""
    record = struct.pack("<I", sequence) + struct.pack(">I", card) + bytes(20)
    frame = bytes([0xA5, 0xA5, address, 0, 31, 0, 0x03]) + record
    total = sum(frame[6:])
    frame += bytes([total & 0xFF, (total >> 8) & 0xFF])
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(frame)
        reply = b""
        while len(reply) < 10:
            chunk = s.recv(64)
            if not chunk:
                break
            reply += chunk
    return reply[7] if len(reply) >= 10 else -1


def api(port, method, path, body=None, token=ADMIN):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=data, method=method)
    req.add_header("Authorization", "Bearer " + token)
    req.add_header("Content-Type", "application/json")
    with urllib.request.urlopen(req, timeout=10) as res:
        return json.loads(res.read())


class Browser:
    """Headless Chromium and one page of it over the DevTools protocol."""

    def __init__(self, folder):
        self.profile = os.path.join(folder, "chromium")
        self.proc = subprocess.Popen(
            ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
             "--user-data-dir=" + self.profile, "--window-size=1400,1000", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "chromium.log"), "w"))
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        port = wait_for("Chromium's DevTools port", lambda: os.path.exists(port_file)
                        and open(port_file).read().split("\n")[0], 60)
        pages = wait_for("a page", lambda: [t for t in json.loads(urllib.request.urlopen(
            "http://127.0.0.1:%s/json/list" % port, timeout=5).read()) if t["type"] == "page"])
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30,
                                              suppress_origin=True)
        self.next_id = 0
        self.send("Page.enable")
        self.send("Runtime.enable")

    def send(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise AssertionError(method + ": " + json.dumps(msg["error"]))
                return msg.get("result", {})

    def eval(self, expression):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                      awaitPromise=True)
        if "exceptionDetails" in r:
            raise AssertionError(expression + ": " + json.dumps(r["exceptionDetails"]))
        return r["result"].get("value")

    def text(self, selector):
        return self.eval("(document.querySelector(%s) || {}).textContent || ''"
                         % json.dumps(selector))

    def close(self):
        try:
            self.ws.close()
        finally:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velkd", required=True)
    parser.add_argument("--termsim", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="velkd_browser")
    procs, browser = [], None
    try:
        sim_log = open(os.path.join(folder, "termsim.log"), "w")
        procs.append(subprocess.Popen([args.termsim, "--fleet", "1", "--base-port", "0",
                                       "--records", "0"], stdin=subprocess.PIPE, stdout=sim_log,
                                      stderr=sim_log))
        where = wait_for("termsim", lambda: re.search(r"terminal 1 on tcp (\S+)",
                                                      open(sim_log.name).read())).group(1)
        with open(os.path.join(folder, "terminals"), "w") as f:
            f.write("tcp %s 1\n" % where)
        tokens = os.path.join(folder, "tokens")
        with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("%s read\n%s admin\n" % (READ, ADMIN))
        http, listen = free_port(), free_port()
        config = os.path.join(folder, "v.conf")
        with open(config, "w") as f:
            f.write("store = sqlite:v.db\nterminals = terminals\nlisten = %d\n"
                    "http_listen = 127.0.0.1:%d\ntokens = tokens\npoll_interval_ms = 300\n"
                    "default_decision = deny\n" % (listen, http))
        # Text that looks like markup, put in by the admin command.
        velkd = [args.velkd, "--config", config]
        subprocess.run(velkd + ["schedules", "set", "day", "always"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(velkd + ["groups", "set", EVIL, "day"], check=True,
                       stdout=subprocess.DEVNULL)
        log = open(os.path.join(folder, "velkd.log"), "w")
        procs.append(subprocess.Popen(velkd, stdout=log, stderr=log))
        wait_for("velkd", lambda: "velkd: ready" in open(log.name).read())
        api(http, "PUT", "/api/v1/groups/staff", {"schedule": "day"})
        api(http, "POST", "/api/v1/cards", {"card": "%08X" % CARD, "group": "staff"})
        api(http, "POST", "/api/v1/cards", {"card": "0000BEEF", "group": EVIL})

        browser = Browser(folder)
        browser.send("Page.navigate", url="http://127.0.0.1:%d/" % http)
        wait_for("the page", lambda: browser.eval("document.readyState") == "complete")
        browser.eval("document.getElementById('token').value = %s;"
                     "document.getElementById('login').requestSubmit(); true" % json.dumps(ADMIN))
        wait_for("the terminal online", lambda: "online" in browser.text("#terminals tbody"))
        wait_for("the stream live", lambda: browser.text("#stream") == "live")

        # A swipe appears live.
        assert call(listen, 1, 1, CARD) == 0x00
        wait_for("the swipe on the page", lambda: browser.eval(
            "[...document.querySelectorAll('#events tbody tr')].some(r => "
            "r.textContent.includes('1A2B3C4D') && r.textContent.includes('allow'))"))

        # Blocked on the page: the next call is denied, and shows so.
        browser.eval("document.getElementById('query').value = '1A2B3C4D';"
                     "document.getElementById('search').requestSubmit(); true")
        wait_for("the card found", lambda: browser.eval(
            "!!document.querySelector('#cards tr[data-card=\"1A2B3C4D\"] button')"))
        browser.eval("document.querySelector('#cards tr[data-card=\"1A2B3C4D\"] button').click();"
                     "true")
        wait_for("the card blocked", lambda: "blocked" in browser.text(
            '#cards tr[data-card="1A2B3C4D"]'))
        assert call(listen, 1, 2, CARD) == 0x01, "a blocked card was let in"
        wait_for("the denied call on the page", lambda: browser.eval(
            "[...document.querySelectorAll('#events tbody tr')].some(r => "
            "r.textContent.includes('1A2B3C4D') && r.textContent.includes('blocked card'))"))

        # The markup-like group is shown as text: no element made of it, nothing run.
        browser.eval("document.getElementById('query').value = '';"
                     "document.getElementById('search').requestSubmit(); true")
        wait_for("the group shown as text", lambda: browser.eval(
            "[...document.querySelectorAll('#cards td')].some(td => td.textContent === %s)"
            % json.dumps(EVIL)))
        assert browser.eval("document.querySelectorAll('main script, main img').length") == 0
        assert browser.eval("typeof window.pwned") == "undefined", "text from the store ran"

        if args.screenshot:
            browser.eval("document.getElementById('token').value = ''; true")
            shot = browser.send("Page.captureScreenshot", format="png")
            with open(args.screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        print("velkd browser test: 1 passed, 0 failed")
        return 0
    finally:
        if browser:
            browser.close()
        for p in reversed(procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
