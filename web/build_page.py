#!/usr/bin/env python3
"""Puts kestrune.html together: the page template with its style, its scripts, the worker's
source, the core (WebAssembly, in Base64) and the application's icon (as a data: address, so that
the browser asks for no other).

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


def icon_address(svg):
    """The icon as a data: address, without its XML declaration and comments."""
    svg = re.sub(r"<\?xml[^>]*\?>|<!--.*?-->", "", svg, flags=re.S)
    svg = re.sub(r"\s+", " ", svg).strip()
    return "data:image/svg+xml;base64," + base64.b64encode(svg.encode("utf-8")).decode("ascii")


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
    icon = (source.parent / "packaging/icons/kestrune.svg").read_text(encoding="utf-8")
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
        ("{{ICON}}", icon_address(icon)),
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
