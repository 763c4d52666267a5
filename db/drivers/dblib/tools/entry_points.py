#!/usr/bin/env python3
"""Writes db/drivers/dblib/entry_points.inc from entry_points.tsv beside this script:
the names the two DB-Library loaders bind, in binding order, 141 for the Sybase
library and 157 for the MS SQL one.

Run from anywhere: python3 db/drivers/dblib/tools/entry_points.py"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
LOADERS = {'both': (True, True), 'sybase': (True, False), 'mssql': (False, True)}


def main():
    rows = []
    for line in open(os.path.join(HERE, 'entry_points.tsv'), encoding='ascii'):
        if line.startswith('#'):
            continue
        name, loader = line.rstrip('\n').split('\t')
        assert loader in LOADERS and name not in (r[0] for r in rows), line
        rows.append((name, loader))
    assert len(rows) == 159
    assert sum(LOADERS[l][0] for _, l in rows) == 141
    assert sum(LOADERS[l][1] for _, l in rows) == 157
    with open(os.path.join(os.path.dirname(HERE), 'entry_points.inc'), 'w') as out:
        out.write('// Written by db/drivers/dblib/tools/entry_points.py from entry_points.tsv: do not edit.\n')
        out.write(f'inline constexpr TDbDBLibEntryName DBLibEntryNames[{len(rows)}] = {{\n')
        for name, loader in rows:
            sybase, mssql = LOADERS[loader]
            out.write(f'    {{"{name}", {str(sybase).lower()}, {str(mssql).lower()}}},\n')
        out.write('};\n')


if __name__ == '__main__':
    main()
