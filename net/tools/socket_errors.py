#!/usr/bin/env python3
"""Writes socket_errors.inc, the socket error descriptions, from socket_errors.tsv.

Usage: socket_errors.py socket_errors.tsv socket_errors.inc

Each row is a Winsock error number and its text. The row count is checked, so
a lost or doubled line stops the script instead of writing a short table.
"""
import sys

EXPECTED = 51


def main(source, target):
    rows = []
    for number, line in enumerate(open(source, encoding="ascii"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        code, text = line.split("\t")
        if not code.isdigit() or '"' in text or "\\" in text:
            sys.exit(f"{source}:{number}: expected a code and a plain text")
        rows.append((int(code), text))
    if len(rows) != EXPECTED or len({c for c, _ in rows}) != len(rows):
        sys.exit(f"{len(rows)} rows, expected {EXPECTED} distinct codes")
    out = ["// Written by net/tools/socket_errors.py from net/socket_errors.tsv: do not edit."]
    out += [f'{{{code}, "{text}"}},' for code, text in rows]
    open(target, "w", encoding="ascii").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
