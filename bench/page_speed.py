#!/usr/bin/python3
"""The page (kestrune.html) against kestrune-cli on the same file, in one run:

  bench/page_speed.py --page build-web/kestrune.html --cli build/app/cli/kestrune-cli \
                      [--mib 256] [--runs 5]

One fresh file of random bytes (in the page cache, as a file just received is) is encrypted and
the result decrypted, by the tool and by the page, --runs times each; the medians are compared.

The tool writes each result to a new file with -o, and its time runs from its start to its exit,
which includes flushing the result to disk. The page is served from 127.0.0.1 to headless
Chromium and writes its results through the File System Access API (to files of the origin's
private file system, in place of the save dialog), as it does with a file the user chose; its
time runs from the button press to the page's closing message. Chromium does not flush what it
writes, so the page's result file is then flushed too (fsync, as the tool does), and both
figures are shown. The last decrypted file is checked against the original. The peak memory of
all Chromium processes during the page's runs is reported above what they held before, to show
that it stays flat whatever the file's size."""

import argparse
import hashlib
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "web/tests"))
from page_driver import Page, StaticHost  # noqa: E402

KEY = "基准 key"


def chromium_processes():
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if "chrom" in pathlib.Path(f"/proc/{pid}/comm").read_text():
                    yield pid
            except OSError:
                pass


def chromium_cpu():
    """Seconds of processor time (user and system) all Chromium processes have used."""
    ticks = 0
    for pid in chromium_processes():
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def chromium_rss():
    total = 0
    for pid in chromium_processes():
        try:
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


# Copies a file (the one chosen in the page's file input, or a file of the private file system)
# to a file of the private file system as the page's worker moves a file, without the cipher.
# Returns the seconds from the start of the copy to the target's close, timed in the page;
# the copy is removed then.
COPY_SCRIPT = """
  const [source, target, done] = arguments;
  const code = `
    onmessage = async ({data: {file, handle}}) => {
      const piece = 16 << 20;
      const buffers = [new Uint8Array(piece), new Uint8Array(piece)];
      const writable = await handle.createWritable({keepExistingData: false});
      const reader = file.stream().getReader();
      let chunk = new Uint8Array(0);
      let finished = false;
      let writing = Promise.resolve();
      for (let turn = 0; !finished; turn ^= 1) {
        const buffer = buffers[turn];
        let fill = 0;
        while (fill < piece) {
          if (chunk.length === 0) {
            const next = await reader.read();
            if (next.done) { finished = true; break; }
            chunk = next.value;
          }
          const take = Math.min(chunk.length, piece - fill);
          buffer.set(chunk.subarray(0, take), fill);
          chunk = chunk.subarray(take);
          fill += take;
        }
        if (fill > 0) {
          await writing;
          writing = writable.write(buffer.subarray(0, fill));
        }
      }
      await writing;
      await writable.close();
      postMessage(file.size);
    };`;
  (async () => {
    const folder = await navigator.storage.getDirectory();
    const file = source ? await (await folder.getFileHandle(source)).getFile()
                        : document.getElementById('file-input').files[0];
    const handle = await folder.getFileHandle(target, {create: true});
    const worker = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
    const start = performance.now();
    worker.onmessage = async ({data}) => {
      const seconds = (performance.now() - start) / 1000;
      worker.terminate();
      // Gone before the page's next run, whose result alone is flushed.
      await folder.removeEntry(target);
      done({seconds, size: data});
    };
    worker.postMessage({file, handle});
  })().catch((error) => done({error: String(error)}));
"""


