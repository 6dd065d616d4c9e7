#!/usr/bin/python3
"""The page (kestrune.html) in headless Firefox ESR, driven over WebDriver BiDi, against the
native tool. Firefox cannot write to a file the user chose, so every result goes through the
download path; results are read where the download lands.

  KESTRUNE_PAGE=build-web/kestrune.html KESTRUNE_CLI=build/app/cli/kestrune-cli \\
  python3 web/tests/firefox_test.py

The download path's memory on a 300 MB file is measured and printed (all of Firefox's processes,
sampled through /proc), beside what a blob of the same size made from pieces costs Firefox alone."""

import os
import pathlib
import random
import shutil
import sys
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from firefox_driver import FirefoxPage, PeakMemory  # noqa: E402
from page_driver import StaticHost  # noqa: E402
from page_test import (CJK, KEY, LOW_CONTRAST_SCRIPT, PAGE, SHOW_MESSAGES_SCRIPT, VECTORS,  # noqa: E402
                       WRITTEN, Folder, cli)

MEMORY_FILE_SIZE = int(os.environ.get("KESTRUNE_MEMORY_FILE_SIZE", 300 * 10**6))


class FirefoxFromDisk(unittest.TestCase):
    """The page opened from disk (file://) in Firefox."""

    @classmethod
    def setUpClass(cls):
        cls.page = FirefoxPage(PAGE.as_uri())
        cls.folder = Folder()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.folder.remove()

    def setUp(self):
        self.page.set_value("encryption-key", KEY)
        self.page.set_value("decryption-key", KEY)
        self.page.clear_downloads()

    def decrypt_in_page(self, path, key=KEY):
        self.page.set_value("decryption-key", key)
        kind, text = self.page.run_files("decrypt-files", [path])
        self.assertIn(kind, WRITTEN, text)
        return self.page.downloaded(path.name[:-4] if path.name.endswith(".kes") else path.name)

    def test_known_answer_vectors_decrypt(self):
        rows = [line.split("\t") for line in VECTORS.read_text().splitlines()
                if line and not line.startswith("#")]
        cases = [dict(zip(rows[0], row)) for row in rows[1:]]
        self.assertGreater(len(cases), 10)
        for number, case in enumerate(cases):
            with self.subTest(case=case["name"]):
                key = bytes.fromhex(case["key_utf8"]).decode("utf-8")
                path = self.folder.write(f"vector{number}.kes", bytes.fromhex(case["block"]))
                self.assertEqual(self.decrypt_in_page(path, key), bytes.fromhex(case["data"]))

    def test_files_both_ways_with_the_tool(self):
        key_file = self.folder.key_file(KEY)
        data = random.Random(1).randbytes(9 << 20)  # more than one piece of the page's transfer
        plain = self.folder.write("tool-data.bin", data)
        block = self.folder.path / "tool.bin.kes"
        cli("encrypt", "-k", key_file, "-o", block, plain)
        self.assertEqual(self.decrypt_in_page(block), data)
        armored = cli("encrypt", "-a", "-k", key_file, plain).decode()
        # Armor as mail leaves it: a byte-order mark, a preamble, CR LF, reply quoting.
        mail = ("\ufeffOn Monday Bob wrote:\r\n" + "\r\n".join(
            "> " + line for line in armored.splitlines()) + "\r\n\r\nThanks\r\n")
        for name, text in (("tool-armored.bin.kes", armored), ("tool-mail.txt", mail)):
            with self.subTest(name=name):
                self.assertEqual(self.decrypt_in_page(self.folder.write(name, text)), data)
        for size in (1, 9, (8 << 20) + 5):
            with self.subTest(size=size):
                data = random.Random(size).randbytes(size)
                plain = self.folder.write(f"page-{size}.bin", data)
                kind, text = self.page.run_files("encrypt-files", [plain])
                self.assertEqual(kind, "ok", text)
                block = self.folder.write(f"page-{size}.bin.kes",
                                          self.page.downloaded(f"page-{size}.bin.kes"))
                self.assertEqual(cli("decrypt", "-k", key_file, block), data)

    def test_armor_in_a_mail_pasted(self):
        text = "你好，世界\n第二行 😀\n"
        key_file = self.folder.key_file(KEY)
        block = cli("encrypt", "-a", "-t", "-k", key_file, input_bytes=text.encode()).decode()
        self.page.clear_message("text-message")
        self.page.set_value("armored-text", "Hi,\r\n\r\n" + block.replace("\n", "\r\n") + "\r\nBye\r\n")
        self.page.press("decrypt-block")
        kind, message = self.page.message("text-message")
        self.assertEqual(kind, "ok", message)
        self.assertEqual(self.page.value("decrypted-text"), text)
        # And the page's own block opens with the tool.
        self.page.clear_message("text-message")
        self.page.set_value("plain-text", text)
        self.page.press("round-trip")
        self.assertEqual(self.page.message("text-message")[0], "ok")
        armored = self.page.value("armored-text")
        self.assertEqual(cli("decrypt", "-t", "-k", key_file, input_bytes=armored.encode()),
                         text.encode())

    def test_cancel_and_the_prepared_download(self):
        """Cancel in the middle of the second file: the first is downloaded, the second is not,
        and the message says so. Once all data is processed, 取消 is disabled."""
        small = self.folder.write("first.bin", random.Random(2).randbytes(1 << 20))
        big = self.folder.write("second.bin", random.Random(3).randbytes(96 << 20))
        self.page.clear_message()
        self.page.choose_files([small, big])
        text = self.page.run("""
          const label = document.getElementById('progress-label');
          const box = document.getElementById('file-message');
          document.getElementById('encrypt-files').click();
          while (box.textContent.trim() === '') {
            if (label.textContent.includes('second.bin') &&
                document.getElementById('progress-bar').value > 0.35) {
              document.getElementById('cancel').click();
            }
            await new Promise((resolve) => setTimeout(resolve, 2));
          }
          return box.textContent;""")
        self.assertEqual(text.splitlines(), [
            "2 个文件中有 1 个没有加密（已加密 1 个）：",
            "“first.bin” → 下载 “first.bin.kes”",
            "“second.bin”：已取消，没有写入"])
        self.assertEqual(len(self.page.downloaded("first.bin.kes")), (1 << 20) + 8)
        time.sleep(1)
        self.assertFalse((self.page.downloads / "second.bin.kes").exists())

        self.page.clear_message()
        self.page.choose_files([big])
        states = self.page.run("""
          const states = [];
          const note = () => states.push({label: document.getElementById('progress-label').textContent,
                                          value: document.getElementById('progress-bar').value,
                                          cancel: document.getElementById('cancel').disabled,
                                          shown: !document.getElementById('progress').hidden});
          const observer = new MutationObserver(note);
          observer.observe(document.getElementById('files'),
                           {subtree: true, childList: true, characterData: true, attributes: true});
          const box = document.getElementById('file-message');
          document.getElementById('encrypt-files').click();
          while (box.textContent.trim() === '') await new Promise((resolve) => setTimeout(resolve, 5));
          observer.disconnect();
          return states;""")
        finished = [s for s in states if s["shown"] and s["value"] == 1]
        self.assertTrue(finished)
        for state in finished:
            self.assertTrue(state["cancel"], state)
            self.assertEqual(state["label"], "正在准备下载…")
        self.assertEqual(len(self.page.downloaded("second.bin.kes")), (96 << 20) + 8)


