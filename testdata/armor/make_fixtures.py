#!/usr/bin/env python3
"""Writes the armor fixtures: one block (block.kes) as mail and chat programs pass it on, made
with Python's own email, quopri, base64 and zlib, and cases.tsv, which says for each file what
reading it must give: "checked" or "unchecked" (the block, with or without a check line), or the
reason it is refused and the line named.

    python3 testdata/armor/make_fixtures.py testdata/armor          # write them
    python3 testdata/armor/make_fixtures.py --check testdata/armor  # compare with the files there
"""

import base64
import email.policy
import quopri
import struct
import sys
import zlib
from email.message import EmailMessage
from pathlib import Path

BEGIN = "-----BEGIN KESTRUNE BLOCK-----"
END = "-----END KESTRUNE BLOCK-----"


def armor_lines(block: bytes, check: bool = True) -> list[str]:
    text = base64.b64encode(block).decode()
    lines = [BEGIN] + [text[i:i + 64] for i in range(0, len(text), 64)]
    if check:
        lines.append("=" + base64.b64encode(struct.pack("<QI", len(block), zlib.crc32(block))).decode())
    return lines + [END]


def armor(block: bytes, check: bool = True) -> str:
    return "\n".join(armor_lines(block, check)) + "\n"


def mail(body_text: str, html: str | None = None, cte: str = "quoted-printable") -> bytes:
    message = EmailMessage(policy=email.policy.SMTP)
    message["From"] = "li@example.org"
    message["To"] = "wang@example.org"
    message["Subject"] = "the file"
    message.set_content(body_text, cte=cte)
    if html is not None:
        message.add_alternative(html, subtype="html", cte=cte)
        message.set_boundary("kestrune-fixture-boundary")
    return message.as_bytes()


def second_begin_line(text: bytes) -> int:
    """The line (from 1) of the second BEGIN marker: where a second, different block starts."""
    lines = [i + 1 for i, line in enumerate(text.split(b"\n")) if BEGIN.encode() in line]
    return lines[1]


def cases(block: bytes, other: bytes) -> list[tuple[str, bytes, str, int]]:
    text = armor(block)
    lines = armor_lines(block)
    data = lines[1:-2]  # the Base64 lines
    assert len(data) >= 4, "the fixture block should span several lines"

    def joined(parts: list[str]) -> bytes:
        return ("\n".join(parts) + "\n").encode()

    def without(index: int) -> list[str]:
        return lines[:index] + lines[index + 1:]

    swapped = list(lines)
    swapped[2], swapped[3] = swapped[3], swapped[2]
    changed = list(lines)
    changed[2] = changed[2][:10] + ("B" if changed[2][10] != "B" else "C") + changed[2][11:]
    bad = list(lines)
    bad[3] = bad[3][:5] + "*" + bad[3][6:]
    empty = lines[:3] + [""] + lines[3:]
    nbsp = "\u00a0\u00a0\u00a0\u00a0"
    indented = "\n".join(nbsp + line for line in lines) + "\n"
    chat = " ".join(lines)
    # A chat block sent as three messages, the middle one lost.
    third = len(lines) // 3
    chat_lost = " ".join(lines[:third]) + "\n" + " ".join(lines[2 * third:]) + "\n"
    html = "<html><body><p>Hi,</p><pre>" + text + "</pre></body></html>\n"
    other_html = "<html><body><pre>" + armor(other) + "</pre></body></html>\n"
    letter = "Hi,\n\nhere is the file:\n\n" + text + "\n-- \nLi\n"
    two_blocks = mail(letter, other_html)
    reply = "Wang wrote:\r\n" + "".join("> " + line + "\r\n" for line in lines)
    return [
        ("plain.asc", text.encode(), "checked", 0),
        ("before-check-lines.asc", armor(block, check=False).encode(), "unchecked", 0),
        ("quoted-reply.txt", reply.encode(), "checked", 0),
        ("begin-after-text.txt", ("Here it is: " + text).encode(), "checked", 0),
        ("mail-quoted-printable.eml", mail(letter), "checked", 0),
        ("mail-quoted-printable-indented.eml", mail(indented), "checked", 0),
        ("mail-text-and-html.eml", mail(letter, html), "checked", 0),
        ("mail-old-armor-text-and-html.eml",
         mail(armor(block, check=False), "<pre>" + armor(block, check=False) + "</pre>"),
         "unchecked", 0),
        ("mail-two-different-blocks.eml", two_blocks, "SeveralBlocks", second_begin_line(two_blocks)),
        ("quopri.txt", quopri.encodestring(text.encode()), "checked", 0),
        ("quopri-joined.txt", quopri.encodestring(chat.encode()), "checked", 0),
        ("chat-joined.txt", chat.encode(), "checked", 0),
        ("chat-message-lost.txt", chat_lost.encode(), "LengthMismatch", 2),
        ("no-break-and-zero-width-spaces.txt",
         ("\u00a0" + BEGIN + "\u00a0\n" + "\n".join("\u3000" + l + "\u200b" for l in lines[1:-1])
          + "\u2028" + END + "\u00a0").encode(), "checked", 0),
        ("notepad-unicode.txt", ("Hi,\r\n" + text.replace("\n", "\r\n")).encode("utf-16"),
         "checked", 0),
        ("utf-16-big-endian.txt", b"\xfe\xff" + text.encode("utf-16-be"), "checked", 0),
        ("lost-last-line.asc", joined(without(len(lines) - 3)), "LengthMismatch",
         len(lines) - 2),
        ("lost-middle-line.asc", joined(without(3)), "LengthMismatch", len(lines) - 2),
        ("swapped-lines.asc", joined(swapped), "ChecksumMismatch", len(lines) - 1),
        ("changed-character.asc", joined(changed), "ChecksumMismatch", len(lines) - 1),
        ("not-base64.asc", joined(bad), "BadCharacter", 4),
        ("empty-line.asc", joined(empty), "EmptyLine", 4),
        ("missing-end.asc", joined(lines[:-1]), "MissingEnd", 0),
        ("no-block.txt", b"Hi,\n\nno block here.\n", "NoBlock", 0),
        ("notepad-unicode-no-block.txt", "Hi,\r\nno block here.\r\n".encode("utf-16"), "NoBlock", 0),
    ]


def main() -> int:
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    folder = Path(args[-1])
    block = (folder / "block.kes").read_bytes()
    other = (folder / "other.kes").read_bytes()
    rows = cases(block, other)
    files = {name: content for name, content, _, _ in rows}
    files["cases.tsv"] = "".join(f"{name}\t{outcome}\t{line}\n"
                                 for name, _, outcome, line in rows).encode()
    if check:
        stale = [name for name, content in files.items()
                 if not (folder / name).exists() or (folder / name).read_bytes() != content]
        for name in stale:
            print(f"{name}: differs from what make_fixtures.py writes", file=sys.stderr)
        return 1 if stale else 0
    for name, content in files.items():
        (folder / name).write_bytes(content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