def copy_in_browser(page, source, target):
    result = page.driver.execute_async_script(COPY_SCRIPT, source, target)
    if "error" in result:
        raise SystemExit(f"page_speed.py: the copy failed: {result['error']}")
    return result["seconds"]


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def flush_new_files(folder, since, size):
    """Flushes to disk the files of at least size bytes written under folder since a time (the
    page's result, wherever Chromium keeps the origin's files), and returns how long it took."""
    start = time.perf_counter()
    for path in pathlib.Path(folder).rglob("*"):
        try:
            info = path.stat()
            if path.is_file() and info.st_size >= size and info.st_mtime >= since:
                descriptor = os.open(path, os.O_RDONLY)
                try:
                    os.fsync(descriptor)
                finally:
                    os.close(descriptor)
        except OSError:
            pass
    return time.perf_counter() - start


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--page", required=True, type=pathlib.Path)
    parser.add_argument("--cli", required=True, type=pathlib.Path)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=5)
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

    # The tool: encrypt, then decrypt, each into a new file, --runs times.
    cli = str(args.cli.resolve())
    tool = {"encrypt": [], "decrypt": []}
    tool_cpu = {"encrypt": [], "decrypt": []}

    def run_tool(direction, source, target):
        cpu = children_cpu()
        tool[direction].append(timed(lambda: subprocess.run(
            [cli, direction, "-k", key_file, "-o", target, source], check=True)))
        tool_cpu[direction].append(children_cpu() - cpu)

    for _ in range(args.runs):
        run_tool("encrypt", data_path, folder / "big.bin.kes")
        run_tool("decrypt", folder / "big.bin.kes", folder / "big.out")
        for name in ("big.bin.kes", "big.out"):
            (folder / name).unlink()

    host = StaticHost(folder)
    page = Page(host.url("kestrune.html"), pickers="private-files")
    in_page = {"encrypt": [], "decrypt": []}
    copied = {"encrypt": [], "decrypt": []}
    flushed = {"encrypt": [], "decrypt": []}
    page_cpu = {"encrypt": [], "decrypt": []}
    try:
        page.set_value("encryption-key", KEY)
        page.set_value("decryption-key", KEY)
        memory = PeakMemory()

        def run(direction, button):
            page.clear_message()
            since = time.time() - 1
            cpu = chromium_cpu()
            took = press_and_time(page, button)
            in_page[direction].append(took)
            page_cpu[direction].append(chromium_cpu() - cpu)
            flushed[direction].append(took + flush_new_files(page.profile, since, size))

        outputs = 0
        for number in range(args.runs):
            if number > 0:
                page.remove_private_files()
                time.sleep(1)  # the browser removes them in the background
            page.choose_files([data_path])
            # Each input through the same file APIs without the cipher, just before the page.
            copied["encrypt"].append(copy_in_browser(page, None, "copy-of-input"))
            run("encrypt", "encrypt-files")
            outputs += 1
            copied["decrypt"].append(copy_in_browser(page, f"out-{outputs}", "copy-of-block"))
            page.choose_private_file(f"out-{outputs}")
            run("decrypt", "decrypt-files")
            outputs += 1
        peak = memory.finish()
        if page.private_file_digest(f"out-{outputs}") != [digest, size]:
            raise SystemExit("page_speed.py: the page's round trip changed the data")
    finally:
        page.close()
        host.close()
        for path in folder.iterdir():
            path.unlink()
        folder.rmdir()

    mb = size / 1e6
    print(f"{args.mib} MiB file, medians of {args.runs} runs   time      rate     "
          "page speed / tool speed")
    for what in ("encrypt", "decrypt"):
        tool_time = median(tool[what])
        print(f"{what}  kestrune-cli (flushed)  {tool_time * 1000:7.0f} ms {mb / tool_time:7.0f} MB/s")
        for label, times in (("page", in_page[what]), ("page, flushed", flushed[what])):
            page_time = median(times)
            print(f"{what}  {label:21} {page_time * 1000:7.0f} ms {mb / page_time:7.0f} MB/s  "
                  f"{tool_time / page_time:.2f}x")
        copy_time = median(copied[what])
        print(f"{what}  {'copy, no cipher':21} {copy_time * 1000:7.0f} ms {mb / copy_time:7.0f} MB/s  "
              f"page ÷ copy {median(in_page[what]) / copy_time:.2f}")
    print("every run (ms): " + "; ".join(
        f"{name} {what} " + " ".join(f"{t * 1000:.0f}" for t in runs[what])
        for name, runs in (("tool", tool), ("page", in_page), ("page flushed", flushed),
                           ("copy", copied))
        for what in ("encrypt", "decrypt")))
    print("processor time, medians (user and system, all threads): " + "; ".join(
        f"{what} tool {median(tool_cpu[what]) * 1000:.0f} ms, Chromium "
        f"{median(page_cpu[what]) * 1000:.0f} ms" for what in ("encrypt", "decrypt")))
    print(f"Chromium's peak memory during the page's runs: {peak / 2**20:.0f} MiB above its start")


def press_and_time(page, button):
    """Presses a button and returns the seconds until the page shows its closing message, timed
    in the page itself (polling from here would add its interval)."""
    result = page.driver.execute_async_script("""
      const [button, done] = arguments;
      const box = document.getElementById('file-message');
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (box.textContent.trim() === '') return;
        observer.disconnect();
        done({seconds: (performance.now() - start) / 1000, kind: box.className, text: box.textContent});
      });
      observer.observe(box, {childList: true, characterData: true, subtree: true, attributes: true});
      document.getElementById(button).click();
    """, button)
    # Random data may draw the wrong-key warning; any other kind is a failure.
    if not {"ok", "warning"} & set(result["kind"].split()):
        raise SystemExit(f"page_speed.py: the page said: {result['text']}")
    return result["seconds"]


if __name__ == "__main__":
    main()
