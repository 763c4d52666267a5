#!/usr/bin/env python3
"""Writes the validator's tables from the data files kept beside this script
(the tables, transcribed once), checking each as it reads it.

Usage: python3 base/tools/validator_tables.py [OUTPUT_DIR] (default: base)

It writes:

- base/validator_tables.inc: the GS1 prefix ranges (gtin_prefixes.tsv) and the
  CEP ranges (cep_ranges.tsv);
- base/state_registration_rules.inc: the state registration rules
  (ie_rules.tsv), each checked against the weight rows of ie_weights.tsv."""
import csv
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def tsv_rows(name):
    """The cells of each row of a data file beside this script, after its
    comment lines and its header."""
    with open(os.path.join(HERE, name), encoding='utf-8', newline='') as f:
        rows = list(csv.reader((l for l in f if not l.startswith('#')), delimiter='\t',
                               quoting=csv.QUOTE_NONE))
    return rows[1:]


def gtin_prefixes():
    rows = tsv_rows('gtin_prefixes.tsv')
    assert len(rows) == 127, len(rows)
    prefixes = [(int(a), int(b), restricted == 'yes', description)
                for a, b, restricted, description in rows]
    assert all(0 <= a <= b <= 999 for a, b, _, _ in prefixes)
    assert sum(1 for p in prefixes if p[2]) == 12
    assert sum(1 for p in prefixes if p[3]) == 6
    return prefixes


def cep_ranges():
    ranges = [tuple(r) for r in tsv_rows('cep_ranges.tsv')]
    assert len(ranges) == 30, len(ranges)
    for (a, b, uf), nxt in zip(ranges, ranges[1:] + [None]):
        assert len(a) == len(b) == 8 and a <= b and re.fullmatch('[A-Z]{2}', uf)
        assert nxt is None or b < nxt[0], (b, nxt)
    return ranges


def weight_rows():
    rows = tsv_rows('ie_weights.tsv')
    assert [int(r[0]) for r in rows] == list(range(1, 15))
    weights = [[int(w) for w in r[1].split()] for r in rows]
    assert all(len(w) == 14 for w in weights)
    return weights


MASK_TOKENS = {'d': '0-9', 'X': 'DVX', 'Y': 'DVY'}


def mask_entry(token):
    if token.startswith('{'):
        assert token.endswith('}'), token
        return token[1:-1]
    assert token in MASK_TOKENS or len(token) == 1, token
    return MASK_TOKENS.get(token, token)


def digit_rule(cell, above):
    """(weights, modulus, transform) of a digit cell; None for "none"."""
    if cell == 'none':
        return None
    if cell == 'as above':
        return above
    parts = [p.strip() for p in cell.split(';')]
    if parts[0] == 'as above':
        assert len(parts) == 2
        return above[0], above[1], parts[1]
    weights, modulus, transform = parts
    assert re.fullmatch('[A-E]{1,2}', transform), transform
    return [int(w) for w in weights.split()], modulus, transform


def condition(variant):
    """(when, length, from, to, padding) of a variant text."""
    pad = re.fullmatch(r"\(an IE (shorter than|of) (\d+)(?: characters?)? is first left-padded "
                       r"with '0' to (\d+)\)", variant)
    if pad:
        n, to = int(pad.group(2)), int(pad.group(3))
        padding = (0, n - 1, to) if pad.group(1) == 'shorter than' else (n, n, to)
        return 'Always', 0, '', '', padding
    none = (0, 0, 0)
    if variant in ('', 'any other', 'any other length'):
        return 'Always', 0, '', '', none
    if m := re.fullmatch(r'IE of (\d+) characters', variant):
        return 'LengthIs', int(m.group(1)), '', '', none
    if m := re.fullmatch(r'IE below (\d+)', variant):
        return 'TextBelow', 0, '', m.group(1), none
    if m := re.fullmatch(r'(?:IE from )?(\d+) to (\d+)', variant):
        return 'TextBetween', 0, m.group(1), m.group(2), none
    if m := re.fullmatch(r'(\d+) and above', variant):
        return 'TextFrom', 0, m.group(1), '', none
    if variant == "first character 'P'":
        return 'StartsWithP', 0, '', '', none
    raise ValueError(variant)


