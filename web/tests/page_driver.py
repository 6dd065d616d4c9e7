"""Drives kestrune.html in Debian's headless Chromium through chromedriver, as a user would: keys
typed into the key boxes, files given to the file chooser, buttons pressed. Shared by the page's
tests and its benchmark.

Where a browser would show its save dialog (the File System Access API), a page opened here gets
a stand-in, installed before the page's own script runs, that returns files of the origin's
private file system; the page's code writes them exactly as it writes a file the user chose."""

import base64
import functools
import http.server
import os
import pathlib
import shutil
import socketserver
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = os.environ.get("KESTRUNE_CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("KESTRUNE_CHROMEDRIVER", "/usr/bin/chromedriver")
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-default-apps", "--disable-extensions", "--no-default-browser-check"]

# Replaces the save dialogs with files of the private file system (names out-1, out-2, ...), or,
# with `mode = 'download'`, removes them so that the page falls back to downloads.
PICKER_STAND_IN = """
(() => {
  const mode = %r;
  if (mode === 'download') {
    delete window.showSaveFilePicker;
    delete window.showDirectoryPicker;
    return;
  }
  if (mode !== 'private-files') return;
  let count = 0;
  window.__kestruneTargets = [];
  window.showSaveFilePicker = async (options) => {
    const folder = await navigator.storage.getDirectory();
    const name = 'out-' + (++count);
    window.__kestruneTargets.push({name, suggested: options && options.suggestedName});
    return folder.getFileHandle(name, {create: true});
  };
  window.showDirectoryPicker = async () => navigator.storage.getDirectory();
})();
"""


class StaticHost:
    """Serves one folder on 127.0.0.1, as any static host would, and notes the paths asked for."""

    def __init__(self, folder):
        self.requested = []
        handler = functools.partial(_QuietHandler, directory=str(folder), requested=self.requested)
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server.server_address[1]}/{name}"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, requested=None, **kwargs):
        self.requested = requested
        super().__init__(*args, **kwargs)

    def do_GET(self):
        self.requested.append(self.path)
        super().do_GET()

    def log_message(self, *args):
        pass


