#!/usr/bin/python3
"""The page (kestrune.html) in headless Chromium, against the native programs.

  KESTRUNE_PAGE=build-web/kestrune.html KESTRUNE_CLI=build/app/cli/kestrune-cli \\
  KESTRUNE_CODEC_TABLE=build/web/tests/page_codec_table python3 web/tests/page_test.py

KESTRUNE_SCREENSHOTS names a folder for the screenshots (default: next to the page)."""

import base64
import gzip
import hashlib
import io
import os
import pathlib
import random
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from page_driver import Page, StaticHost  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGE = pathlib.Path(os.environ.get("KESTRUNE_PAGE", ROOT / "build-web/kestrune.html")).resolve()
CLI = pathlib.Path(os.environ.get("KESTRUNE_CLI", ROOT / "build/app/cli/kestrune-cli")).resolve()
CODEC_TABLE = pathlib.Path(os.environ.get("KESTRUNE_CODEC_TABLE",
                                          ROOT / "build/web/tests/page_codec_table")).resolve()
VECTORS = ROOT / "testdata/vectors.tsv"
SCREENSHOTS = pathlib.Path(os.environ.get("KESTRUNE_SCREENSHOTS", PAGE.parent / "screenshots"))

KEY = "密钥 key 😀"


# Every visible text of the page (placeholders too) whose contrast with what is behind it is below
# 4.5:1, from the computed styles: colours with alpha are laid over what is behind them.
LOW_CONTRAST_SCRIPT = """
  const parse = (text) => {
    const m = /rgba?\\(([^)]*)\\)/.exec(text);
    if (!m) return null;
    const p = m[1].split(/[\\s,\\/]+/).filter(Boolean).map(Number);
    return {r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1};
  };
  const over = (top, below) => ({r: top.r * top.a + below.r * (1 - top.a),
                                 g: top.g * top.a + below.g * (1 - top.a),
                                 b: top.b * top.a + below.b * (1 - top.a), a: 1});
  const background = (element) => {
    const layers = [];
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) layers.push(c);
      if (c && c.a === 1) break;
    }
    let colour = {r: 255, g: 255, b: 255, a: 1};
    if (!layers.length || layers[layers.length - 1].a < 1) {
      colour = parse(getComputedStyle(document.documentElement).backgroundColor) || colour;
      if (colour.a < 1) colour = matchMedia('(prefers-color-scheme: dark)').matches
          ? {r: 0, g: 0, b: 0, a: 1} : {r: 255, g: 255, b: 255, a: 1};
    }
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const luminance = (c) => {
    const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
    return (x + 0.05) / (y + 0.05);
  };
  const low = [];
  let checked = 0;
  const check = (element, colourText, what) => {
    const back = background(element);
    const text = over(parse(colourText), back);
    const r = ratio(text, back);
    ++checked;
    if (r < 4.5) low.push(`${what}: ${r.toFixed(2)}`);
  };
  for (const element of document.body.querySelectorAll('*')) {
    if (!element.getClientRects().length || element.closest('[hidden], dialog:not([open])')) continue;
    if (element.disabled || element.classList.contains('visually-hidden')) continue;
    const own = Array.from(element.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim());
    const name = element.id || element.tagName.toLowerCase() + (element.className ? '.' + element.className : '');
    if (own || element.value) check(element, getComputedStyle(element).color, name);
    if (element.placeholder) check(element, getComputedStyle(element, '::placeholder').color, name + '::placeholder');
  }
  return {low, checked};
"""

# The page's messages of both kinds, so that their colours are checked too.
SHOW_MESSAGES_SCRIPT = """
  const file = document.getElementById('file-message');
  file.textContent = 'x'; file.className = 'message error';
  const text = document.getElementById('text-message');
  text.textContent = 'x'; text.className = 'message ok';
"""

# The kinds of a closing message after a decryption that wrote its result: random data, which
# these tests use, looks like neither text nor a known file type, so it may draw the wrong-key
# warning even with the right key.
WRITTEN = ("ok", "warning")

CJK = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")


def cli(*args, input_bytes=None):
    return subprocess.run([str(CLI), *map(str, args)], input=input_bytes, capture_output=True,
                          check=True).stdout


def windows_bytes(text):
    """Code page 936 (Python's gbk is it for these characters), GB18030 beyond it."""
    out = b""
    for c in text:
        if c == "€":
            out += b"\x80"  # Windows' own addition to GBK
            continue
        try:
            out += c.encode("gbk")
        except UnicodeEncodeError:
            out += c.encode("gb18030")
    return out