def ie_rules():
    rows_by_weight = weight_rows()
    rows = tsv_rows('ie_rules.tsv')
    assert len(rows) == 35, len(rows)
    rules = []
    mask = first = None
    for uf, variant, length, mask_cell, first_cell, second_cell, sub10, sub11 in rows:
        n = int(length)
        if mask_cell != 'as above':
            mask = [mask_entry(t) for t in mask_cell.split()]
        first = digit_rule(first_cell, first)
        second = digit_rule(second_cell, None)
        assert len(mask) == n and mask.count('DVX') == 1, (uf, mask)
        assert mask.count('DVY') == (1 if second else 0), (uf, mask)
        for rule, own in ((first, 'DVX'), (second, 'DVY')):
            if rule is None:
                continue
            weights, modulus, _ = rule
            assert len(weights) == n and weights[mask.index(own)] == 0, (uf, weights)
            assert modulus == 'm' or modulus.isdigit(), modulus
            assert any(r[14 - n:] == weights for r in rows_by_weight), (uf, weights)
        ufs = [u.strip() for u in uf.split(',')]
        assert all(re.fullmatch('[A-Z]{2}', u) for u in ufs), uf
        rules.append((ufs, variant, condition(variant), n, mask, first, second,
                      int(sub10), int(sub11)))
    return rules


def c_text(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def right_aligned(values, fill):
    return [fill] * (14 - len(values)) + values


def c_digit(rule):
    if rule is None:
        return '{{' + ', '.join(['0'] * 14) + '}, 0, ""}'
    weights, modulus, transform = rule
    modulus = 'kModulusBySecondCharacter' if modulus == 'm' else modulus
    return ('{{' + ', '.join(str(w) for w in right_aligned(weights, 0)) + '}, ' +
            f'{modulus}, {c_text(transform)}}}')


def write_validator_tables(path, prefixes, ceps):
    with open(path, 'w', encoding='utf-8') as out:
        out.write('// Generated by base/tools/validator_tables.py; do not edit.\n\n')
        out.write('// GS1 prefix ranges, in the order they are searched.\n')
        out.write(f'static constexpr TRangePrefixGTIN PrefixRanges[{len(prefixes)}] = {{\n')
        for a, b, restricted, description in prefixes:
            out.write(f'    {{{a}, {b}, {"true" if restricted else "false"}, '
                      f'{c_text(description)}}},\n')
        out.write('};\n\n')
        out.write('// CEP ranges of each state, inclusive, compared as text.\n')
        out.write(f'static constexpr CepRange CepRanges[{len(ceps)}] = {{\n')
        for a, b, uf in ceps:
            out.write(f'    {{"{a}", "{b}", "{uf}"}},\n')
        out.write('};\n')


def write_ie_rules(path, rules):
    with open(path, 'w', encoding='utf-8') as out:
        out.write('// Generated by base/tools/validator_tables.py; do not edit.\n\n')
        out.write('// One row per state, or per variant of a state: the first row of the\n'
                  '// state whose condition holds is its rule. Masks and weights cover the\n'
                  '// last 14 positions, right-aligned.\n')
        out.write(f'static constexpr IeRule IeRules[{len(rules)}] = {{\n')
        for ufs, variant, cond, n, mask, first, second, sub10, sub11 in rules:
            when, length, low, high, (pad_min, pad_max, pad_to) = cond
            out.write(f'    // {", ".join(ufs)}{": " + variant if variant else ""}\n')
            out.write(f'    {{{c_text(",".join(ufs))}, IeWhen::{when}, {length}, '
                      f'{c_text(low)}, {c_text(high)}, {{{pad_min}, {pad_max}, {pad_to}}}, {n},\n')
            out.write('     {' + ', '.join(c_text(e) for e in right_aligned(mask, '')) + '},\n')
            out.write(f'     {c_digit(first)},\n')
            out.write(f'     {c_digit(second)},\n')
            out.write(f'     {sub10}, {sub11}}},\n')
        out.write('};\n')


def main(base_dir):
    write_validator_tables(f'{base_dir}/validator_tables.inc', gtin_prefixes(), cep_ranges())
    write_ie_rules(f'{base_dir}/state_registration_rules.inc', ie_rules())


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE))
