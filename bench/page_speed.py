#!/usr/bin/python3
"""The page (kestrune.html) against kestrune-cli on the same file, in one run:

  bench/page_speed.py --page build-web/kestrune.html --cli build/app/cli/kestrune-cli [--mib 256]

The page is served from 127.0.0.1 to headless Chromium and writes its results through the File
System Access API (to files of the origin's private file system, in place of the save dialog),
as it does with a file the user chose. Each direction is timed from the button press to the
page's closing message, the tool's from its start to its exit, both writing a new file (the tool
also flushes it to disk, which the browser leaves to its own time). The decrypted file is checked
against the original. The peak memory of all Chromium processes during the page's runs is
reported above what they held before, to show that it stays flat whatever the file's size."""

import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "web/tests"))
from page_driver import Page, StaticHost  # noqa: E402

KEY = "基准 key"


def chromium_rss():
    total = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            name = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            if "chrom" not in name:
                continue
            for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


class PeakMemory:
    def __init__(self):
        self.base = chromium_rss()
        self.peak = self.base
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.stop.is_set():
            self.peak = max(self.peak, chromium_rss())
            time.sleep(0.05)

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.peak - self.base


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--page", required=True, type=pathlib.Path)
    parser.add_argument("--cli", required=True, type=pathlib.Path)
    parser.add_argument("--mib", type=int, default=256)
    args = parser.parse_args()

    folder = pathlib.Path(tempfile.mkdtemp(prefix="kestrune-page-bench-"))
    size = args.mib << 20
    data_path = folder / "big.bin"
    with open(data_path, "wb") as out:
        out.write(os.urandom(size))
    digest = hashlib.sha256(data_path.read_bytes()).hexdigest()
    key_file = folder / "key.txt"
    key_file.write_text(KEY + "\n", encoding="utf-8")
    (folder / "kestrune.html").write_bytes(args.page.read_bytes())

    # The tool: encrypt, then decrypt, each into a new file.
    cli = str(args.cli.resolve())
    tool_encrypt = timed(lambda: subprocess.run(
        [cli, "encrypt", "-k", key_file, "-o", folder / "big.bin.kes", data_path], check=True))
    tool_decrypt = timed(lambda: subprocess.run(
        [cli, "decrypt", "-k", key_file, "-o", folder / "big.out", folder / "big.bin.kes"],
        check=True))
    for name in ("big.bin.kes", "big.out"):
        (folder / name).unlink()

    host = StaticHost(folder)
    page = Page(host.url("kestrune.html"), pickers="private-files")
    try:
        page.set_value("encryption-key", KEY)
        page.set_value("decryption-key", KEY)
        page.choose_files([data_path])
        memory = PeakMemory()

        def run(button):
            page.clear_message()
            page.press(button)
            kind, text = page.message(timeout=600)
            if kind != "ok":
                raise SystemExit(f"page_speed.py: the page said: {text}")

        page_encrypt = timed(lambda: run("encrypt-files"))
        page.choose_private_file("out-1")
        page_decrypt = timed(lambda: run("decrypt-files"))
        peak = memory.finish()
        if page.private_file_digest("out-2") != [digest, size]:
            raise SystemExit("page_speed.py: the page's round trip changed the data")
    finally:
        page.close()
        host.close()
        for path in folder.iterdir():
            path.unlink()
        folder.rmdir()

    mb = size / 1e6
    print(f"{args.mib} MiB file          time      rate     page speed / tool speed")
    for what, tool, in_page in (("encrypt", tool_encrypt, page_encrypt),
                                ("decrypt", tool_decrypt, page_decrypt)):
        print(f"{what}  kestrune-cli  {tool * 1000:7.0f} ms {mb / tool:7.0f} MB/s")
        print(f"{what}  page          {in_page * 1000:7.0f} ms {mb / in_page:7.0f} MB/s  "
              f"{tool / in_page:.2f}x")
    print(f"Chromium's peak memory during the page's runs: {peak / 2**20:.0f} MiB above its start")


if __name__ == "__main__":
    main()