class FirefoxServed(unittest.TestCase):
    """The page on a static host in Firefox: what it asks for, its words, its colours."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        shutil.copy(PAGE, cls.folder.path / "kestrune.html")
        cls.host = StaticHost(cls.folder.path)

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        cls.folder.remove()

    def test_english_dark_and_nothing_else_asked_for(self):
        page = FirefoxPage(self.host.url("kestrune.html"), language="en-US, en", dark=True)
        try:
            time.sleep(1)  # time for the browser to ask for an icon, if it would
            # The icon is inline: Firefox asks the host for no /favicon.ico, and nothing is
            # refused with a console error.
            self.assertEqual(set(self.host.requested), {"/kestrune.html"})
            self.assertEqual(page.console_errors(), [])
            shown = page.run("return {lang: document.documentElement.lang, text: document.body.innerText,"
                             "placeholder: document.getElementById('decryption-key').placeholder,"
                             "dark: matchMedia('(prefers-color-scheme: dark)').matches}")
            self.assertEqual(shown["lang"], "en")
            self.assertTrue(shown["dark"])
            self.assertIsNone(CJK.search(shown["text"] + shown["placeholder"]))
            page.run(SHOW_MESSAGES_SCRIPT)
            contrast = page.run(LOW_CONTRAST_SCRIPT)
            self.assertGreater(contrast["checked"], 25)
            self.assertEqual(contrast["low"], [])
        finally:
            page.close()


class FirefoxDownloadMemory(unittest.TestCase):
    """What the download path holds: the page encrypting a 300 MB file, against a blob of the same
    size made from 16 MiB pieces and downloaded, each in a fresh browser. Printed, not asserted
    against a figure; the page's result is checked with the tool."""

    def measure(self, action):
        page = FirefoxPage(PAGE.as_uri())
        try:
            time.sleep(3)  # let the new browser settle to its idle memory
            peak = PeakMemory(page)
            action(page)
            return peak.finish(), peak.base
        finally:
            page.close()

    def test_download_memory(self):
        folder = Folder()
        try:
            plain = folder.path / "memory.bin"
            with open(plain, "wb") as out:
                for _ in range(0, MEMORY_FILE_SIZE, 1 << 24):
                    out.write(os.urandom(min(1 << 24, MEMORY_FILE_SIZE - out.tell())))
            result = folder.path / "memory.bin.kes"

            def page_run(page):
                page.set_value("encryption-key", KEY)
                kind, text = page.run_files("encrypt-files", [plain])
                self.assertEqual(kind, "ok", text)
                result.write_bytes(page.downloaded("memory.bin.kes"))

            def blob_alone(page):
                page.run("""
                  const piece = new Uint8Array(16 << 20);
                  crypto.getRandomValues(piece.subarray(0, 65536));
                  const pieces = [];
                  for (let done = 0; done < args[0]; done += piece.length) {
                    pieces.push(new Blob([piece.subarray(0, Math.min(piece.length, args[0] - done))]));
                  }
                  const link = document.createElement('a');
                  link.href = URL.createObjectURL(new Blob(pieces, {type: 'application/octet-stream'}));
                  link.download = 'pieces.bin';
                  document.body.append(link);
                  link.click();
                  link.remove();""", MEMORY_FILE_SIZE)
                self.assertEqual(len(page.downloaded("pieces.bin")), MEMORY_FILE_SIZE)

            page_peak, page_idle = self.measure(page_run)
            key_file = folder.key_file(KEY)
            decrypted = folder.path / "memory.out"
            cli("decrypt", "-k", key_file, "-o", decrypted, result)
            self.assertEqual(decrypted.stat().st_size, MEMORY_FILE_SIZE)
            self.assertEqual(decrypted.read_bytes(), plain.read_bytes())
            blob_peak, blob_idle = self.measure(blob_alone)
            mib = 2**20
            print(f"\nFirefox, download path, {MEMORY_FILE_SIZE / mib:.2f} MiB file "
                  f"(proportional set size of all its processes, peak above idle):\n"
                  f"  the page encrypting it: {page_peak / mib:.0f} MiB above {page_idle / mib:.0f} MiB "
                  f"= {page_peak / MEMORY_FILE_SIZE:.2f} x the file\n"
                  f"  new Blob(16 MiB pieces), downloaded: {blob_peak / mib:.0f} MiB above "
                  f"{blob_idle / mib:.0f} MiB = {blob_peak / MEMORY_FILE_SIZE:.2f} x the file",
                  file=sys.stderr)
        finally:
            folder.remove()


if __name__ == "__main__":
    unittest.main(verbosity=2)