class Page:
    """One browser with the page open."""

    def __init__(self, url, pickers="download", size=(1280, 800), mobile=False, language="zh-CN",
                 dark=False, font_size=None):
        self.profile = tempfile.mkdtemp(prefix="kestrune-page-profile-")
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="kestrune-page-downloads-"))
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS:
            options.add_argument(flag)
        options.add_argument(f"--user-data-dir={self.profile}")
        options.add_argument(f"--window-size={size[0]},{size[1]}")
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        if font_size:
            # The browser's own text size, as its settings set it.
            options.add_experimental_option("prefs", {"webkit.webprefs.default_font_size": font_size})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        # What the browser itself loaded for its first tab, before the page was asked for.
        self.driver.get_log("performance")
        self.driver.set_script_timeout(600)
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": size[0], "height": size[1], "deviceScaleFactor": 1, "mobile": mobile})
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": str(self.downloads), "eventsEnabled": True})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                    {"source": PICKER_STAND_IN % pickers})
        # The browser's languages (navigator.languages), its colour scheme and its text size, as
        # a user would have set them.
        agent = self.driver.execute_cdp_cmd("Browser.getVersion", {})["userAgent"]
        self.driver.execute_cdp_cmd("Emulation.setUserAgentOverride",
                                    {"userAgent": agent, "acceptLanguage": language})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})

        self.driver.get(url)
        self.driver.execute_async_script(
            "const done = arguments[0]; window.kestrune.ready().then(() => done(true));")

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def set_value(self, element_id, text):
        """Puts text in a box as typing or pasting would (any character, also beyond the BMP,
        which chromedriver cannot type)."""
        self.driver.execute_script(
            "const box = document.getElementById(arguments[0]); box.value = arguments[1];"
            "box.dispatchEvent(new Event('input', {bubbles: true}));", element_id, text)

    def choose_files(self, paths):
        # chromedriver adds to the files already chosen; a user's choice replaces them.
        self.driver.execute_script("document.getElementById('file-input').value = ''")
        self.element("file-input").send_keys("\n".join(str(p) for p in paths))

    def press(self, element_id):
        self.element(element_id).click()

    def message(self, element_id="file-message", timeout=120):
        """The next message the page shows in a message box, with its kind (ok or error)."""
        box = self.element(element_id)
        WebDriverWait(self.driver, timeout).until(lambda _: box.text.strip() != "")
        return box.get_attribute("class").replace("message", "").strip(), box.text

    def clear_message(self, element_id="file-message"):
        self.driver.execute_script(
            "document.getElementById(arguments[0]).textContent = ''", element_id)

    def run_files(self, button, paths):
        self.clear_message()
        self.choose_files(paths)
        self.press(button)
        return self.message()

    def question_open(self):
        return self.driver.execute_script("return document.getElementById('question').open")

    def wait_for_question(self, timeout=30):
        WebDriverWait(self.driver, timeout).until(lambda _: self.question_open())
        return self.element("question-text").text

    def downloaded(self, name, timeout=120):
        path = self.downloads / name
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            partial = list(self.downloads.glob("*.crdownload"))
            if path.exists() and not partial:
                return path.read_bytes()
            time.sleep(0.05)
        raise AssertionError(f"no download named {name}: {os.listdir(self.downloads)}")

    def private_file_digest(self, name):
        """SHA-256 (hex) and size of a file the stand-in save dialog handed out."""
        return self.driver.execute_async_script("""
          const [name, done] = arguments;
          (async () => {
            const folder = await navigator.storage.getDirectory();
            const file = await (await folder.getFileHandle(name)).getFile();
            const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
            done([Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''), file.size]);
          })().catch((e) => done(String(e)));
        """, name)

    def remove_private_files(self):
        """Removes every file the stand-in save dialog handed out."""
        self.driver.execute_async_script("""
          const done = arguments[0];
          (async () => {
            const folder = await navigator.storage.getDirectory();
            for await (const name of folder.keys()) await folder.removeEntry(name);
            done(true);
          })().catch((e) => done(String(e)));
        """)

    def choose_private_file(self, name):
        """Gives the page a file of the private file system as if the user had picked it."""
        self.driver.execute_async_script("""
          const [name, done] = arguments;
          (async () => {
            const folder = await navigator.storage.getDirectory();
            const file = await (await folder.getFileHandle(name)).getFile();
            const named = new File([file], name + '.kes');
            const transfer = new DataTransfer();
            transfer.items.add(named);
            const input = document.getElementById('file-input');
            input.files = transfer.files;
            input.dispatchEvent(new Event('change'));
            done(true);
          })();
        """, name)

    def call(self, script, *args):
        """Runs an async function of the page's window.kestrune (script gets `k` and `args`),
        Uint8Array results come back as bytes."""
        result = self.driver.execute_async_script("""
          const done = arguments[arguments.length - 1];
          const args = Array.from(arguments).slice(0, -1);
          const k = window.kestrune;
          (async () => { %s })().then((value) => {
            if (value instanceof Uint8Array) {
              let text = '';
              for (let i = 0; i < value.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, value.subarray(i, i + 0x8000));
              }
              done({bytes: btoa(text)});
            } else {
              done({value});
            }
          }, (error) => done({error: String(error)}));
        """ % script, *args)
        if "error" in result:
            raise AssertionError(result["error"])
        return base64.b64decode(result["bytes"]) if "bytes" in result else result["value"]

    def network_requests(self):
        """Every URL the browser asked for since the page was opened (from its DevTools log)."""
        import json
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def screenshot(self, path):
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        pathlib.Path(path).write_bytes(base64.b64decode(data["data"]))

    def full_page_screenshot(self, path):
        data = self.driver.execute_cdp_cmd("Page.captureScreenshot",
                                           {"format": "png", "captureBeyondViewport": True})
        pathlib.Path(path).write_bytes(base64.b64decode(data["data"]))