def data_of_common_kinds():
    """Real data of the kinds people encrypt: text in UTF-8 and code page 936, Chinese and
    English, and PDF, PNG, gzip and ZIP files."""
    chinese = "会议记录\n时间：明天上午九点。地点：三楼会议室。请大家准时参加，带好上周的报告。\n" * 20
    english = "Minutes of the meeting.\nWe meet again tomorrow at nine, in the room upstairs.\n" * 20
    png = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)
    png += struct.pack(">I", zlib.crc32(png[12:29])) + bytes(64)
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("notes.txt", english)
    return {
        "zh-utf8.txt": chinese.encode("utf-8"),
        "zh-936.txt": windows_bytes(chinese),
        "en.txt": english.encode("ascii"),
        "report.pdf": b"%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n" + bytes(range(256)) * 4,
        "image.png": png,
        "notes.txt.gz": gzip.compress(english.encode()),
        "notes.zip": archive.getvalue(),
    }


def scalars():
    return [c for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF]


class Folder:
    def __init__(self):
        self.path = pathlib.Path(tempfile.mkdtemp(prefix="kestrune-page-test-"))

    def write(self, name, data):
        path = self.path / name
        path.write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
        return path

    def key_file(self, key):
        return self.write("key.txt", key + "\n")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class PageFromDisk(unittest.TestCase):
    """The page opened from disk (file://), where results are downloads."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page(PAGE.as_uri(), pickers="download")
        cls.folder = Folder()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.folder.remove()

    def setUp(self):
        self.page.set_value("encryption-key", KEY)
        self.page.set_value("decryption-key", KEY)

    def decrypt_in_page(self, path, key=KEY):
        self.page.set_value("decryption-key", key)
        kind, text = self.page.run_files("decrypt-files", [path])
        self.assertIn(kind, WRITTEN, text)
        return self.page.downloaded(path.name[:-4] if path.name.endswith(".kes") else path.name)

    def test_the_section_on_what_the_format_protects(self):
        section = self.page.element("what-the-format-protects").text
        body = self.page.element("protects").text
        self.assertIn("这种格式能保护什么", section)
        # Its own words in four or five sentences, with README's facts; no Markdown, no paths.
        self.assertIn(body.count("。"), (4, 5), body)
        for fact in ("1024", "4 个字节", "开机时长", "完整性", "遮掩"):
            self.assertIn(fact, body)
        for foreign in ("###", "`", "/", ".cpp", "--", "What the format"):
            self.assertNotIn(foreign, section)

    def test_sizes_show_in_binary_units(self):
        cases = [(0, "0 字节"), (1023, "1023 字节"), (1024, "1.00 KiB"), (1536, "1.50 KiB"),
                 ((1 << 20) - 1, "1024.00 KiB"), (300 * 10**6, "286.10 MiB"),
                 (1 << 30, "1.00 GiB"), (5 << 40, "5.00 TiB")]
        shown = self.page.driver.execute_script(
            "return arguments[0].map((n) => window.kestrune.byteSizeText(n))", [n for n, _ in cases])
        self.assertEqual(shown, [text for _, text in cases])
        # The file list and the download limit say it the same way.
        self.page.choose_files([self.folder.write("sized.bin", bytes(1536))])
        self.assertIn("1.50 KiB", self.page.element("file-list").text)
        self.assertIn("最大 4.00 GiB", self.page.element("save-hint").text)

    def test_the_download_is_prepared_without_a_cancel(self):
        """Once all data is processed only the browser's download is left: the page says so and
        取消 can no longer be pressed; Cancel before that stops the run, and the message says what
        became of each file."""
        data = random.Random(5).randbytes(40 << 20)
        plain = self.folder.write("prepare.bin", data)
        self.page.clear_message()
        self.page.choose_files([plain])
        seen = self.page.driver.execute_async_script("""
          const done = arguments[0];
          const states = [];
          const note = () => states.push({label: document.getElementById('progress-label').textContent,
                                          value: document.getElementById('progress-bar').value,
                                          cancel: document.getElementById('cancel').disabled,
                                          shown: !document.getElementById('progress').hidden});
          const observer = new MutationObserver(note);
          observer.observe(document.getElementById('files'),
                           {subtree: true, childList: true, characterData: true, attributes: true});
          const box = document.getElementById('file-message');
          const watch = setInterval(() => {
            if (box.textContent.trim() === '') return;
            clearInterval(watch);
            observer.disconnect();
            done({states, text: box.textContent, kind: box.className});
          }, 5);
          document.getElementById('encrypt-files').click();
        """)
        self.assertIn("ok", seen["kind"].split(), seen["text"])
        shown = [state for state in seen["states"] if state["shown"]]
        finished = [state for state in shown if state["value"] == 1]
        self.assertTrue(finished)
        for state in finished:
            self.assertTrue(state["cancel"], state)
            self.assertEqual(state["label"], "正在准备下载…")
        self.assertTrue(any(not state["cancel"] and state["value"] < 1 for state in shown))
        self.assertEqual(len(self.page.downloaded("prepare.bin.kes")), len(data) + 8)

        # Cancelled in the middle: nothing is downloaded, and the message says so.
        (self.page.downloads / "prepare.bin.kes").unlink()
        big = self.folder.write("cancelled.bin", random.Random(6).randbytes(96 << 20))
        self.page.clear_message()
        self.page.choose_files([plain, big])
        text = self.page.driver.execute_async_script("""
          const done = arguments[0];
          const label = document.getElementById('progress-label');
          const box = document.getElementById('file-message');
          const watch = setInterval(() => {
            if (label.textContent.includes('cancelled.bin') &&
                document.getElementById('progress-bar').value > 0.35) {
              document.getElementById('cancel').click();
            }
            if (box.textContent.trim() !== '') {
              clearInterval(watch);
              done(box.textContent);
            }
          }, 2);
          document.getElementById('encrypt-files').click();
        """)
        self.assertEqual(text.splitlines(), [
            "2 个文件中有 1 个没有加密（已加密 1 个）：",
            "“prepare.bin” → 下载 “prepare.bin.kes”",
            "“cancelled.bin”：已取消，没有写入"])
        self.assertEqual(len(self.page.downloaded("prepare.bin.kes")), len(data) + 8)
        time.sleep(1)
        self.assertFalse((self.page.downloads / "cancelled.bin.kes").exists())

    def test_a_run_of_several_files_lists_what_was_written(self):
        names = ["one.txt", "two.txt", "three.txt"]
        paths = [self.folder.write(name, f"file {name}") for name in names]
        kind, text = self.page.run_files("encrypt-files", paths)
        self.assertEqual(kind, "ok", text)
        self.assertEqual(text.splitlines(), ["已加密 3 个文件："] + [
            f"“{name}” → 下载 “{name}.kes”" for name in names])
        blocks = [self.folder.write(f"{name}.kes", self.page.downloaded(f"{name}.kes")) for name in names]
        empty = self.folder.write("empty.kes", b"")
        kind, text = self.page.run_files("decrypt-files", [blocks[0], empty, blocks[1]])
        self.assertEqual(kind, "error", text)
        self.assertEqual(text.splitlines(), [
            "3 个文件中有 1 个没有解密（已解密 2 个）：",
            "“one.txt.kes” → 下载 “one.txt”",
            "“empty.kes”：是空的，没有可以解密的内容",
            "“two.txt.kes” → 下载 “two.txt”"])

    def test_a_likely_wrong_key_is_said_beside_the_result(self):
        if not self.page.call("return k.judgesKeys()"):
            self.skipTest("the core has no wrong-key judgement (command/data_judgement.h)")
        key_file = self.folder.key_file(KEY)
        paths = []
        for name, data in data_of_common_kinds().items():
            plain = self.folder.write(name, data)
            paths.append(self.folder.path / f"{name}.kes")
            cli("encrypt", "-k", key_file, "-o", paths[-1], plain)
        for key, warned in ((KEY, False), ("wrong key", True)):
            with self.subTest(key=key):
                self.page.set_value("decryption-key", key)
                kind, text = self.page.run_files("decrypt-files", paths)
                lines = text.splitlines()
                self.assertEqual(lines[0], f"已解密 {len(paths)} 个文件：")
                self.assertEqual(kind, "warning" if warned else "ok", text)
                said = [line for line in lines[1:] if "解密key可能不对" in line]
                if warned:
                    # Each block was made with a seed of its own, and a wrong key turns the data
                    # by a pattern that depends on it: now and then one that leaves a file still
                    # looking like its kind (the judgement misses a few in a hundred). One miss in
                    # the table is that; more is a fault.
                    self.assertGreaterEqual(len(said), len(lines) - 2, text)
                else:
                    self.assertEqual(said, [], text)
        # Text too: a block pasted with the wrong key says so beside the mojibake.
        block = cli("encrypt", "-a", "-t", "-k", key_file, input_bytes="会议记录：明天九点。".encode())
        for key, expected in ((KEY, "已解密。"), ("wrong key", "已解密，但解密key可能不对：结果不像文本。")):
            with self.subTest(text_key=key):
                self.page.set_value("decryption-key", key)
                self.page.clear_message("text-message")
                self.page.set_value("armored-text", block.decode())
                self.page.press("decrypt-block")
                self.assertEqual(self.page.message("text-message")[1], expected)

    def test_the_page_has_its_own_icon(self):
        icon = self.page.driver.execute_script(
            "return document.querySelector('link[rel=icon]').href")
        self.assertTrue(icon.startswith("data:image/svg+xml;base64,"), icon[:40])
        self.assertIn(b"<svg", base64.b64decode(icon.split(",", 1)[1]))

    def test_known_answer_vectors_decrypt(self):
        rows = [line.split("\t") for line in VECTORS.read_text().splitlines()
                if line and not line.startswith("#")]
        columns = rows[0]
        cases = [dict(zip(columns, row)) for row in rows[1:]]
        self.assertGreater(len(cases), 10)
        for number, case in enumerate(cases):
            key_utf8, key_bytes, data, block = (case[c] for c in ("key_utf8", "key_bytes", "data", "block"))
            with self.subTest(case=case["name"]):
                key = bytes.fromhex(key_utf8).decode("utf-8")
                self.assertEqual(self.page.call("return k.keyBytes(args[0])", key),
                                 bytes.fromhex(key_bytes) or b"pkvwmzqhrtldnxjbsgyfceouai8361950274%=~(^;!-:)+$?&,")
                path = self.folder.write(f"vector{number}.kes", bytes.fromhex(block))
                self.assertEqual(self.decrypt_in_page(path, key), bytes.fromhex(data))

    def test_files_from_the_tool_open_in_the_page(self):
        data = random.Random(1).randbytes(9 << 20)  # more than one piece of the page's transfer
        plain = self.folder.write("tool-data.bin", data)
        key_file = self.folder.key_file(KEY)
        block = self.folder.path / "tool.bin.kes"
        cli("encrypt", "-k", key_file, "-o", block, plain)
        self.assertEqual(self.decrypt_in_page(block), data)
        armored = cli("encrypt", "-a", "-k", key_file, plain).decode()
        # Armor as mail leaves it: a byte-order mark, a preamble, CR LF, reply quoting.
        mail = ("\ufeffOn Monday Bob wrote:\r\n" + "\r\n".join(
            "> " + line for line in armored.splitlines()) + "\r\n\r\nThanks\r\n")
        for name, text in (("tool-armored.bin.kes", armored), ("tool-mail.txt", mail)):
            with self.subTest(name=name):
                path = self.folder.write(name, text)
                self.assertEqual(self.decrypt_in_page(path), data)

    def test_files_from_the_page_open_with_the_tool(self):
        key_file = self.folder.key_file(KEY)
        for size in (1, 9, (8 << 20) + 5):
            with self.subTest(size=size):
                data = random.Random(size).randbytes(size)
                plain = self.folder.write(f"page-{size}.bin", data)
                kind, text = self.page.run_files("encrypt-files", [plain])
                self.assertEqual(kind, "ok", text)
                block = self.folder.write(f"page-{size}.bin.kes",
                                          self.page.downloaded(f"page-{size}.bin.kes"))
                self.assertEqual(len(block.read_bytes()), size + 8)
                self.assertIn(b"block", cli("info", block).lower())
                self.assertEqual(cli("decrypt", "-k", key_file, block), data)

    def test_empty_key_box_means_the_built_in_key(self):
        self.page.set_value("encryption-key", "")
        plain = self.folder.write("builtin.txt", "built-in key")
        kind, text = self.page.run_files("encrypt-files", [plain])
        self.assertEqual(kind, "ok", text)
        block = self.folder.write("builtin.txt.kes", self.page.downloaded("builtin.txt.kes"))
        self.assertEqual(cli("decrypt", block), b"built-in key")

    def test_a_non_block_gets_a_question_default_no(self):
        noise = self.folder.write("photo.jpg", b"\xff\xd8\xff\xe0" + bytes(range(256)) * 4)
        for answer, written in (("enter", False), ("question-no", False), ("question-yes", True)):
            with self.subTest(answer=answer):
                self.page.clear_message()
                self.page.choose_files([noise])
                self.page.press("decrypt-files")
                question = self.page.wait_for_question()
                self.assertIn("photo.jpg", question)
                self.assertIn("不是加密块", question)
                if answer == "enter":
                    # The focus starts on No, so Enter answers No.
                    self.page.driver.switch_to.active_element.send_keys("\n")
                else:
                    self.page.press(answer)
                self.assertFalse(self.page.question_open())
                if written:
                    kind, text = self.page.message()
                    self.assertIn(kind, WRITTEN, text)
                    self.assertEqual(len(self.page.downloaded("photo.jpg")), noise.stat().st_size - 8)
                else:
                    self.assertFalse((self.page.downloads / "photo.jpg").exists())

    def test_inputs_that_cannot_be_decrypted_are_refused(self):
        block = cli("encrypt", "-a", input_bytes=b"some text for a block")
        lines = block.decode().splitlines()
        damaged = "\n".join(lines[:1] + [lines[1][:-2] + "!" + lines[1][-1]] + lines[2:]) + "\n"
        cases = [
            ("empty.kes", b"", "是空的"),
            ("short.kes", b"12345678", "只有 8 个字节"),
            ("damaged.asc", damaged.encode(), "第 2 行"),
            ("cut.asc", "\n".join(lines[:-1]).encode(), "缺少结束行"),
            ("letter.txt", "Dear Bob,\nno block in here.\n".encode(), "也不含文本格式的加密块"),
        ]
        for name, content, expected in cases:
            with self.subTest(name=name):
                kind, text = self.page.run_files("decrypt-files", [self.folder.write(name, content)])
                self.assertEqual(kind, "error", text)
                self.assertIn(expected, text)
                self.assertIn(name, text)

    def test_armored_text_round_trips_with_the_tool(self):
        text = "你好，世界\n第二行 😀 𠀀 ¥€\n"
        windows_form = windows_bytes(text.replace("\n", "\r\n"))
        key_file = self.folder.key_file(KEY)
        # The page's block, decrypted by the tool, is the text in the window's form.
        self.page.set_value("plain-text", text)
        self.page.press("round-trip")
        kind, message = self.page.message("text-message")
        self.assertEqual(kind, "ok", message)
        armored = self.page.element("armored-text").get_attribute("value")
        self.assertTrue(armored.startswith("-----BEGIN KESTRUNE BLOCK-----"))
        self.assertEqual(cli("decrypt", "-k", key_file, input_bytes=armored.encode()), windows_form)
        self.assertEqual(self.page.element("decrypted-text").get_attribute("value"), text)
        self.assertEqual(cli("decrypt", "-t", "-k", key_file, input_bytes=armored.encode()),
                         text.encode())
        # The tool's block, pasted with the mail around it, shows the same text in the page.
        block = cli("encrypt", "-a", "-t", "-k", key_file, input_bytes=text.encode()).decode()
        self.page.clear_message("text-message")
        self.page.set_value("decrypted-text", "")
        self.page.set_value("armored-text", "Hi,\r\n\r\nhere it is:\r\n" + block.replace("\n", "\r\n") + "\r\nBye\r\n")
        self.page.press("decrypt-block")
        kind, message = self.page.message("text-message")
        self.assertEqual(kind, "ok", message)
        self.assertEqual(self.page.element("decrypted-text").get_attribute("value"), text)

    def test_pasted_text_without_a_block_is_refused(self):
        for pasted, expected in (("no block here", "没有找到加密块"),
                                 ("-----BEGIN KESTRUNE BLOCK-----\nAAAA\n", "缺少结束行")):
            with self.subTest(pasted=pasted):
                self.page.clear_message("text-message")
                self.page.set_value("decrypted-text", "kept")
                self.page.set_value("armored-text", pasted)
                self.page.press("decrypt-block")
                kind, message = self.page.message("text-message")
                self.assertEqual(kind, "error")
                self.assertIn(expected, message)
                self.assertEqual(self.page.element("decrypted-text").get_attribute("value"), "kept")

    def test_every_scalar_encodes_as_in_the_native_programs(self):
        table_path = self.folder.path / "table.bin"
        text_path = self.folder.path / "text.txt"
        subprocess.run([str(CODEC_TABLE), table_path, text_path], check=True)
        table = table_path.read_bytes()
        page_bytes = self.page.call("""
            let text = '';
            const parts = [];
            for (let c = 0; c <= 0x10ffff; ++c) {
              if (c >= 0xd800 && c <= 0xdfff) continue;
              text += String.fromCodePoint(c);
              if (text.length > 65536) { parts.push(text); text = ''; }
            }
            parts.push(text);
            return k.keyBytes(parts.join(''));""")
        at = 0
        offset = 0
        count = 0
        for c in scalars():
            length = table[at]
            native = table[at + 1:at + 1 + length]
            at += 1 + length
            if page_bytes[offset:offset + length] != native:
                self.fail(f"U+{c:04X}: the page gives {page_bytes[offset:offset + 4].hex()}..., "
                          f"natively {native.hex()}")
            offset += length
            count += 1
        self.assertEqual(count, 1112064)  # U+0000..U+10FFFF without the 2,048 surrogates
        self.assertEqual(offset, len(page_bytes))
        # And back: the page reads those bytes as the native codec does.
        page_text = self.page.call(
            "return k.bytesToText(Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0)))",
            base64.b64encode(page_bytes[table[0]:]).decode())
        self.assertEqual(page_text.encode("utf-8"), text_path.read_bytes())

    def test_every_control_is_reached_with_the_tab_key(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.page.driver.execute_script("document.activeElement.blur(); window.scrollTo(0, 0)")
        reached = []
        for _ in range(30):
            ActionChains(self.page.driver).send_keys(Keys.TAB).perform()
            reached.append(self.page.driver.execute_script(
                "const e = document.activeElement; return e.id || e.tagName"))
        for control in ("encryption-key", "decryption-key", "choose-files", "encrypt-files",
                        "decrypt-files", "plain-text", "round-trip", "armored-text", "copy-block",
                        "decrypt-block", "decrypted-text"):
            self.assertIn(control, reached)
        # The file input behind 选择文件… is neither a Tab stop nor seen by screen readers.
        self.assertNotIn("file-input", reached)
        self.assertEqual(self.page.element("file-input").get_attribute("tabindex"), "-1")
        self.assertEqual(self.page.element("file-input").get_attribute("aria-hidden"), "true")
        # In the order they stand on the page, from wherever the focus was before.
        start = reached.index("encryption-key")
        ordered = [c for c in reached[start:] if c in ("encryption-key", "encrypt-files", "round-trip")]
        self.assertEqual(ordered[:3], ["encryption-key", "encrypt-files", "round-trip"])

    def test_no_request_leaves_the_page(self):
        # A listener on this machine: anything the page manages to send arrives here.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listener.settimeout(0.2)
        port = listener.getsockname()[1]
        arrived = []
        stop = threading.Event()

        def accept():
            while not stop.is_set():
                try:
                    arrived.append(listener.accept()[0])
                except OSError:
                    pass
        thread = threading.Thread(target=accept, daemon=True)
        thread.start()
        target = f"http://127.0.0.1:{port}/"
        blocked = self.page.driver.execute_async_script("""
            const [target, done] = arguments;
            const tries = [
              () => fetch(target),
              () => new Promise((resolve, reject) => { const x = new XMLHttpRequest(); x.open('GET', target);
                                                       x.onerror = reject; x.onload = resolve; x.send(); }),
              () => new Promise((resolve, reject) => { const s = new WebSocket(target.replace('http', 'ws'));
                                                       s.onerror = reject; s.onopen = resolve; }),
              () => new Promise((resolve, reject) => { const i = new Image(); i.onerror = reject;
                                                       i.onload = resolve; i.src = target + 'x.png'; }),
              () => new Promise((resolve, reject) => { const e = new EventSource(target);
                                                       e.onerror = reject; e.onopen = resolve; }),
            ];
            // A beacon says only that it was queued; whether it left shows at the listener.
            navigator.sendBeacon(target, 'x');
            Promise.allSettled(tries.map((t) => { try { return t(); } catch (e) { return Promise.reject(e); } }))
              .then((results) => setTimeout(() => done(results.map((r) => r.status)), 500));
        """, target)
        stop.set()
        thread.join()
        listener.close()
        self.assertEqual(blocked, ["rejected"] * 5)
        self.assertEqual(arrived, [])
        # Over the whole session (the other tests of this class ran in it too): the page itself and
        # the worker made from its own text; chrome: addresses are the browser's own first tab.
        # (The tries above show up as requests the browser then refused; none reached the
        # listener.)
        urls = [url for url in self.page.network_requests() if "127.0.0.1:%d" % port not in url]
        self.assertIn(PAGE.as_uri(), urls)
        for url in urls:
            self.assertTrue(url == PAGE.as_uri() or url.split(":")[0] in ("blob", "data", "chrome"), url)


class PageOnStaticHost(unittest.TestCase):
    """The page served by a static host, where the browser writes results straight to disk."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        shutil.copy(PAGE, cls.folder.path / "kestrune.html")
        cls.host = StaticHost(cls.folder.path)
        cls.page = Page(cls.host.url("kestrune.html"), pickers="private-files")

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.host.close()
        cls.folder.remove()

    def test_streamed_files_round_trip(self):
        self.assertTrue(self.page.driver.execute_script("return window.kestrune.canStream"))
        self.page.set_value("encryption-key", KEY)
        self.page.set_value("decryption-key", KEY)
        data = random.Random(7).randbytes((16 << 20) + 3)
        plain = self.folder.write("stream.bin", data)
        kind, text = self.page.run_files("encrypt-files", [plain])
        self.assertEqual(kind, "ok", text)
        _, size = self.page.private_file_digest("out-1")
        self.assertEqual(size, len(data) + 8)
        self.page.clear_message()
        self.page.choose_private_file("out-1")
        self.page.press("decrypt-files")
        kind, text = self.page.message()
        self.assertIn(kind, WRITTEN, text)
        self.assertEqual(self.page.private_file_digest("out-2"),
                         [hashlib.sha256(data).hexdigest(), len(data)])
        targets = self.page.driver.execute_script("return window.__kestruneTargets")
        self.assertEqual([t["suggested"] for t in targets], ["stream.bin.kes", "out-1"])

    def test_streamed_run_stops_on_cancel(self):
        """取消 in the middle of a file: the run stops there; a file the save dialog made for the
        result is removed again, a file that was there keeps what it held; and the next run works
        as if nothing had happened."""
        self.page.set_value("encryption-key", KEY)
        # Six of the worker's pieces, so that the run is far from its end after the first.
        data = random.Random(8).randbytes(96 << 20)
        plain = self.folder.write("cancel.bin", data)
        old = hashlib.sha256(b"what was there").hexdigest()
        for existing in (False, True):
            with self.subTest(existing=existing):
                self.page.clear_message()
                self.page.choose_files([plain])
                stopped = self.page.driver.execute_async_script("""
                  const [existing, done] = arguments;
                  const bar = document.getElementById('progress-bar');
                  const progress = document.getElementById('progress');
                  const box = document.getElementById('file-message');
                  const target = 'out-' + (window.__kestruneTargets.length + 1);
                  let shown = null;
                  (async () => {
                    if (existing) {
                      // The file the save dialog will hand out, there before with its own bytes.
                      const folder = await navigator.storage.getDirectory();
                      const writable = await (await folder.getFileHandle(target, {create: true})).createWritable();
                      await writable.write(new TextEncoder().encode('what was there'));
                      await writable.close();
                    }
                    const watch = setInterval(() => {
                      // The bar keeps the last run's value until the progress shows again.
                      if (shown === null && !progress.hidden && bar.value > 0) {
                        shown = bar.value;
                        document.getElementById('cancel').click();
                      }
                      if (box.textContent.trim() !== '') {
                        clearInterval(watch);
                        done({shown, kind: box.className, text: box.textContent, target});
                      }
                    }, 2);
                    document.getElementById('encrypt-files').click();
                  })();
                """, existing)
                self.assertIsNotNone(stopped["shown"], stopped["text"])
                self.assertLess(stopped["shown"], 1)
                self.assertIn("error", stopped["kind"].split())
                digest = self.page.private_file_digest(stopped["target"])
                if existing:
                    self.assertIn("已取消，“cancel.bin.kes” 保持原样", stopped["text"])
                    self.assertEqual(digest, [old, len("what was there")])
                else:
                    self.assertIn("已取消，没有写入", stopped["text"])
                    self.assertIn("NotFoundError", digest)

        small = self.folder.write("after.bin", data[:1000])
        kind, text = self.page.run_files("encrypt-files", [small])
        self.assertEqual(kind, "ok", text)
        targets = self.page.driver.execute_script("return window.__kestruneTargets")
        self.assertEqual(self.page.private_file_digest(f"out-{len(targets)}")[1], 1000 + 8)

    def test_cancel_in_a_run_of_several_leaves_only_what_was_written(self):
        """Each target is made at its file's turn: a Cancel in the middle of the second of three
        files leaves the first file's result and nothing else in the folder."""
        self.page.remove_private_files()
        self.page.set_value("encryption-key", KEY)
        paths = [self.folder.write(f"run-{i}.bin", random.Random(i).randbytes(size))
                 for i, size in enumerate((1000, 96 << 20, 1000))]
        self.page.clear_message()
        self.page.choose_files(paths)
        text = self.page.driver.execute_async_script("""
          const done = arguments[0];
          const label = document.getElementById('progress-label');
          const box = document.getElementById('file-message');
          const watch = setInterval(() => {
            if (label.textContent.includes('run-1.bin') && document.getElementById('progress-bar').value > 0.2) {
              document.getElementById('cancel').click();
            }
            if (box.textContent.trim() !== '') {
              clearInterval(watch);
              done(box.textContent);
            }
          }, 2);
          document.getElementById('encrypt-files').click();
        """)
        self.assertEqual(text.splitlines(), [
            "3 个文件中有 2 个没有加密（已加密 1 个）：",
            "“run-0.bin” → “run-0.bin.kes”",
            "“run-1.bin”：已取消，没有写入",
            "“run-2.bin”：已取消，没有处理"])
        names = self.page.driver.execute_async_script("""
          const done = arguments[0];
          (async () => {
            const names = [];
            for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
            done(names.sort());
          })();
        """)
        self.assertEqual(names, ["run-0.bin.kes"])
        self.assertEqual(self.page.private_file_digest("run-0.bin.kes")[1], 1008)

    def test_nothing_but_the_page_is_asked_for(self):
        # Its icon is inline: the browser asks the host for no /favicon.ico.
        self.page.driver.get(self.host.url("kestrune.html"))
        self.page.driver.execute_async_script(
            "const done = arguments[0]; window.kestrune.ready().then(() => setTimeout(done, 500));")
        self.assertEqual(set(self.host.requested), {"/kestrune.html"})


    def test_cancel_in_a_run_of_several_leaves_no_file_beyond_those_written(self):
        """取消 while the second of three files is encrypted into a folder: the folder holds the
        first file's result, and nothing under the names of the other two."""
        self.page.set_value("encryption-key", KEY)
        self.page.remove_private_files()
        first = self.folder.write("first.bin", b"1" * 1000)
        second = self.folder.write("second.bin", random.Random(9).randbytes(96 << 20))
        third = self.folder.write("third.bin", b"3" * 1000)
        self.page.clear_message()
        self.page.choose_files([first, second, third])
        stopped = self.page.driver.execute_async_script("""
          const done = arguments[0];
          const label = document.getElementById('progress-label');
          const bar = document.getElementById('progress-bar');
          const box = document.getElementById('file-message');
          let cancelledAt = null;
          const watch = setInterval(() => {
            if (cancelledAt === null && label.textContent.includes('第 2 个') && bar.value > 0.01) {
              cancelledAt = bar.value;
              document.getElementById('cancel').click();
            }
            if (box.textContent.trim() !== '') {
              clearInterval(watch);
              (async () => {
                const names = [];
                for await (const name of (await navigator.storage.getDirectory()).keys()) {
                  names.push(name);
                }
                done({cancelledAt, text: box.textContent, names: names.sort()});
              })();
            }
          }, 2);
          document.getElementById('encrypt-files').click();
        """)
        self.assertIsNotNone(stopped["cancelledAt"], stopped["text"])
        self.assertIn("已取消", stopped["text"])
        self.assertEqual(stopped["names"], ["first.bin.kes"])
        self.assertEqual(self.page.private_file_digest("first.bin.kes")[1], 1000 + 8)
        self.page.remove_private_files()


