#!/usr/bin/env python3
"""Puts kestrune.html together: the page template with its style, its scripts, the worker's
source, the core (WebAssembly, in Base64) and README's section "What the format protects".

The Content-Security-Policy names the one inline script and the one style by their SHA-256, so
nothing else can run, and forbids every connection: the page cannot send anything anywhere."""

import argparse
import base64
import hashlib
import html
import pathlib
import re


def csp_hash(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def inline_markdown(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"`([^`]+)`", r"<code>\1</code>", text)
    text = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", text)
    # Links to other parts of README and to files of the tree lead nowhere in the page.
    text = re.sub(r"\[([^\]]+)\]\(([^)]+)\)", r"\1", text)
    return text


def readme_section(readme, title):
    """The paragraphs and lists of one '## title' section of README, as HTML."""
    lines = readme.splitlines()
    start = lines.index("## " + title) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    blocks, current = [], None
    for line in lines[start:end]:
        if not line.strip():
            current = None
            continue
        if line.startswith("- "):
            current = ["li", line[2:]]
            blocks.append(current)
        elif current is not None:
            current[1] += " " + line.strip()
        else:
            current = ["p", line.strip()]
            blocks.append(current)
    out, in_list = [], False
    for kind, text in blocks:
        if kind == "li" and not in_list:
            out.append("<ul>")
            in_list = True
        if kind != "li" and in_list:
            out.append("</ul>")
            in_list = False
        out.append(f"<{kind}>{inline_markdown(text)}</{kind}>")
    if in_list:
        out.append("</ul>")
    return "\n    ".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--wasm", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    source = args.source
    template = (source / "page.html").read_text(encoding="utf-8")
    style = (source / "page.css").read_text(encoding="utf-8")
    script = (source / "page.js").read_text(encoding="utf-8")
    worker = (source / "worker.js").read_text(encoding="utf-8")
    readme = (source.parent / "README.md").read_text(encoding="utf-8")
    for name, text in (("page.js", script), ("worker.js", worker), ("page.css", style)):
        if "</script" in text.lower() or "</style" in text.lower():
            raise SystemExit(f"build_page.py: {name} must not hold a closing script or style tag")

    policy = "; ".join([
        "default-src 'none'",
        f"script-src {csp_hash(script)} 'wasm-unsafe-eval'",
        f"style-src {csp_hash(style)}",
        "worker-src blob:",
        "img-src data:",
        "connect-src 'none'",
        "form-action 'none'",
        "base-uri 'none'",
    ])
    core = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
    page = template
    # The values are put in last to first in the template, so that none of them is searched for
    # the placeholders of another.
    for placeholder, value in (
        ("{{CSP}}", policy),
        ("{{VERSION}}", html.escape(args.version)),
        ("{{PROTECTS}}", readme_section(readme, "What the format protects")),
        ("{{STYLE}}", style),
        ("{{WORKER}}", worker),
        ("{{CORE}}", core),
        ("{{SCRIPT}}", script),
    ):
        if page.count(placeholder) != 1:
            raise SystemExit(f"build_page.py: {placeholder} must appear once in page.html")
        page = page.replace(placeholder, value)
    args.output.write_text(page, encoding="utf-8")


if __name__ == "__main__":
    main()
