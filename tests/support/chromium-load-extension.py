#!/usr/bin/env python3
"""Loads an unpacked extension into headless Chromium and prints its service worker's `vexiloReply`.

Usage: chromium-load-extension.py USER_DATA_DIR EXTENSION_DIR [TIMEOUT_SECONDS]

Chromium runs headless on USER_DATA_DIR (so it finds the native-messaging manifests there) and is driven over
--remote-debugging-pipe: Extensions.loadUnpacked loads the folder as "Load unpacked" does, then the worker's
global is read with Runtime.evaluate until it is set. Prints it as one JSON line, closes Chromium so it writes
its preferences, and exits 0; exits 1 without a reply within the time limit. Chromium is always ended.
"""
import json
import os
import select
import signal
import subprocess
import sys
import time


class DevToolsPipe:
    """The DevTools protocol over two pipes: NUL-terminated JSON messages."""

    def __init__(self, to_browser, from_browser, deadline):
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.deadline = deadline
        self.buffer = b""
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})

    def receive(self):
        while b"\0" not in self.buffer:
            remaining = self.deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no answer from Chromium in time")
            ready, _, _ = select.select([self.from_browser], [], [], remaining)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError("Chromium closed the DevTools pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)


def worker_reply(pipe, extension_id):
    url_prefix = f"chrome-extension://{extension_id}/"
    session = None
    while True:
        if session is None:
            targets = pipe.call("Target.getTargets")["targetInfos"]
            worker = next((t for t in targets if t["type"] == "service_worker" and t["url"].startswith(url_prefix)),
                          None)
            if worker:
                session = pipe.call("Target.attachToTarget", {"targetId": worker["targetId"], "flatten": True})[
                    "sessionId"]
        if session:
            result = pipe.call("Runtime.evaluate",
                               {"expression": "JSON.stringify(globalThis.vexiloReply ?? null)", "returnByValue": True},
                               session)["result"]
            value = json.loads(result.get("value", "null"))
            if value is not None:
                return value
        time.sleep(0.1)


def main():
    user_data, extension = sys.argv[1], os.path.abspath(sys.argv[2])
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 40)
    to_browser_read, to_browser = os.pipe()
    from_browser, from_browser_write = os.pipe()

    def give_pipes():
        # Chromium reads commands on descriptor 3 and writes answers on 4.
        low_read, low_write = os.dup(to_browser_read), os.dup(from_browser_write)
        os.dup2(low_read, 3)
        os.dup2(low_write, 4)

    browser = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", f"--user-data-dir={user_data}", "--remote-debugging-pipe",
         "--enable-unsafe-extension-debugging", "--no-first-run", "--no-default-browser-check", "about:blank"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=give_pipes, close_fds=False, start_new_session=True)
    os.close(to_browser_read)
    os.close(from_browser_write)
    status = 1
    try:
        pipe = DevToolsPipe(to_browser, from_browser, deadline)
        extension_id = pipe.call("Extensions.loadUnpacked", {"path": extension})["id"]
        print(json.dumps(worker_reply(pipe, extension_id)), flush=True)
        status = 0
        # Closed politely, so Chromium writes the profile's preferences before it exits.
        pipe.call("Browser.close")
        browser.wait(timeout=max(1.0, deadline - time.monotonic()))
    except (TimeoutError, RuntimeError, subprocess.TimeoutExpired) as error:
        print(f"chromium-load-extension: {error}", file=sys.stderr)
    finally:
        if browser.poll() is None:
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait()
    return status


if __name__ == "__main__":
    sys.exit(main())
