#!/usr/bin/env python3
"""Writes db/drivers/interbase/param_blocks.inc from param_blocks.tsv beside this
script: the 68 names of the database parameter block and the 17 of the transaction
parameter block, in table order, with their codes and item kinds.

Run from anywhere: python3 db/drivers/interbase/tools/param_blocks.py"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = {
    'dpb': {'never', 'ignored', 'byte', 'fixed2', 'fixed0', 'int4', 'text', 'dialect'},
    'tpb': {'never', 'code', 'text'},
}


def main():
    rows = {'dpb': [], 'tpb': []}
    for line in open(os.path.join(HERE, 'param_blocks.tsv'), encoding='ascii'):
        if line.startswith('#'):
            continue
        block, name, code, kind = line.rstrip('\n').split('\t')
        assert name.startswith('isc_' + block + '_') and kind in KINDS[block], line
        rows[block].append((name, int(code), kind))
    assert len(rows['dpb']) == 68 and len(rows['tpb']) == 17
    assert rows['dpb'][0][2] == 'never' and rows['tpb'][0][2] == 'never'
    with open(os.path.join(os.path.dirname(HERE), 'param_blocks.inc'), 'w') as out:
        out.write('// Written by db/drivers/interbase/tools/param_blocks.py from param_blocks.tsv: do not edit.\n')
        for block, array in (('dpb', 'DatabaseParams'), ('tpb', 'TransactionParams')):
            out.write(f'static const TDbIbParam {array}[{len(rows[block])}] = {{\n')
            for name, code, kind in rows[block]:
                out.write(f'    {{"{name}", {code}, TDbIbParamKind::{kind.capitalize()}}},\n')
            out.write('};\n')


if __name__ == '__main__':
    main()
