#!/usr/bin/env python3
"""Writes openssl_entries.inc, the entry lists of the two OpenSSL bindings, from
openssl_entries.tsv.

Usage: openssl_entries.py openssl_entries.tsv openssl_entries.inc

Each list becomes an X-macro X(slot, "entry", "fallback" or nullptr). A name
bound twice into one list gets a second slot named NAME_2. The slot counts
are checked, so a lost or doubled line stops the script instead of writing a
binding that resolves the wrong set.
"""
import sys

EXPECTED = {("tls", "ssl"): 48, ("tls", "crypto"): 63, ("ext", "ssl"): 48, ("ext", "crypto"): 315}
MACROS = {("tls", "ssl"): "VEKT_SSLLIB_SSL_ENTRIES", ("tls", "crypto"): "VEKT_SSLLIB_CRYPTO_ENTRIES",
          ("ext", "ssl"): "VEKT_OPENSSLEXT_SSL_ENTRIES",
          ("ext", "crypto"): "VEKT_OPENSSLEXT_CRYPTO_ENTRIES"}


def main(source, target):
    lists = {key: [] for key in EXPECTED}
    for number, line in enumerate(open(source, encoding="ascii"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 4 or (fields[0], fields[1]) not in lists:
            sys.exit(f"{source}:{number}: expected binding, library, entry, fallback")
        lists[(fields[0], fields[1])].append((fields[2], fields[3]))
    out = ["// Written by net/tools/openssl_entries.py from net/openssl_entries.tsv: do not edit.",
           "#pragma once", ""]
    for key, entries in lists.items():
        if len(entries) != EXPECTED[key]:
            sys.exit(f"{key}: {len(entries)} entries, expected {EXPECTED[key]}")
        seen = {}
        out.append(f"#define {MACROS[key]}(X) \\")
        for entry, fallback in entries:
            seen[entry] = seen.get(entry, 0) + 1
            slot = entry if seen[entry] == 1 else f"{entry}_{seen[entry]}"
            older = f'"{fallback}"' if fallback else "nullptr"
            out.append(f'  X({slot}, "{entry}", {older}) \\')
        out.append("")
    out.append("")
    open(target, "w", encoding="ascii").write("\n".join(out))


if __name__ == "__main__":
    main(*sys.argv[1:])