class PageLooks(unittest.TestCase):
    """Screenshots at a desktop's and a phone's size, light and dark, for a person to look at; the
    contrast, the text size and the language the browser asks for."""

    def test_page_shows_at_phone_and_desktop_sizes(self):
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        for width, height, mobile in ((1280, 800, False), (360, 740, True)):
            for dark in (False, True):
                with self.subTest(width=width, dark=dark):
                    page = Page(PAGE.as_uri(), pickers="browser", size=(width, height), mobile=mobile,
                                dark=dark)
                    try:
                        page.set_value("plain-text", "你好，世界\n第二行")
                        page.press("round-trip")
                        page.message("text-message")
                        page.driver.execute_script("window.scrollTo(0, 0)")
                        scheme = "dark" if dark else "light"
                        page.screenshot(SCREENSHOTS / f"page-{width}x{height}-{scheme}.png")
                        page.full_page_screenshot(SCREENSHOTS / f"page-{width}-full-{scheme}.png")
                        # Nothing sticks out sideways: the page scrolls only up and down.
                        overflow = page.driver.execute_script(
                            "return document.documentElement.scrollWidth - window.innerWidth")
                        self.assertLessEqual(overflow, 0)
                        # The section on the format takes less than half a phone's screen.
                        section = page.driver.execute_script(
                            "return document.getElementById('what-the-format-protects')"
                            ".getBoundingClientRect().height")
                        self.assertLess(section, height / 2 if mobile else height / 4)
                        # Every text, placeholders too, stands out at 4.5:1 or more.
                        page.driver.execute_script(SHOW_MESSAGES_SCRIPT)
                        contrast = page.driver.execute_script(LOW_CONTRAST_SCRIPT)
                        self.assertGreater(contrast["checked"], 30)
                        self.assertEqual(contrast["low"], [])
                    finally:
                        page.close()

    def test_text_follows_the_browsers_size(self):
        for size in (16, 24):
            with self.subTest(size=size):
                page = Page(PAGE.as_uri(), font_size=size)
                try:
                    sizes = page.driver.execute_script("""
                      const px = (id) => parseFloat(getComputedStyle(document.getElementById(id)).fontSize);
                      const fixed = [];
                      for (const sheet of document.styleSheets) {
                        for (const rule of sheet.cssRules) {
                          const text = rule.cssText;
                          for (const m of text.matchAll(/font-size:\\s*([^;]+)/g)) {
                            if (/\\dpx/.test(m[1])) fixed.push(text);
                          }
                        }
                      }
                      return {root: parseFloat(getComputedStyle(document.documentElement).fontSize),
                              button: px('encrypt-files'), hint: px('key-hint'), fixed};""")
                    self.assertEqual(sizes["fixed"], [])
                    self.assertEqual(sizes["root"], size)
                    self.assertEqual(sizes["button"], size)
                    self.assertAlmostEqual(sizes["hint"], size * 0.9, places=1)
                finally:
                    page.close()

    def test_words_follow_the_browsers_language(self):
        for languages, chinese in (("en-US,en", False), ("de-DE,de", False), ("fr,zh-CN", True),
                                   ("zh-TW", True)):
            with self.subTest(languages=languages):
                page = Page(PAGE.as_uri(), language=languages)
                try:
                    shown = page.driver.execute_script("""
                      return {lang: document.documentElement.lang, title: document.title,
                              text: document.body.innerText,
                              placeholder: document.getElementById('encryption-key').placeholder,
                              hint: document.getElementById('save-hint').textContent};""")
                    if chinese:
                        self.assertEqual(shown["lang"], "zh-CN")
                        self.assertIn("加密key", shown["text"])
                        continue
                    self.assertEqual(shown["lang"], "en")
                    self.assertEqual(shown["title"], "Kestrune dynamic encryption")
                    for text in (shown["text"], shown["placeholder"], shown["hint"]):
                        self.assertIsNone(CJK.search(text), text)
                    self.assertIn("What the format protects", shown["text"])
                    self.assertIn("4.00 GiB", shown["hint"])
                    # Messages too.
                    folder = Folder()
                    try:
                        kind, text = page.run_files("decrypt-files", [folder.write("empty.kes", b"")])
                    finally:
                        folder.remove()
                    self.assertEqual(kind, "error")
                    self.assertEqual(text, "The file “empty.kes” is empty: there is nothing to decrypt.")
                finally:
                    page.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
