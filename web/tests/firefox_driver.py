"""Drives kestrune.html in Debian's headless Firefox ESR over WebDriver BiDi, Firefox's own remote
protocol (reached with --remote-debugging-port, spoken here with python3-websocket): scripts run
in the page, files go to the file input through input.setFiles, and downloads land in a folder of
this driver's own. Each session is ended explicitly and the browser stopped by its process id."""

import base64
import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import websocket

FIREFOX = os.environ.get("KESTRUNE_FIREFOX", "/usr/bin/firefox-esr")


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _local_value(value):
    """A Python value as BiDi's LocalValue."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [_local_value(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[k, _local_value(v)] for k, v in value.items()]}
    raise TypeError(f"no BiDi value for {value!r}")


def _python_value(remote):
    """BiDi's RemoteValue as a Python value (nodes keep their sharedId)."""
    kind = remote["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return remote["value"]
    if kind == "number":
        value = remote["value"]
        return float("nan") if isinstance(value, str) else value
    if kind == "array":
        return [_python_value(v) for v in remote.get("value", [])]
    if kind == "object":
        return {k: _python_value(v) for k, v in remote.get("value", [])}
    if kind == "node":
        return {"sharedId": remote["sharedId"]}
    return remote


class FirefoxPage:
    """One Firefox with the page open. language: intl.accept_languages; dark: the colour scheme
    the page sees."""

    def __init__(self, url, language="zh-CN", dark=False, size=(1280, 800)):
        self.profile = pathlib.Path(tempfile.mkdtemp(prefix="kestrune-firefox-profile-"))
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="kestrune-firefox-downloads-"))
        prefs = {
            "browser.download.folderList": 2,
            "browser.download.dir": str(self.downloads),
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.download.start_downloads_in_tmp_dir": False,
            "browser.download.alwaysOpenPanel": False,
            "browser.helperApps.neverAsk.saveToDisk": "application/octet-stream",
            "intl.accept_languages": language,
            "layout.css.prefers-color-scheme.content-override": 0 if dark else 1,
            "browser.shell.checkDefaultBrowser": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.enabled": False,
        }
        (self.profile / "user.js").write_text("".join(
            f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in prefs.items()))
        port = _free_port()
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--profile", str(self.profile),
             f"--remote-debugging-port={port}", f"--width={size[0]}", f"--height={size[1]}",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env={
                **os.environ, "MOZ_CRASHREPORTER_DISABLE": "1"})
        self.console = []
        self._wait_for_listener()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        # Firefox refuses connections that carry an Origin header, which a browser would send.
        self.socket = websocket.create_connection(f"ws://127.0.0.1:{port}/session",
                                                  suppress_origin=True, timeout=900)
        self.next_id = 0
        self.events = []
        self.send("session.new", {"capabilities": {}})
        self.send("session.subscribe", {"events": ["log.entryAdded"]})
        self.context = self.send("browsingContext.getTree", {})["contexts"][0]["context"]
        self.send("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": size[0], "height": size[1]}})
        self.send("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})
        self.run("await window.kestrune.ready()")

    def _wait_for_listener(self):
        for line in self.process.stderr:
            if "WebDriver BiDi listening on" in line:
                return
        raise RuntimeError("Firefox stopped before its remote agent listened")

    def _read_stderr(self):
        for line in self.process.stderr:
            self.console.append(line)

    def send(self, method, params):
        self.next_id += 1
        number = self.next_id
        self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("type") == "event":
                self.events.append(message)
                continue
            if message.get("id") != number:
                continue
            if message.get("type") == "error":
                raise RuntimeError(f"{method}: {message['error']}: {message.get('message')}")
            return message["result"]

    def run(self, body, *args):
        """Runs body as an async function in the page, with `args` and `k` (window.kestrune) in
        scope, and returns its value (Uint8Array values come back as bytes)."""
        function = """async (...args) => {
          const k = window.kestrune;
          const value = await (async () => { %s })();
          if (value instanceof Uint8Array) {
            let text = '';
            for (let i = 0; i < value.length; i += 0x8000) {
              text += String.fromCharCode.apply(null, value.subarray(i, i + 0x8000));
            }
            return {bytes: btoa(text)};
          }
          return {value};
        }""" % body
        result = self.send("script.callFunction", {
            "functionDeclaration": function, "awaitPromise": True,
            "target": {"context": self.context}, "arguments": [_local_value(a) for a in args]})
        if result["type"] == "exception":
            raise AssertionError(result["exceptionDetails"]["text"])
        value = _python_value(result["result"])
        return base64.b64decode(value["bytes"]) if "bytes" in value else value["value"]

    def node(self, element_id):
        result = self.send("script.evaluate", {
            "expression": f"document.getElementById({json.dumps(element_id)})",
            "awaitPromise": False, "target": {"context": self.context}})
        return {"sharedId": result["result"]["sharedId"]}

    # --- What a user does -----------------------------------------------------------------------

    def set_value(self, element_id, text):
        self.run("const box = document.getElementById(args[0]); box.value = args[1];"
                 "box.dispatchEvent(new Event('input', {bubbles: true}));", element_id, text)

    def value(self, element_id):
        return self.run("return document.getElementById(args[0]).value", element_id)

    def choose_files(self, paths):
        self.send("input.setFiles", {"context": self.context, "element": self.node("file-input"),
                                     "files": [str(p) for p in paths]})

    def press(self, element_id):
        self.run("document.getElementById(args[0]).click()", element_id)

    def clear_message(self, element_id="file-message"):
        self.run("document.getElementById(args[0]).textContent = ''", element_id)

    def message(self, element_id="file-message", timeout=600):
        """The next message the page shows in a message box, with its kind (ok or error)."""
        return self.run("""
          const box = document.getElementById(args[0]);
          const deadline = performance.now() + args[1] * 1000;
          while (box.textContent.trim() === '' && performance.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 20));
          }
          return [box.className.replace('message', '').trim(), box.textContent];""",
                        element_id, timeout)

    def run_files(self, button, paths):
        self.clear_message()
        self.choose_files(paths)
        self.press(button)
        return tuple(self.message())

    def downloaded(self, name, timeout=600):
        """The bytes of a finished download (Firefox writes NAME.part, then renames it)."""
        path = self.downloads / name
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if path.exists() and not list(self.downloads.glob("*.part")):
                # The file is renamed into place when complete; give its size a moment to settle.
                size = path.stat().st_size
                time.sleep(0.2)
                if path.stat().st_size == size:
                    return path.read_bytes()
            time.sleep(0.05)
        raise AssertionError(f"no download named {name}: {os.listdir(self.downloads)}")

    def clear_downloads(self):
        for path in self.downloads.iterdir():
            path.unlink()

    def console_errors(self):
        """Errors the page's console showed (log.entryAdded events)."""
        return [event["params"].get("text", "") for event in self.events
                if event.get("method") == "log.entryAdded" and event["params"].get("level") == "error"]

    # --- The browser's processes ----------------------------------------------------------------

    def processes(self):
        """The process ids of this Firefox: its first process and every descendant."""
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
                    parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    pass
        found = {self.process.pid}
        grew = True
        while grew:
            grew = False
            for pid, parent in parents.items():
                if parent in found and pid not in found:
                    found.add(pid)
                    grew = True
        return found

    def memory(self):
        """Bytes of memory the browser's processes hold together (proportional set size, so
        that shared pages count once)."""
        total = 0
        for pid in self.processes():
            try:
                text = pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text()
                total += int(re.search(r"^Pss:\s+(\d+) kB", text, re.M).group(1)) * 1024
            except (OSError, AttributeError):
                pass
        return total

    def close(self):
        try:
            self.send("session.end", {})
        except (RuntimeError, OSError, websocket.WebSocketException):
            pass
        self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)


class PeakMemory:
    """Samples a browser's memory in the background; peak() is the most seen above the start."""

    def __init__(self, page, interval=0.05):
        self.page = page
        self.base = page.memory()
        self.highest = self.base
        self.interval = interval
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while not self.stop.is_set():
            self.highest = max(self.highest, self.page.memory())
            time.sleep(self.interval)

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.highest - self.base
